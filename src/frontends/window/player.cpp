#include "frontends/window/player.h"

#include <string>
#include <string_view>

namespace korva {

PlayerUpdate apply_input(PlayerState& p, const InputAction& a, int64_t now_ns) {
    PlayerUpdate u;
    if (a.wind_released) merge_update(u, end_winding(p, now_ns));
    if (a.command != PlayerCommand::kNone) merge_update(u, apply_command(p, a.command));
    // F7 or F8 went down (a held key's repeats come as no command): the
    // seek is done, and winding starts from where it landed.
    if (a.wind != 0) begin_winding(p, a.wind, now_ns);
    if (a.key.count != 0) {
        const std::string_view codes(reinterpret_cast<const char*>(a.key.bytes), a.key.count);
        merge_update(u, press_show_key(p, codes));
    }
    for (const char ch : a.text) merge_update(u, press_show_key(p, std::string_view(&ch, 1)));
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

PlayerUpdate apply_pointer(PlayerState& p, PointerState& pointer, const InputAction& a,
                           const SeekBarGeometry& g, bool bar_shown, int64_t now_ns) {
    PlayerUpdate u;
    if (a.pointer == PointerEvent::kNone) return u;
    // A move is one once the pointer's place is known and it changes: the
    // window appearing under a resting pointer reports a motion too.
    const bool moved = a.pointer != PointerEvent::kMove ||
                       (pointer.inside && (a.x != pointer.x || a.y != pointer.y));
    if (moved) pointer.moved_ns = now_ns;
    pointer.x = a.x;
    pointer.y = a.y;
    pointer.inside = true;
    if (!moved) return u;
    const SeekBar bar = seek_bar(p);
    const uint64_t target = seek_bar_target(bar, a.x - g.track.x, g.track.w);
    switch (a.pointer) {
        case PointerEvent::kMove:
            u = drag_seek_bar(p, target);
            u.redraw = true;  // the bar comes, and its label follows the pointer
            break;
        case PointerEvent::kPress:
            if (bar_shown && on_seek_bar(g, a.x, a.y)) u = press_seek_bar(p, target);
            u.redraw = true;
            break;
        case PointerEvent::kRelease:
            u = release_seek_bar(p);
            break;
        case PointerEvent::kNone:
            break;
    }
    return u;
}

std::string player_title(const PlayerState& p, const char* base, bool position, int64_t now_ns) {
    std::string title = base;
    const bool winding = p.winding.direction != 0;
    if (p.speed != 0) title += " - SPEED " + speed_text(p.speed);
    if (!p.paused && !position && !winding && !p.scrubbing) return title;
    if (winding) {
        const int pace = wind_speed(now_ns - p.winding.since_ns);
        title += p.winding.direction > 0 ? " - FORWARD" : " - BACK";
        if (pace != 0) title += " " + std::to_string(pace) + "\u00d7";
    } else if (p.paused) {
        title += " - PAUSED";
    }
    const uint64_t frame = timeline_frame(p.timeline);
    title += " - FRAME " + std::to_string(frame) + " - " + format_show_time(retrace_time(frame));
    return title;
}

}  // namespace korva
