// The window and its picture: the frame scaled by our own scaler straight
// into the window surface (whole-factor enlarged pixels with even linear
// steps between them), and only the rows that changed sent to the screen.
// Drawing the window surface ourselves costs a fraction of what a software
// OpenGL renderer does, and no less than a graphics processor's path for a
// picture this small, so it is the one path everywhere.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

#include "frontends/cli/options.h"
#include "frontends/layout.h"
#include "frontends/picture.h"

namespace korva {

struct View {
    SDL_Window* window = nullptr;
    bool fullscreen = false;
    bool integer_scale = false;   // whole-factor pixels (fit_whole_pixels)
    bool placed_integer = false;  // how `rect` was placed
    bool redraw = true;           // draw the whole picture and bars on the next present
    bool repush = false;          // show the window surface again (it was exposed)
    bool help_shown = false;      // the help panel is on the surface
    PictureRect rect;
    SDL_Surface* surface = nullptr;
    int surface_w = 0, surface_h = 0;
    SDL_Surface* staging = nullptr;  // when the window surface is not 32-bit
    PictureScaler scaler;
    std::vector<RowSpan> spans;
    std::vector<SDL_Rect> rects;
};

// Initialises SDL's video and opens the window, sized from the options (or
// the largest whole scale that fits the desktop). On failure returns false
// with a one-line reason.
bool open_view(View& view, const Options& options, const char* title, std::string& error);
void close_view(View& view);

// Shows a frame (320 x 200 palette indices and the 768-byte DAC), with the
// help panel over it when `help` is set.
void present(View& view, const uint8_t* visible, const uint8_t* dac, bool help = false);

void toggle_fullscreen(View& view);
void toggle_integer_scale(View& view);
void set_title(View& view, const std::string& title);

}  // namespace korva
