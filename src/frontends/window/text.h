// Text at the display's own resolution, for the help panel and the
// on-screen display: DejaVu Sans through SDL_ttf (FreeType), rendered into
// 32-bit sprites whose alpha is the glyphs' coverage. A sprite is kept while
// it is drawn and dropped once a frame goes by without it, so that the text
// of a fading message or an open panel is rendered once.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace korva {

struct TextColour {
    uint8_t r = 255, g = 255, b = 255;
    friend auto operator<=>(const TextColour&, const TextColour&) = default;
};

struct TextSprite {
    uint64_t id = 0;                 // new for every rendering (presenters key their copies by it)
    SDL_Surface* surface = nullptr;  // ARGB8888, not premultiplied
    int w = 0, h = 0;
    uint64_t used = 0;  // the generation it was last asked for in
};

struct TextRenderer {
    std::string regular_path, bold_path;
    TTF_Font* regular = nullptr;
    TTF_Font* bold = nullptr;
    // The size and style each face is set to (setting them again empties
    // the face's cache of glyphs, so it is done only when they change).
    int regular_size = 0, bold_size = 0;
    int regular_style = -1, bold_style = -1;
    bool ttf_started = false;
    std::map<std::tuple<std::string, int, bool, TextColour>, TextSprite> sprites;
    // Text sizes found to fit a block of text into an area, by the area's
    // width and height (the help panel's, found once for each size).
    std::map<std::pair<int, int>, int> fitted_sizes;
    uint64_t next_id = 1;
    uint64_t generation = 1;
};

// Where DejaVu Sans is looked for: Debian's place first, then those of
// other systems. The bold face is looked for beside the regular one.
inline constexpr const char* kFontPaths[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",    // Debian, Ubuntu
    "/usr/share/fonts/TTF/DejaVuSans.ttf",                // Arch
    "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans.ttf",  // Fedora
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",             // older Fedora, Gentoo
    "/usr/share/fonts/truetype/DejaVuSans.ttf",           // openSUSE
    "/usr/local/share/fonts/dejavu/DejaVuSans.ttf",       // FreeBSD
};

// Starts SDL_ttf and opens the font. On failure returns false with a
// one-line reason (the window then shows its text in the title only).
bool open_text(TextRenderer& text, std::string& error);
void close_text(TextRenderer& text);
bool text_ready(const TextRenderer& text);

// `line` in `colour` at `size` pixels (the height of the font's em), in
// the bold face for headings. Null for empty text or when it cannot be
// rendered. Valid until trim_text drops it.
const TextSprite* render_text(TextRenderer& text, std::string_view line, int size, bool bold,
                              TextColour colour);
// How wide `line` is at `size`, in pixels.
int text_width(TextRenderer& text, std::string_view line, int size, bool bold);
// From one line's top to the next one's.
int line_skip(TextRenderer& text, int size);

// Drops the sprites that were not asked for since the last call.
void trim_text(TextRenderer& text);

}  // namespace korva
