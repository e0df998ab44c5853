// The window's events on the player (frontends/player.h): translated key
// presses, text and the window closing become the player's commands and
// keys for the show. A pure function of the input events, so the window's
// behaviour can be tested without a display; the window loop does what the
// returned update says (show a frame, drop queued sound, set the title).
#pragma once

#include <cstdint>
#include <string>

#include "frontends/window/input.h"
#include "player/commands.h"
#include "player/seek_bar.h"

namespace korva {

// Acts on one translated event at wall time `now_ns` (winding counts how
// long F7 or F8 is held from it). Player commands that are not the
// player's (full screen and the captures) are left to the window; so is
// the pointer (apply_pointer).
PlayerUpdate apply_input(PlayerState& player, const InputAction& action, int64_t now_ns = 0);

// The pointer over the window and the seek bar: when it last moved (the bar
// shows for a while after), and where.
struct PointerState {
    int64_t moved_ns = 0;
    int x = 0, y = 0;
    bool inside = false;  // its place is known (the bar's label follows it)
};

// A pointer event, its place in the picture's pixels (those of `bar`),
// with the bar shown or not: a press on the bar seeks there and holds it,
// a move while held drags, a release lets go.
PlayerUpdate apply_pointer(PlayerState& player, PointerState& pointer, const InputAction& action,
                           const SeekBarGeometry& bar, bool bar_shown, int64_t now_ns);

// The window's title: `base`, and while paused (or with `position`) the
// frame on screen and its time; the speed when it is not the show's own,
// and the pace of winding.
std::string player_title(const PlayerState& player, const char* base, bool position,
                         int64_t now_ns = 0);

}  // namespace korva
