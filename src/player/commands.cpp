#include "player/commands.h"

#include <string>
#include <utility>

namespace korva {

namespace {

constexpr char kEsc = 0x1B;

// A seek or a step: the frame on screen changed (or not, at either end).
PlayerUpdate landing(PlayerState& p, uint64_t target, bool pause) {
    PlayerUpdate u;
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
    if (u.typed && codes == std::string_view(&kEsc, 1) && p.paused) {
        p.paused = false;
        u.resync = u.title = true;
    }
    return u;
}

}  // namespace

PlayerState make_player(TimelineSettings settings) {
    return PlayerState{make_timeline(std::move(settings))};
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
            return landing(p, now > 1 ? now - 1 : 1, true);
        case PlayerCommand::kSeekBack:
            return landing(p, now > kSeekFrames ? now - kSeekFrames : 1, false);
        case PlayerCommand::kSeekForward:
            return landing(p, now + kSeekFrames, false);
        case PlayerCommand::kRestart:
            u.landed = new_take(p.timeline) != 0;
            u.resync = u.title = u.position = true;
            break;
        default:  // the frontend's own: full screen, video, screenshot, scaling, look
            break;
    }
    return u;
}

PlayerUpdate press_show_key(PlayerState& p, std::string_view codes) {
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
    const uint64_t hundredths = time_ns / 10'000'000;
    const uint64_t seconds = hundredths / 100;
    const uint64_t minutes = seconds / 60;
    std::string text = minutes >= 60 ? std::to_string(minutes / 60) + ":" + two(minutes % 60)
                                     : std::to_string(minutes);
    return text + ":" + two(seconds % 60) + "." + two(hundredths % 100);
}

}  // namespace korva
