// The window and its picture, drawn by one of two presenters:
//  - OpenGL (gl_presenter.h): only the changed rows of the frame's indices
//    and its palette are sent, the look-up and the scaling done in shaders;
//    swaps follow the display's refresh where it has one (vsync).
//  - the processor: the frame scaled by our own scaler (player/picture.h)
//    straight into the window surface, and only the rows that changed sent
//    to the screen. Without a graphics processor this costs a fraction of
//    what a software OpenGL renderer does, so `auto` takes it there.
// Both show the same pixels in the sharp look, with the help panel and the
// on-screen display over them in text at the display's own resolution.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frontends/window/overlay_layer.h"
#include "frontends/window/text.h"
#include "frontends/window/x11.h"
#include "player/layout.h"
#include "player/osd.h"
#include "player/picture.h"
#include "player/settings.h"

namespace korva {

struct GlPicture;

// The processor's picture: the window surface and the scaler drawing into it.
struct CpuPicture {
    SDL_Surface* surface = nullptr;
    int surface_w = 0, surface_h = 0;
    SDL_Surface* staging = nullptr;  // when the window surface is not 32-bit
    PictureScaler scaler;
    std::vector<RowSpan> spans;
    std::vector<SDL_Rect> rects;
    bool help_shown = false;              // the help panel is on the surface
    std::vector<SDL_Rect> overlay_areas;  // what the last present drew over the picture
};

// What lies over the picture.
struct ShownOverlay {
    bool help = false;
    OsdView osd;
    std::optional<SeekBarShown> bar = {};  // the seek bar, while it shows
};

struct View {
    SDL_Window* window = nullptr;
    X11Window x11;  // the window's faults and window manager, on X11
    bool fullscreen = false;
    SDL_Rect windowed{};          // where the window was before full screen made by hand
    bool integer_scale = false;   // whole-factor pixels (fit_whole_pixels)
    bool placed_integer = false;  // how `rect` was placed
    bool redraw = true;           // draw the whole picture and bars on the next present
    bool repush = false;          // show the window surface again (it was exposed)
    PictureRect rect;             // where the picture is, in the window's pixels
    GlPicture* gl = nullptr;      // the OpenGL presenter; null: the processor's
    bool vsync = false;           // swaps wait for the display's refresh
    int64_t refresh_ns = 0;       // the display's refresh period as its mode says (0: unknown)
    Look look = Look::kSharp;
    CpuPicture cpu;
    TextRenderer text;  // without a font, no help panel and no on-screen display
};

// Initialises SDL's video and opens the window, sized from the options (or
// as it was last left, or the largest whole scale that fits the desktop; a
// larger --scale is brought down to that, with a note on stderr), where it
// was last left if that is known, kept on the desktop, with the presenter
// that --renderer asks for: auto takes OpenGL unless its driver draws in
// software; if OpenGL cannot start, one line on stderr says why and the
// processor draws. Without a font one line says so too. On failure returns
// false with a one-line reason. `view` must stay where it is until
// close_view.
bool open_view(View& view, const Settings& options, const char* title, std::string& error);
// Closes the window. Returns false when SDL must be left running to the
// process's end (the window or its display went away from outside).
bool close_view(View& view);

// Whether the window can still be drawn in: not destroyed from outside,
// its display not gone.
bool view_usable(const View& view);

// "renderer gl (DRIVER)" or "renderer cpu".
std::string renderer_line(const View& view);

// Shows a frame (320 x 200 palette indices and the 768-byte DAC) with the
// overlay over it. Returns the bytes sent to the display for it.
uint64_t present(View& view, const uint8_t* visible, const uint8_t* dac,
                 const ShownOverlay& overlay = {});

// Full screen on or off. Without a window manager to do it, the window
// itself is made to cover the screen.
void toggle_fullscreen(View& view);
void toggle_integer_scale(View& view);
// The CRT look or the sharp one; false (and no change) where the presenter
// cannot draw the CRT look.
bool set_look(View& view, Look look);
void set_title(View& view, const std::string& title);

}  // namespace korva
