/*
 * Turns commands, held keys, seek bar moves and typed codes into changes of one PlayerState, and
 * reports in a PlayerUpdate what the frontend must do next. Moves to a given frame go through
 * landing(), which seeks the timeline and compares the frame before and after. Winding and
 * scrubbing keep their state between calls: each begins with its own call, moves the frame while
 * held, and asks for a resync when it ends.
 */
#include "player/commands.h"

#include <algorithm>
#include <string>
#include <utility>

namespace korva {

namespace {

constexpr char kEsc = 0x1B;

// A seek or a step: the frame on screen changed (or not, at either end).
PlayerUpdate landing(PlayerState& p, uint64_t target, bool pause) {
    PlayerUpdate u;
    // Read before the seek, because `landed` is judged by comparing the two frames: a seek that
    // ends where it began shows nothing new and by itself drops no sound.
    const uint64_t before = timeline_frame(p.timeline);
    if (pause && !p.paused) {
        p.paused = true;
        u.resync = true;
    }
    u.landed = seek_to(p.timeline, target) != before;
    u.resync = u.resync || u.landed;
    u.title = u.position = true;
    return u;
}

// Keys for the show. ESC while paused resumes, so the show can take it.
PlayerUpdate type_for_show(PlayerState& p, std::string_view codes) {
    PlayerUpdate u;
    u.typed = type_live(p.timeline, codes);
    // Play resumes only once the ESC has entered the buffer; a refused one leaves the player
    // paused. kEsc is a single char without a terminator, so its length is given.
    if (u.typed && codes == std::string_view(&kEsc, 1) && p.paused) {
        p.paused = false;
        u.resync = u.title = true;
    }
    return u;
}

// Winding's speeds, each for half a second after the tap's delay; the last
// one goes on.
constexpr int kWindSpeeds[] = {4, 8, 16, 32};
constexpr int64_t kWindStepNs = 500'000'000;

// A speed change: the schedule starts afresh at the new pace.
PlayerUpdate set_speed(PlayerState& p, int speed) {
    PlayerUpdate u;
    const auto clamped = static_cast<int8_t>(std::clamp<int>(speed, kSlowestSpeed, kFastestSpeed));
    // At either end of the range the clamped speed equals the current one, so the sound queue is
    // left alone: faster at 3 asks for 4, gets 3 and changes nothing.
    if (clamped == p.speed) return u;
    p.speed = clamped;
    u.resync = u.title = true;
    return u;
}

}  // namespace

PlayerState make_player(TimelineSettings settings) {
    return make_player(std::move(settings), find_chapters());
}

PlayerState make_player(TimelineSettings settings, std::vector<Chapter> chapters) {
    PlayerState p{make_timeline(std::move(settings))};
    p.chapters = std::move(chapters);
    return p;
}

PlayerUpdate apply_command(PlayerState& p, PlayerCommand c) {
    const uint64_t now = timeline_frame(p.timeline);
    PlayerUpdate u;
    switch (c) {
        case PlayerCommand::kHelp:
            p.help = !p.help;
            u.redraw = true;
            break;
        case PlayerCommand::kPause:
            p.paused = !p.paused;
            u.resync = u.title = true;
            break;
        case PlayerCommand::kStepForward:
            return landing(p, now + 1, true);
        case PlayerCommand::kStepBack:
            // Frames count from 1 and are unsigned, so the lower end is tested before subtracting.
            return landing(p, now > 1 ? now - 1 : 1, true);
        case PlayerCommand::kSeekBack:
            return landing(p, now > kSeekFrames ? now - kSeekFrames : 1, false);
        case PlayerCommand::kSeekForward:
            return landing(p, now + kSeekFrames, false);
        case PlayerCommand::kRestart:
            // Only the timeline is handed over, so pause, speed and the help panel stay as they
            // are.
            u.landed = new_take(p.timeline) != 0;
            u.resync = u.title = u.position = true;
            break;
        case PlayerCommand::kNextChapter:
            if (const auto next = next_chapter_frame(p.chapters, now)) {
                return landing(p, *next, false);
            }
            break;
        case PlayerCommand::kPreviousChapter:
            return landing(p, previous_chapter_frame(p.chapters, now), false);
        case PlayerCommand::kSlower:
            return set_speed(p, p.speed - 1);
        case PlayerCommand::kFaster:
            return set_speed(p, p.speed + 1);
        case PlayerCommand::kNormalSpeed:
            return set_speed(p, 0);
        default:  // the frontend's own: full screen, video, screenshot, scaling, look
            break;
    }
    return u;
}

int wind_speed(int64_t held_ns) {
    if (held_ns <= kWindDelayNs) return 0;
    // Held for 1.5 s, the key is 1 s past the delay: step 2, so 16 times. Later steps are cut to
    // the last entry.
    const int64_t step = (held_ns - kWindDelayNs) / kWindStepNs;
    return kWindSpeeds[std::min<int64_t>(step, std::size(kWindSpeeds) - 1)];
}

uint64_t wound_frames(int64_t held_ns) {
    if (held_ns <= kWindDelayNs) return 0;
    int64_t left = held_ns - kWindDelayNs;
    // Show time wound, in nanoseconds: each speed for its step, the last on.
    uint64_t show_ns = 0;
    // Adds up each speed's share of the time after the delay. Held for 1.25 s, 0.75 s is left: 0.5
    // s at 4 and 0.25 s at 8 make 4 s of show time, which is then cut to whole retrace periods.
    for (std::size_t i = 0; i < std::size(kWindSpeeds) && left > 0; ++i) {
        const bool last = i + 1 == std::size(kWindSpeeds);
        const int64_t part = last ? left : std::min(left, kWindStepNs);
        show_ns += static_cast<uint64_t>(part) * static_cast<uint64_t>(kWindSpeeds[i]);
        left -= part;
    }
    return show_ns / kRetracePeriodNs;
}

void begin_winding(PlayerState& p, int8_t direction, int64_t now_ns) {
    // The frame on screen becomes the fixed starting point, so the tap's seek has to be applied
    // before this call. A direction of 0 counts as forward.
    p.winding = Winding{direction < 0 ? int8_t{-1} : int8_t{1}, now_ns, timeline_frame(p.timeline)};
}

PlayerUpdate wind(PlayerState& p, int64_t now_ns) {
    const Winding& w = p.winding;
    if (w.direction == 0) return {};
    const uint64_t n = wound_frames(now_ns - w.since_ns);
    // Reckoned from the starting frame and the whole time held, not from the last call, so
    // irregular calls add no drift. Winding back stops at frame 1: from 100, 120 frames back gives
    // 1.
    const uint64_t target = w.direction > 0 ? w.from + n : (w.from > n ? w.from - n : 1);
    if (target == timeline_frame(p.timeline)) return {};
    return landing(p, target, false);
}

PlayerUpdate end_winding(PlayerState& p, int64_t now_ns) {
    if (p.winding.direction == 0) return {};
    // The last stretch is wound before the state is cleared, since wind() does nothing once the
    // direction is 0.
    PlayerUpdate u = wind(p, now_ns);
    p.winding = Winding{};
    u.resync = u.title = true;
    return u;
}

PlayerUpdate press_seek_bar(PlayerState& p, uint64_t frame) {
    p.scrubbing = true;
    return landing(p, std::max<uint64_t>(frame, 1), false);
}

PlayerUpdate drag_seek_bar(PlayerState& p, uint64_t frame) {
    if (!p.scrubbing) return {};
    const uint64_t target = std::max<uint64_t>(frame, 1);
    // Pointer moves within the same frame ask for no work.
    if (target == timeline_frame(p.timeline)) return {};
    return landing(p, target, false);
}

PlayerUpdate release_seek_bar(PlayerState& p) {
    PlayerUpdate u;
    if (!p.scrubbing) return u;
    p.scrubbing = false;
    u.resync = u.title = true;
    return u;
}

bool position_held(const PlayerState& p) {
    return p.winding.direction != 0 || p.scrubbing;
}

PlayerUpdate press_show_key(PlayerState& p, std::string_view codes) {
    // The panel is tested before the pause: with both on, the first ESC closes the panel and the
    // second resumes the show.
    if (p.help && codes == std::string_view(&kEsc, 1)) {
        p.help = false;  // ESC closes the panel and goes no further
        PlayerUpdate u;
        u.redraw = true;
        return u;
    }
    return type_for_show(p, codes);
}

void merge_update(PlayerUpdate& into, const PlayerUpdate& u) {
    into.landed = into.landed || u.landed;
    into.resync = into.resync || u.resync;
    into.redraw = into.redraw || u.redraw;
    into.title = into.title || u.title;
    into.position = into.position || u.position;
    into.typed = into.typed || u.typed;
}

void enter_pending_escape(PlayerState& p) {
    // The flag is cleared only when the buffer takes the ESC, so a full buffer means another try
    // on the next call.
    if (p.escape_pending && type_live(p.timeline, std::string_view(&kEsc, 1))) {
        p.escape_pending = false;
    }
}

std::string format_show_time(uint64_t time_ns) {
    // Two digits of a value below 100 (no printf: the web page is smaller
    // without it).
    const auto two = [](uint64_t v) {
        return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
    };
    // Division cuts rather than rounds: 83,456,789,012 ns is 8345 hundredths, shown as "1:23.45".
    // The hours appear from 60 minutes on, and only then are the minutes padded to two digits.
    const uint64_t hundredths = time_ns / 10'000'000;
    const uint64_t seconds = hundredths / 100;
    const uint64_t minutes = seconds / 60;
    std::string text = minutes >= 60 ? std::to_string(minutes / 60) + ":" + two(minutes % 60)
                                     : std::to_string(minutes);
    return text + ":" + two(seconds % 60) + "." + two(hundredths % 100);
}

std::string speed_text(int8_t speed) {
    const std::string times = "\u00d7";
    // The speed is an exponent: 3 gives "8×" and -3 gives "1/8×". The limit of 30 keeps the shift
    // within an int for any int8_t.
    if (speed >= 0) return std::to_string(1 << std::min<int>(speed, 30)) + times;
    return "1/" + std::to_string(1 << std::min<int>(-speed, 30)) + times;
}

}  // namespace korva
