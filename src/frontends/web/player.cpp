#include "frontends/web/player.h"

#include <algorithm>
#include <charconv>
#include <span>
#include <system_error>

#include "app/core.h"
#include "frontends/checksum.h"

namespace korva {

namespace {

bool blank_line(std::string_view line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// RGBA bytes in memory order on a little-endian machine (as WebAssembly is).
constexpr PixelLayout kRgbaLayout{0, 8, 16, 0xFF000000u};

std::unique_ptr<PlayerRun> fresh_run(const PageSettings& settings, bool sound) {
    auto run = std::make_unique<PlayerRun>();
    run->keys = make_key_feed(settings.typed);
    record_speaker(run->show, sound);
    return run;
}

void end_show(WebPlayer& player, const Step& step) {
    player.exited = true;
    player.status = step.status;
    player.console.assign(step.console);
}

// The samples of the step just made, after those already kept this tick.
void take_samples(WebPlayer& player) {
    if (!player.sound) return;
    if (player.samples.size() - player.sample_count < kMaxSamplesPerFrame) {
        player.sample_count = 0;  // more than a tick's worth: the oldest go
    }
    const std::span<int16_t> room = std::span(player.samples).subspan(player.sample_count);
    player.sample_count += render_show_sound(player.run->sound, player.run->show, room);
}

}  // namespace

std::optional<std::vector<TypedText>> parse_key_lines(std::string_view text, std::string& error) {
    std::vector<TypedText> typed;
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (blank_line(line) || line.front() == '#') continue;
        std::string why;
        auto entry = parse_typed_text(line, why);
        if (!entry) {
            error = "line " + std::to_string(number) + ": " + why;
            return std::nullopt;
        }
        typed.push_back(std::move(*entry));
    }
    return typed;
}

std::string format_key_lines(const std::vector<TypedText>& typed) {
    std::vector<TypedText> sorted = typed;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TypedText& a, const TypedText& b) { return a.frame < b.frame; });
    std::string out;
    for (const TypedText& t : sorted) {
        out += std::to_string(t.frame);
        out += ':';
        out += encode_typed_text(t.bytes);
        out += '\n';
    }
    return out;
}

std::optional<uint64_t> parse_frame_number(std::string_view text, std::string& error) {
    uint64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || n < 1 ||
        n > kMaxFrameNumber) {
        error = quote_value(text) + " is not a whole number from 1 to " +
                std::to_string(kMaxFrameNumber);
        return std::nullopt;
    }
    return n;
}

std::optional<PageSettings> parse_page_request(const PageRequest& request, std::string& error) {
    PageSettings settings;
    std::string why;
    auto typed = parse_key_lines(request.keys, why);
    if (!typed) {
        error = "keys: " + why;
        return std::nullopt;
    }
    settings.typed = std::move(*typed);
    if (!request.from.empty()) {
        const auto from = parse_frame_number(request.from, why);
        if (!from) {
            error = "from: " + why;
            return std::nullopt;
        }
        settings.from = *from;
    }
    if (!request.frames.empty()) {
        const auto frames = parse_frame_number(request.frames, why);
        if (!frames) {
            error = "frames: " + why;
            return std::nullopt;
        }
        if (*frames < settings.from) {
            error = "frames: " + std::to_string(*frames) + " is before from " +
                    std::to_string(settings.from);
            return std::nullopt;
        }
        settings.frames = *frames;
    }
    return settings;
}

std::unique_ptr<WebPlayer> make_player(const PageSettings& settings, bool sound) {
    auto player = std::make_unique<WebPlayer>();
    player->settings = settings;
    player->sound = sound;
    if (sound) player->samples.assign(kTickSampleCapacity, 0);
    player->run = fresh_run(settings, sound);
    reset_timeline(player->timeline, *player->run);
    return player;
}

bool step_player(WebPlayer& player) {
    if (player.exited) return false;
    PlayerRun& run = *player.run;
    note_before_step(player.timeline, run, player.frame);
    const Step step = step_frame(run.show);
    if (step.kind == StepKind::kExit) {
        end_show(player, step);
        take_samples(player);  // the sound up to the exit
        return false;
    }
    player.frame = step.frame;
    take_samples(player);
    std::string entered;
    feed_keys(run.keys, run.show, step.frame, &entered);
    if (const std::string* live = logged_bytes(player.timeline, step.frame)) {
        for (const char c : *live) {
            if (type_key(run.show, static_cast<uint8_t>(c))) entered += c;
        }
    }
    if (!entered.empty()) run.entered.push_back(TypedText{step.frame, std::move(entered)});
    return true;
}

uint64_t run_player_to(WebPlayer& player, uint64_t target, uint64_t max_steps) {
    uint64_t steps = 0;
    while (player.frame < target && steps < max_steps && !player.exited) {
        player.sample_count = 0;  // unpaced frames are not heard
        step_player(player);
        ++steps;
    }
    player.sample_count = 0;
    return steps;
}

