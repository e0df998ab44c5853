/*
 * Runs one show for a web page. parse_page_request turns the address's texts into settings and
 * make_web_player builds the player from them; after start_live_play, tick_player turns the page's
 * clock into frames and their sound. Keys, commands, winding and the seek bar go to the shared
 * player code, and follow() applies the resync it may ask for to the pacer and the sound buffer.
 * The typed keys can leave again as a key file or as an address that replays them.
 */
#include "frontends/web/player.h"

#include <algorithm>
#include <charconv>
#include <span>

#include "core/app/core.h"
#include "player/checksum.h"
#include "player/key_table.h"
#include "player/take.h"

namespace korva {

namespace {

// RGBA bytes in memory order on a little-endian machine (as WebAssembly is).
constexpr PixelLayout kRgbaLayout{0, 8, 16, 0xFF000000u};

struct NamedCommand {
    std::string_view name;
    PlayerCommand command;
};

// The names the page's buttons and keys use.
constexpr NamedCommand kPageCommands[] = {
    {"help", PlayerCommand::kHelp},
    {"pause", PlayerCommand::kPause},
    {"step", PlayerCommand::kStepForward},
    {"stepBack", PlayerCommand::kStepBack},
    {"back", PlayerCommand::kSeekBack},
    {"forward", PlayerCommand::kSeekForward},
    {"restart", PlayerCommand::kRestart},
    {"nextChapter", PlayerCommand::kNextChapter},
    {"previousChapter", PlayerCommand::kPreviousChapter},
    {"slower", PlayerCommand::kSlower},
    {"faster", PlayerCommand::kFaster},
    {"normalSpeed", PlayerCommand::kNormalSpeed},
};

Timeline& timeline_of(WebPlayer& p) {
    return p.player.timeline;
}

// Plays one frame on; on the way out of the show keeps how it ended.
Step play(WebPlayer& p) {
    const Step step = play_frame(timeline_of(p));
    // Status and console are written at the exit and nowhere else here, so until a first exit they
    // hold their initial values.
    if (step.kind == StepKind::kExit) {
        p.status = step.status;
        p.console.assign(step.console);
    }
    return step;
}

// The samples of the frame just played, after those already kept this tick.
void keep_samples(WebPlayer& p) {
    const Timeline& t = p.player.timeline;
    if (t.sample_count == 0) return;
    // Starting again at the front drops what this tick has kept so far. The samples of a single
    // frame must fit the whole buffer, as the copy below checks nothing more.
    if (p.samples.size() - p.sample_count < t.sample_count) {
        p.sample_count = 0;  // more than a tick's worth: the oldest go
    }
    std::copy_n(t.samples.begin(), t.sample_count,
                p.samples.begin() + static_cast<std::ptrdiff_t>(p.sample_count));
    p.sample_count += t.sample_count;
}

// What an input asks of the page: queued sound goes and the schedule
// starts afresh at the next frame.
void follow(WebPlayer& p, const PlayerUpdate& u) {
    // Clearing `started` makes the next tick count from its own time and frame. Without it, a jump
    // would leave due times that belong to the old position, and the tick would rush or wait to
    // meet them.
    if (!u.resync) return;
    p.pacer.started = false;
    p.sound_restarted = true;
    p.sample_count = 0;
}

// Takes the frame on show into the tracker and its palette into the lut;
// returns whether anything changed, with the rows that did.
bool take_frame(WebPlayer& p) {
    // Reset before the early returns, so that a false result goes with an empty range of rows and
    // an unchanged palette.
    p.changed_first = 0;
    p.changed_count = 0;
    p.palette_changed = false;
    if (web_frame(p) == 0) return false;
    const FrameView view = current_frame(*p.player.timeline.show);
    if (!track_frame(p.tracker, view.visible, view.dac)) return false;
    p.palette_changed = p.tracker.dac_changed;
    if (p.palette_changed) build_palette_lut(p.lut, view.dac, kRgbaLayout);
    int first = -1;
    int last = -1;
    for (int row = 0; row < kPictureHeight; ++row) {
        if (p.tracker.blocks[static_cast<std::size_t>(row)] == 0) continue;
        if (first < 0) first = row;
        last = row;
    }
    p.changed_first = first;
    p.changed_count = last - first + 1;
    return true;
}

}  // namespace

// Writes a log as ~FRAMES:TEXT,FRAMES:TEXT, each number counted from the entry before: keys at
// frames 100 and 160 get 100 and 60. Frames must rise from entry to entry, since parse_share_form
// refuses a difference of 0.
std::string share_form(const KeyLog& log) {
    std::string text = "~";
    uint64_t previous = 0;
    for (const TypedText& entry : log) {
        // `previous` stays as it is, so the next difference still counts from the last entry that
        // was written.
        if (entry.bytes.empty()) continue;
        if (text.size() > 1) text += ',';
        text += std::to_string(entry.frame - previous);
        text += ':';
        for (const char c : encode_typed_text(entry.bytes)) {
            // parse_share_form splits at commas before it decodes the text, so a typed comma has
            // to travel as an escape.
            if (c == ',') {
                text += "\\x2c";
            } else if (c == '~') {
                text += "\\x7e";
            } else {
                text += c;
            }
        }
        previous = entry.frame;
    }
    return text;
}

// Adds the differences up again, so 100 and 60 give frames 100 and 160. A lone ~ is valid and
// means no keys; a bad entry discards the whole result and is named by its number, counted from 1.
std::optional<std::vector<TypedText>> parse_share_form(std::string_view text, std::string& error) {
    std::vector<TypedText> entries;
    if (text.empty() || text.front() != '~') {
        error = "a share form starts with ~";
        return std::nullopt;
    }
    text.remove_prefix(1);
    uint64_t frame = 0;
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t comma = text.find(',');
        const std::string_view entry = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        const std::string where = "entry " + std::to_string(number) + ": ";
        const std::size_t colon = entry.find(':');
        uint64_t delta = 0;
        // Without a colon the range is empty, so from_chars reports an error instead of reading
        // digits out of the text.
        const char* digits_end = entry.data() + (colon == std::string_view::npos ? 0 : colon);
        const auto [end, ec] = std::from_chars(entry.data(), digits_end, delta);
        // The number must fill everything before the colon, so "12x:" is refused. Comparing with
        // what is left up to kMaxFrameNumber avoids an addition that could wrap, and keeps `frame`
        // within that limit.
        if (colon == std::string_view::npos || colon == 0 || ec != std::errc{} ||
            end != digits_end || delta == 0 || delta > kMaxFrameNumber - frame) {
            error = where + quote_value(entry) +
                    " is not FRAMES:TEXT (frames after the last, 1 or more)";
            return std::nullopt;
        }
        std::string why;
        auto bytes = decode_typed_text(entry.substr(colon + 1), why);
        if (!bytes || bytes->empty()) {
            error = where + (bytes ? "no keys" : why) + " in " + quote_value(entry);
            return std::nullopt;
        }
        frame += delta;
        entries.push_back(TypedText{frame, std::move(*bytes)});
    }
    return entries;
}

