// The help panel of the player, drawn over the window's picture (never into
// a frame) in the show's own 7 x 5 font: every key of the show and of the
// player. The panel is laid out in the frame's 320 x 200 pixels and drawn
// at whatever size the picture has.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "player/picture.h"

namespace korva {

// One line of the panel: a heading (no effect) or a key and what it does,
// in the characters the font has (capitals, digits, space . , ? ').
struct HelpLine {
    std::string_view keys;
    std::string_view effect;  // empty: `keys` is a heading
};

// The panel's lines, made from the key table (frontends/key_help.h).
std::vector<HelpLine> help_lines();

// Where the panel and its text lie, in frame pixels: [left, right) x [top, bottom).
struct PanelBounds {
    int left, top, right, bottom;
};
PanelBounds help_panel_bounds();

inline constexpr int kHelpKeyColumn = 13;  // characters before the effect
inline constexpr int kHelpLineHeight = 8;  // frame pixels from line to line

// The top-left frame pixel of character `column` on line `line`.
inline constexpr int help_text_x(int column) {
    return 12 + column * 7;
}
inline constexpr int help_text_y(int line) {
    return 24 + line * kHelpLineHeight;
}

// Darkens the panel's area of a picture of width x height 32-bit pixels
// (`pitch` bytes a row, in `layout`) that shows the whole frame, and writes
// the help text over it.
void draw_help_panel(uint8_t* pixels, int pitch, int width, int height, const PixelLayout& layout);

}  // namespace korva
