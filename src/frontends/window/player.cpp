#include "frontends/window/player.h"

#include <string>
#include <string_view>

namespace korva {

PlayerUpdate apply_input(PlayerState& p, const InputAction& a) {
    PlayerUpdate u;
    if (a.command != PlayerCommand::kNone) merge_update(u, apply_command(p, a.command));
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

std::string player_title(const PlayerState& p, const char* base, bool position) {
    std::string title = base;
    if (!p.paused && !position) return title;
    if (p.paused) title += " - PAUSED";
    const uint64_t frame = timeline_frame(p.timeline);
    title += " - FRAME " + std::to_string(frame) + " - " + format_show_time(retrace_time(frame));
    return title;
}

}  // namespace korva