std::string encode_query_value(std::string_view text) {
    // What a query carries as it is; '+' too, which the page reads as a
    // plus (a key of the show), as an address bar passes it.
    constexpr std::string_view kAsIs = "-._~!$'()*+,;:@/?";
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Unsigned, so that a byte of 0x80 or more gives table positions from 0 to 15 below; a
        // signed char could make them negative. The two bytes C3 A9 become %C3%A9.
        const auto u = static_cast<unsigned char>(c);
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                           (u >= '0' && u <= '9') || kAsIs.find(c) != std::string_view::npos;
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

// Checks the parameters in turn and stops at the first bad one, whose name starts the error text.
std::optional<PageSettings> parse_page_request(const PageRequest& request, std::string& error) {
    PageSettings settings;
    // The first character picks the form: ~ for the short one from an address, anything else,
    // empty text included, for a key file.
    if (!request.keys.empty() && request.keys.front() == '~') {
        std::string why;
        auto typed = parse_share_form(request.keys, why);
        if (!typed) {
            error = "keys: " + why;
            return std::nullopt;
        }
        settings.typed = std::move(*typed);
    } else {
        KeyFileError bad;
        auto typed = parse_key_file(request.keys, bad);
        if (!typed) {
            error = "keys: line " + std::to_string(bad.line) + ": " + bad.what;
            return std::nullopt;
        }
        settings.typed = std::move(*typed);
    }
    std::string why;
    if (!request.from.empty()) {
        // A frame number, or a chapter's name: its first frame.
        const auto from = parse_start_frame(request.from, why);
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
        // Needs `from` to be settled already. The two may be equal; from 500 with frames 200 is
        // refused.
        if (*frames < settings.from) {
            error = "frames: " + std::to_string(*frames) + " is before from " +
                    std::to_string(settings.from);
            return std::nullopt;
        }
        settings.frames = *frames;
    }
    if (request.renderer.empty() || request.renderer == "auto") {
        settings.renderer = PageRenderer::kAuto;
    } else if (request.renderer == "gl") {
        settings.renderer = PageRenderer::kGl;
    } else if (request.renderer == "cpu") {
        settings.renderer = PageRenderer::kCpu;
    } else {
        error = "renderer: " + quote_value(request.renderer) + " is not auto, gl or cpu";
        return std::nullopt;
    }
    return settings;
}

bool software_webgl(std::string_view name) {
    std::string lower(name);
    // Lowers A to Z only, whatever the locale, so that names match in any mix of cases.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    for (const char* soft : {"swiftshader", "llvmpipe", "lavapipe", "softpipe", "swrast",
                             "software", "basic render"}) {
        if (lower.find(soft) != std::string::npos) return true;
    }
    return false;
}

