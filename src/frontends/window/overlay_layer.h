// What lies over the picture on screen: the help panel (F1) and the
// on-screen display, laid out for the picture's place and size in the
// window's own pixels, as a list of dark boxes and text sprites that each
// presenter draws its way (the processor into the window surface here,
// OpenGL as textured quads). Never part of a frame.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "frontends/window/text.h"
#include "player/layout.h"
#include "player/osd.h"
#include "player/picture.h"

namespace korva {

struct OverlayItem {
    SDL_Rect rect{};                   // in window pixels
    const TextSprite* text = nullptr;  // null: a box darkening what lies under it
    uint8_t alpha = 255;               // the text's opacity, or how dark the box is
};

struct Overlay {
    std::vector<OverlayItem> items;  // drawn in order
    std::vector<SDL_Rect> areas;     // where they lie, as few rectangles
    bool help = false;               // the help panel is among them
    bool empty() const { return items.empty(); }
};

// The help panel (when `help`) and the on-screen display over the picture
// at `picture` (window pixels). Empty without a font.
Overlay compose_overlay(TextRenderer& text, const PictureRect& picture, bool help,
                        const OsdView& osd);

// Draws the overlay into 32-bit pixels in `layout` that hold the window's
// pixels from (x0, y0) on, `width` x `height` of them, `pitch` bytes a row.
void draw_overlay(const Overlay& overlay, uint8_t* pixels, int pitch, int x0, int y0, int width,
                  int height, const PixelLayout& layout);

}  // namespace korva
