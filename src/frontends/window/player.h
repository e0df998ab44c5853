// The window's events on the player (frontends/player.h): translated key
// presses, text and the window closing become the player's commands and
// keys for the show. A pure function of the input events, so the window's
// behaviour can be tested without a display; the window loop does what the
// returned update says (show a frame, drop queued sound, set the title).
#pragma once

#include "frontends/window/input.h"
#include "player/commands.h"

namespace korva {

// Acts on one translated event. Player commands that are not the player's
// (full screen and the captures) are left to the window.
PlayerUpdate apply_input(PlayerState& player, const InputAction& action);

// The window's title: `base`, and while paused (or with `position`) the
// frame on screen and its time.
std::string player_title(const PlayerState& player, const char* base, bool position);

}  // namespace korva
