#include "frontends/window/player.h"

#include <cinttypes>
#include <cstdio>
#include <string_view>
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
    if (type_live(p.timeline, codes) && codes == std::string_view(&kEsc, 1) && p.paused) {
        p.paused = false;
        u.resync = u.title = true;
    }
    return u;
}

PlayerUpdate command(PlayerState& p, PlayerCommand c) {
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
        default:  // the window's own: full screen, video, screenshot
            break;
    }
    return u;
}

void merge(PlayerUpdate& into, const PlayerUpdate& u) {
    into.landed = into.landed || u.landed;
    into.resync = into.resync || u.resync;
    into.redraw = into.redraw || u.redraw;
    into.title = into.title || u.title;
    into.position = into.position || u.position;
}

}  // namespace

PlayerState make_player(TimelineSettings settings) {
    return PlayerState{make_timeline(std::move(settings))};
}

PlayerUpdate apply_input(PlayerState& p, const InputAction& a) {
    PlayerUpdate u;
    if (a.command != PlayerCommand::kNone) merge(u, command(p, a.command));
    if (a.key.count != 0) {
        const std::string_view codes(reinterpret_cast<const char*>(a.key.bytes), a.key.count);
        if (p.help && codes == std::string_view(&kEsc, 1)) {
            p.help = false;  // ESC closes the panel and goes no further
            u.redraw = true;
        } else {
            merge(u, type_for_show(p, codes));
        }
    }
    for (const char ch : a.text) merge(u, type_for_show(p, std::string_view(&ch, 1)));
    if (a.close) {
        p.escape_pending = true;
        if (p.paused) {
            p.paused = false;
            u.resync = u.title = true;
        }
        enter_pending_escape(p);
    }
    return u;
}

void enter_pending_escape(PlayerState& p) {
    if (p.escape_pending && type_live(p.timeline, std::string_view(&kEsc, 1))) {
        p.escape_pending = false;
    }
}

std::string format_show_time(uint64_t time_ns) {
    const uint64_t hundredths = time_ns / 10'000'000;
    const uint64_t seconds = hundredths / 100;
    char text[48];
    if (seconds >= 3600) {
        std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64 ".%02" PRIu64,
                      seconds / 3600, seconds / 60 % 60, seconds % 60, hundredths % 100);
    } else {
        std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ".%02" PRIu64, seconds / 60,
                      seconds % 60, hundredths % 100);
    }
    return text;
}

std::string player_title(const PlayerState& p, const char* base, bool position) {
    std::string title = base;
    if (!p.paused && !position) return title;
    if (p.paused) title += " - PAUSED";
    const uint64_t frame = timeline_frame(p.timeline);
    title += " - FRAME " + std::to_string(frame) + " - " + format_show_time(retrace_time(frame));
    return title;
}

}  // namespace korva