// The order of the tests is the policy. Asking for cpu wins without a look at the probe; asking
// for gl gives way only when WebGL 2 is absent; software names and the browser's slowness warning
// count for auto alone.
PicturePath choose_picture_path(PageRenderer asked, const WebGlProbe& probe) {
    if (asked == PageRenderer::kCpu) return {false, "renderer cpu (asked for)"};
    if (!probe.available) {
        return {false, asked == PageRenderer::kGl
                           ? "renderer cpu (gl was asked for, but this browser has no WebGL 2)"
                           : "renderer cpu (no WebGL 2)"};
    }
    // The name, where the browser tells it; else what RENDERER says, which
    // some browsers fill with the real name and others with a generic one.
    const std::string& name = probe.unmasked.empty() ? probe.renderer : probe.unmasked;
    if (asked == PageRenderer::kGl) return {true, "renderer gl (" + name + ")"};
    if (software_webgl(name)) return {false, "renderer cpu (" + name + " draws WebGL in software)"};
    if (probe.caveat) {
        return {false, "renderer cpu (the browser says WebGL is slow here: " + name + ")"};
    }
    // The software test above saw only the RENDERER text here, which may be generic, so the line
    // says that the choice rests on the browser's own word.
    if (probe.unmasked.empty()) {
        return {true, "renderer gl (" + name +
                          "; the name is hidden, and the browser says WebGL is not slow here)"};
    }
    return {true, "renderer gl (" + name + ")"};
}

std::unique_ptr<WebPlayer> make_web_player(const PageSettings& settings) {
    auto p = std::make_unique<WebPlayer>();
    p->settings = settings;
    TimelineSettings timeline;
    timeline.scripted = settings.typed;
    // A request that names a last frame runs without sound.
    timeline.sound = settings.frames == 0;
    timeline.max_snapshots = kPageMaxSnapshots;
    timeline.checks = true;  // the saved take checks itself
    p->player = make_player(std::move(timeline));
    // Asks the finished player, since `timeline` has been moved from. Without sound the buffer
    // keeps its initial size.
    if (p->player.timeline.settings.sound) p->samples.assign(kTickSampleCapacity, 0);
    return p;
}

uint64_t web_frame(const WebPlayer& p) {
    return timeline_frame(p.player.timeline);
}

bool web_exited(const WebPlayer& p) {
    return p.player.timeline.exited;
}

// Plays without regard to the clock and returns the steps made, which may stop short of the
// target, so a long run can be split: 500 frames at 200 steps a call take 200, 200 and 100. The
// step that ends the show counts too.
uint64_t run_player_to(WebPlayer& p, uint64_t target, uint64_t max_steps) {
    uint64_t steps = 0;
    while (web_frame(p) < target && steps < max_steps && !web_exited(p)) {
        play(p);
        ++steps;
    }
    p.sample_count = 0;  // unpaced frames are not heard
    return steps;
}

