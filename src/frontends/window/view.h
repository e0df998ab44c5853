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

#include "frontends/window/x11.h"
#include "player/layout.h"
#include "player/picture.h"
#include "player/settings.h"

namespace korva {

struct View {
    SDL_Window* window = nullptr;
    X11Window x11;  // the window's faults and window manager, on X11
    bool fullscreen = false;
    SDL_Rect windowed{};          // where the window was before full screen made by hand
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
// as it was last left, or the largest whole scale that fits the desktop; a
// larger --scale is brought down to that, with a note on stderr), where it
// was last left if that is known, kept on the desktop. On failure returns false
// with a one-line reason. `view` must stay where it is until close_view.
bool open_view(View& view, const Settings& options, const char* title, std::string& error);
// Closes the window. Returns false when SDL must be left running to the
// process's end (the window or its display went away from outside).
bool close_view(View& view);

// Whether the window can still be drawn in: not destroyed from outside,
// its display not gone.
bool view_usable(const View& view);

// Shows a frame (320 x 200 palette indices and the 768-byte DAC), with the
// help panel over it when `help` is set.
void present(View& view, const uint8_t* visible, const uint8_t* dac, bool help = false);

// Full screen on or off. Without a window manager to do it, the window
// itself is made to cover the screen.
void toggle_fullscreen(View& view);
void toggle_integer_scale(View& view);
void set_title(View& view, const std::string& title);

}  // namespace korva
