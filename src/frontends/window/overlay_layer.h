// What lies over the picture on screen: the help panel (F1), the
// on-screen display and the seek bar, laid out for the picture's place and
// size in the window's own pixels, as a list of boxes (dark or coloured)
// and text sprites that each presenter draws its way (the processor into
// the window surface here, OpenGL as textured quads). Never part of a
// frame.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "frontends/window/text.h"
#include "player/layout.h"
#include "player/osd.h"
#include "player/picture.h"
#include "player/seek_bar.h"

namespace korva {

struct OverlayItem {
    SDL_Rect rect{};                   // in window pixels
    const TextSprite* text = nullptr;  // null: a box of `colour` over what lies under it
    uint8_t alpha = 255;               // the text's opacity, or how much the box covers
    TextColour colour{0, 0, 0};        // a box's: black darkens
};

struct Overlay {
    std::vector<OverlayItem> items;  // drawn in order
    std::vector<SDL_Rect> areas;     // where they lie, as few rectangles
    bool help = false;               // the help panel is among them
    bool empty() const { return items.empty(); }
};

// The seek bar as the window shows it: the player's model, and whether the
// pointer is on it (at column `pointer_x`), where its label names what lies
// under it.
struct SeekBarShown {
    SeekBar bar;
    bool pointer = false;
    int pointer_x = 0;
};

// The seek bar (when given), the help panel (when `help`) and the
// on-screen display over the picture at `picture` (window pixels). Without
// a font, the bar alone.
Overlay compose_overlay(TextRenderer& text, const PictureRect& picture, bool help,
                        const OsdView& osd, const SeekBarShown* bar = nullptr);

// Draws the overlay into 32-bit pixels in `layout` that hold the window's
// pixels from (x0, y0) on, `width` x `height` of them, `pitch` bytes a row.
void draw_overlay(const Overlay& overlay, uint8_t* pixels, int pitch, int x0, int y0, int width,
                  int height, const PixelLayout& layout);

}  // namespace korva