void start_live_play(WebPlayer& p) {
    p.live = true;
    p.pacer.started = false;
}

// Makes the frames due by `now_ns` and returns how many. A held position comes before the pause
// test because it moves even while paused.
int tick_player(WebPlayer& p, int64_t now_ns) {
    // Drops the last tick's sound, so the page has to fetch samples before it ticks again.
    p.sample_count = 0;
    if (position_held(p.player)) {
        // F7 or F8 held: the frame due by the clock now, exact, in silence.
        const PlayerUpdate u = wind(p.player, now_ns);
        follow(p, u);
        return u.landed ? 1 : 0;
    }
    if (p.player.paused || web_exited(p)) return 0;
    uint64_t next = web_frame(p) + 1;
    // Due times are counted at one speed from one starting frame, so a new speed needs a new
    // start.
    if (!p.pacer.started || p.pacer.speed != p.player.speed) {
        p.pacer.speed = p.player.speed;
        restart_pacing(p.pacer, next, now_ns);
    }
    if (now_ns - frame_due(p.pacer, next) > stall_ns(p.pacer.speed)) {
        // Far behind (a hidden tab, a busy machine): carry on from now.
        restart_pacing(p.pacer, next, now_ns);
        p.sound_restarted = true;
    }
    // Faster than the show's own, a tick may make as many more (silently).
    const int most = kMaxFramesPerTick << std::max<int>(p.pacer.speed, 0);
    int made = 0;
    while (made < most && frame_due(p.pacer, next) <= now_ns) {
        ++made;
        const Step step = play(p);
        // At the exit: the sound up to it. Off the show's own speed the
        // page is silent.
        if (p.player.speed == 0) keep_samples(p);
        if (step.kind == StepKind::kExit) break;
        // Follows the number the show reports, which the next due time is then worked out from.
        next = step.frame + 1;
    }
    // The limit is used up and frames are still due. Starting afresh gives up the backlog, which
    // would otherwise keep the following ticks at the limit as well.
    if (made == most && frame_due(p.pacer, next) <= now_ns) {
        restart_pacing(p.pacer, next, now_ns);
    }
    return made;
}

bool press_key(WebPlayer& p, const uint8_t* codes, std::size_t count) {
    if (count == 0 || count > 2) return false;
    // The explicit length keeps a zero byte in the key, where a zero-terminated text would end.
    const std::string_view bytes(reinterpret_cast<const char*>(codes), count);
    // Before live play only the help can take a key (its ESC).
    if (!p.live && !(p.player.help && bytes == "\x1b")) return false;
    const PlayerUpdate u = press_show_key(p.player, bytes);
    // Followed even if nothing was typed, since a key can change the player without reaching the
    // show. The result tells only whether it was typed.
    follow(p, u);
    return u.typed;
}

bool page_command(WebPlayer& p, std::string_view name) {
    const auto* named = std::find_if(std::begin(kPageCommands), std::end(kPageCommands),
                                     [name](const NamedCommand& c) { return c.name == name; });
    // False means an unknown name. A known command that is ignored before live play still returns
    // true.
    if (named == std::end(kPageCommands)) return false;
    if (p.live || named->command == PlayerCommand::kHelp) {
        follow(p, apply_command(p.player, named->command));
    }
    return true;
}

bool start_winding(WebPlayer& p, int direction, int64_t now_ns) {
    if (!p.live || direction == 0) return false;
    // Nothing to follow yet: the position moves in tick_player while the hold lasts, and
    // stop_winding follows its end.
    begin_winding(p.player, static_cast<int8_t>(direction), now_ns);
    return true;
}

void stop_winding(WebPlayer& p, int64_t now_ns) {
    follow(p, end_winding(p.player, now_ns));
}

SeekBar page_seek_bar(const WebPlayer& p) {
    return seek_bar(p.player);
}

