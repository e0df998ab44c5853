// The help panel over the picture (F1): every key of the show and of the
// player, as the key table (key_table.h) describes them in the window, and
// the gamepad's controls (gamepad_table), each with the keys it acts as. The
// presenters draw it at the display's own resolution in a readable font;
// this is what it says.
#pragma once

#include <string>
#include <vector>

namespace korva {

// One line of the panel: a heading (`effect` empty), a key and what it
// does, or a gap between the groups (both empty).
struct HelpLine {
    std::string keys;
    std::string effect;
    bool heading() const { return effect.empty() && !keys.empty(); }
};

std::vector<HelpLine> help_lines();

}  // namespace korva
