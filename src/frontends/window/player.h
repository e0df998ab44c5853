// The player around the show in the window: pause, stepping and seeking,
// a new take, the help panel, and the keys typed into the show, all acting
// on the timeline. A pure function of the input events, so the window's
// behaviour can be tested without a display; the window loop does what the
// returned update says (show a frame, drop queued sound, set the title).
#pragma once

#include <cstdint>
#include <string>

#include "frontends/timeline.h"
#include "frontends/window/input.h"

namespace korva {

struct PlayerState {
    Timeline timeline;
    bool paused = false;
    bool help = false;            // the help panel is over the picture
    bool escape_pending = false;  // the window was closed: ESC still to enter
};

// What the window has to do after an input.
struct PlayerUpdate {
    bool landed = false;    // another frame is on screen: show it and write its outputs, silently
    bool resync = false;    // drop the queued sound; pacing starts afresh from the next frame
    bool redraw = false;    // the help panel came or went
    bool title = false;     // the title changed
    bool position = false;  // a seek or step: the title shows where it went
};

PlayerState make_player(TimelineSettings settings);

// Acts on one translated event. Player commands that are not the player's
// (full screen and the captures) are left to the window.
PlayerUpdate apply_input(PlayerState& player, const InputAction& action);

// Once a frame: the ESC of a closed window, when the buffer has room.
void enter_pending_escape(PlayerState& player);

// "M:SS.CC" (or "H:MM:SS.CC") of emulated time, cut to hundredths.
std::string format_show_time(uint64_t time_ns);

// The window's title: `base`, and while paused (or with `position`) the
// frame on screen and its time.
std::string player_title(const PlayerState& player, const char* base, bool position);

}  // namespace korva