// Returns whether live play takes bar input at all, not whether the position moved.
bool bar_input(WebPlayer& p, BarInput input, uint64_t frame) {
    if (!p.live) return false;
    switch (input) {
        case BarInput::kPress:
            follow(p, press_seek_bar(p.player, frame));
            break;
        case BarInput::kDrag:
            follow(p, drag_seek_bar(p.player, frame));
            break;
        case BarInput::kRelease:
            follow(p, release_seek_bar(p.player));
            break;
    }
    return true;
}

bool update_rgba(WebPlayer& p) {
    if (!take_frame(p)) return false;
    for (int row = p.changed_first; row < p.changed_first + p.changed_count; ++row) {
        if (p.tracker.blocks[static_cast<std::size_t>(row)] == 0) continue;
        const uint8_t* src = p.tracker.shown.data() + row * kPictureWidth;
        uint8_t* out = p.rgba.data() + static_cast<std::size_t>(row) * kPictureWidth * 4;
        for (int x = 0; x < kPictureWidth; ++x) {
            // Kept as bytes in the order red, green, blue, alpha, matching kRgbaLayout: 0xFF112233
            // is written as 33 22 11 FF.
            const uint32_t c = p.lut[src[x]];
            out[x * 4 + 0] = static_cast<uint8_t>(c);
            out[x * 4 + 1] = static_cast<uint8_t>(c >> 8);
            out[x * 4 + 2] = static_cast<uint8_t>(c >> 16);
            out[x * 4 + 3] = static_cast<uint8_t>(c >> 24);
        }
    }
    return true;
}

// The indices are already in tracker.shown and the colours in the lut. update_rgba uses the same
// tracker, so whichever runs first uses up a change, and the other sees none for that frame.
bool update_indices(WebPlayer& p) {
    return take_frame(p);
}

void retake_picture(WebPlayer& p) {
    // The next comparison then reports every row and the palette as changed, even for the same
    // frame, which a newly made drawing surface needs.
    p.tracker.valid = false;
}

bool take_sound_restarted(WebPlayer& p) {
    // Reading clears the flag, so a restart is reported once, however many causes it had since the
    // last call.
    const bool restarted = p.sound_restarted;
    p.sound_restarted = false;
    return restarted;
}

std::string checksum_line(const WebPlayer& p) {
    const FrameView view = current_frame(*p.player.timeline.show);
    char buffer[40];
    // 24 characters hold any 64-bit number, and the space and eight hex digits after it still fit
    // in 40.
    char* out = std::to_chars(buffer, buffer + 24, view.number).ptr;
    *out++ = ' ';
    char hex[8];
    const auto crc = frame_checksum(view.visible, view.dac);
    char* h = std::to_chars(hex, hex + 8, crc, 16).ptr;
    const auto digits = static_cast<std::size_t>(h - hex);
    // to_chars writes no leading zeros, so they are added here: frame 120 with checksum 1a2b gives
    // "120 00001a2b".
    out = std::fill_n(out, 8 - digits, '0');
    out = std::copy(hex, h, out);
    return std::string(buffer, out);
}

std::string take_file(const WebPlayer& p) {
    return format_take(key_log(p.player.timeline), take_header(p.player.timeline));
}

std::string share_query(const WebPlayer& p) {
    // Two layers: the share form escapes commas inside typed text, then the query form escapes the
    // backslash of that escape, so a typed comma's \x2c travels as %5Cx2c.
    std::string query = "?keys=" + encode_query_value(share_form(key_log(p.player.timeline)));
    // A start at frame 1 or earlier is left out of the address.
    if (p.settings.from > 1) query += "&from=" + std::to_string(p.settings.from);
    return query;
}

std::string page_key_help() {
    std::string text;
    for (const KeyGroup& group : key_groups(KeyPlace::kPage)) {
        std::string heading(group.heading);
        // A newline ends a record in this text, so one inside a heading would cut it in two. H
        // lines carry a heading; K lines carry keys and effect with a tab between them.
        std::replace(heading.begin(), heading.end(), '\n', ' ');
        text += "H\t" + heading + "\n";
        for (const KeyLine& line : group.lines) {
            text += "K\t";
            text += line.keys;
            text += '\t';
            text += line.effect;
            text += '\n';
        }
    }
    return text;
}

}  // namespace korva