int tick_player(WebPlayer& player, int64_t now_ns) {
    player.sample_count = 0;
    if (player.paused || player.exited) return 0;
    uint64_t next = player.frame + 1;
    if (!player.pacer.started) restart_pacing(player.pacer, next, now_ns);
    if (now_ns - frame_due(player.pacer, next) > kStallNs) {
        // Far behind (a hidden tab, a busy machine): carry on from now.
        restart_pacing(player.pacer, next, now_ns);
        player.sound_restarted = true;
    }
    int made = 0;
    while (made < kMaxFramesPerTick && frame_due(player.pacer, next) <= now_ns) {
        ++made;
        if (!step_player(player)) break;
        next = player.frame + 1;
    }
    if (made == kMaxFramesPerTick && frame_due(player.pacer, next) <= now_ns) {
        restart_pacing(player.pacer, next, now_ns);
    }
    return made;
}

bool press_key(WebPlayer& player, const uint8_t* codes, std::size_t count) {
    if (player.exited || player.frame == 0 || count == 0) return false;
    PlayerRun& run = *player.run;
    if (key_room(run.show) < count) return false;
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) {
        type_key(run.show, codes[i]);
        bytes += static_cast<char>(codes[i]);
    }
    log_typed(player.timeline, player.frame, bytes);
    if (!run.entered.empty() && run.entered.back().frame == player.frame) {
        run.entered.back().bytes += bytes;
    } else {
        run.entered.push_back(TypedText{player.frame, bytes});
    }
    return true;
}

void set_paused(WebPlayer& player, bool paused) {
    if (player.paused == paused) return;
    player.paused = paused;
    player.pacer.started = false;
    player.sound_restarted = true;
}

void seek_player(WebPlayer& player, uint64_t target) {
    target = std::max<uint64_t>(target, 1);
    if (!player.exited && target == player.frame) return;
    const SeekSnapshot& nearest = snapshot_before(player.timeline, target);
    // Going on from where the run stands is as good when no snapshot is
    // nearer to the target.
    const bool go_on = !player.exited && target > player.frame && player.frame >= nearest.frame;
    if (!go_on) {
        *player.run = *nearest.run;
        player.frame = nearest.frame;
        player.exited = false;
        player.status = 0;
        player.console.clear();
    }
    run_player_to(player, target, UINT64_MAX);
    player.pacer.started = false;
    player.sound_restarted = true;
}

void restart_player(WebPlayer& player) {
    player.run = fresh_run(player.settings, player.sound);
    reset_timeline(player.timeline, *player.run);
    player.frame = 0;
    player.exited = false;
    player.status = 0;
    player.console.clear();
    run_player_to(player, 1, 1);
    player.pacer.started = false;
    player.sound_restarted = true;
}

bool update_rgba(WebPlayer& player) {
    player.changed_first = 0;
    player.changed_count = 0;
    if (player.frame == 0) return false;
    const FrameView view = current_frame(player.run->show);
    if (!track_frame(player.tracker, view.visible, view.dac)) return false;
    if (player.tracker.dac_changed) build_palette_lut(player.lut, view.dac, kRgbaLayout);
    int first = -1;
    int last = -1;
    for (int row = 0; row < kPictureHeight; ++row) {
        if (!player.tracker.dirty[static_cast<std::size_t>(row)]) continue;
        if (first < 0) first = row;
        last = row;
        const uint8_t* src = view.visible + row * kPictureWidth;
        uint8_t* out = player.rgba.data() + static_cast<std::size_t>(row) * kPictureWidth * 4;
        for (int x = 0; x < kPictureWidth; ++x) {
            const uint32_t c = player.lut[src[x]];
            out[x * 4 + 0] = static_cast<uint8_t>(c);
            out[x * 4 + 1] = static_cast<uint8_t>(c >> 8);
            out[x * 4 + 2] = static_cast<uint8_t>(c >> 16);
            out[x * 4 + 3] = static_cast<uint8_t>(c >> 24);
        }
    }
    if (first < 0) return false;
    player.changed_first = first;
    player.changed_count = last - first + 1;
    return true;
}

bool take_sound_restarted(WebPlayer& player) {
    const bool restarted = player.sound_restarted;
    player.sound_restarted = false;
    return restarted;
}

std::string checksum_line(const WebPlayer& player) {
    const FrameView view = current_frame(player.run->show);
    char buffer[40];
    char* p = std::to_chars(buffer, buffer + 24, view.number).ptr;
    *p++ = ' ';
    char hex[8];
    const auto crc = frame_checksum(view.visible, view.dac);
    char* h = std::to_chars(hex, hex + 8, crc, 16).ptr;
    const auto digits = static_cast<std::size_t>(h - hex);
    p = std::fill_n(p, 8 - digits, '0');
    p = std::copy(hex, h, p);
    return std::string(buffer, p);
}

}  // namespace korva
