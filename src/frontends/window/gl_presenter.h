// The picture through OpenGL (3.3 core, or OpenGL ES 3.0 where that is what
// there is), its functions through libepoxy. Of each frame only what changed
// is sent: the rows of the 320 x 200 palette indices that differ from the
// last frame, and the 768 bytes of the DAC when they differ; the palette
// look-up and the scaling happen in shaders at the display's own
// resolution. The sharp look computes every output pixel exactly as the
// processor's scaler does (player/picture.h: the same taps, the same
// integer blends), so both presenters show the same pixels. The CRT look
// draws scanlines that follow the 200 source rows, an aperture-grille mask
// and a glow, from the frame decoded into a small texture.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

#include "frontends/window/overlay_layer.h"
#include "player/layout.h"
#include "player/settings.h"

namespace korva {

struct GlPicture;  // the context, its programs and textures

// Sets what the window's OpenGL context is asked for; before the window
// (made with SDL_WINDOW_OPENGL) is created.
void prepare_gl_window();

// Creates the context on `window`, its programs and textures. On failure
// returns null with a one-line reason.
GlPicture* open_gl_picture(SDL_Window* window, std::string& error);
void close_gl_picture(GlPicture* gl);

// The driver's name for the renderer ("AMD Radeon RX 6600 (...)", "llvmpipe (...)").
const std::string& gl_renderer_name(const GlPicture& gl);
// Whether the driver draws in software (Mesa's llvmpipe, softpipe, swrast).
bool gl_is_software(const GlPicture& gl);

// Swaps wait for the display's refresh, or not. Returns whether the driver
// took the setting.
bool gl_set_vsync(GlPicture& gl, bool on);

// The size of what is drawn on, in pixels (more than the window's size on a
// display that scales).
void gl_drawable_size(const GlPicture& gl, int& w, int& h);

// Draws the frame (320 x 200 palette indices and the 768-byte DAC) in
// `look` into `picture`, black around it, the overlay over it, and swaps.
// `finish`: waits until the swap is done (for timing refreshes). Returns
// the bytes sent to the display for it.
uint64_t gl_present(GlPicture& gl, const uint8_t* visible, const uint8_t* dac,
                    const PictureRect& picture, Look look, const Overlay& overlay, bool finish);

}  // namespace korva
