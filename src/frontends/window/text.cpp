/*
 * Opens the font faces, then renders and measures lines of text with them, keeping rendered lines
 * as sprites in the TextRenderer. Rendering and measuring both go through one helper that sets a
 * shared face to the wanted size and style first. Each sprite carries the generation it was last
 * asked for in, which trim_text compares and then advances, so it belongs after a frame's sprites
 * have been drawn.
 */
#include "frontends/window/text.h"

#include <filesystem>
#include <system_error>

namespace korva {

namespace {

// The face stays as set here only until the next call, so callers use it at once. Null when no
// font is open, which callers turn into no sprite or a fallback measure.
TTF_Font* face(TextRenderer& t, int size, bool bold) {
    const bool own_bold = bold && t.bold != nullptr;
    TTF_Font* f = own_bold ? t.bold : t.regular;
    if (f == nullptr) return nullptr;
    int& set_size = own_bold ? t.bold_size : t.regular_size;
    int& set_style = own_bold ? t.bold_style : t.regular_style;
    if (set_size != size) {
        TTF_SetFontSize(f, size);
        set_size = size;
    }
    // Without a bold face of its own, the regular one is emboldened.
    const int style = bold && !own_bold ? TTF_STYLE_BOLD : TTF_STYLE_NORMAL;
    if (set_style != style) {
        TTF_SetFontStyle(f, style);
        set_style = style;
    }
    return f;
}

}  // namespace

bool open_text(TextRenderer& t, std::string& error) {
    std::error_code ec;
    for (const char* path : kFontPaths) {
        // The error_code overload makes an unreadable path count as absent instead of throwing.
        if (std::filesystem::is_regular_file(path, ec)) {
            t.regular_path = path;
            break;
        }
    }
    if (t.regular_path.empty()) {
        error = "DejaVu Sans is not installed (fonts-dejavu-core)";
        return false;
    }
    if (TTF_Init() != 0) {
        error = std::string("SDL_ttf: ") + TTF_GetError();
        return false;
    }
    // Set before the font is opened, so that close_text also shuts SDL_ttf down when opening
    // fails.
    t.ttf_started = true;
    // Sizes are set for each text; this one is only to open it.
    t.regular = TTF_OpenFont(t.regular_path.c_str(), 16);
    if (t.regular == nullptr) {
        error = "cannot open " + t.regular_path + ": " + TTF_GetError();
        close_text(t);
        return false;
    }
    const std::filesystem::path bold =
        std::filesystem::path(t.regular_path).replace_filename("DejaVuSans-Bold.ttf");
    if (std::filesystem::is_regular_file(bold, ec)) {
        t.bold_path = bold.string();
        // A failure here leaves null and is not an error: face() then emboldens the regular face.
        t.bold = TTF_OpenFont(t.bold_path.c_str(), 16);
    }
    for (TTF_Font* f : {t.regular, t.bold}) {
        if (f != nullptr) TTF_SetFontHinting(f, TTF_HINTING_LIGHT);
    }
    return true;
}

void close_text(TextRenderer& t) {
    for (auto& [key, sprite] : t.sprites) SDL_FreeSurface(sprite.surface);
    t.sprites.clear();
    // Fonts must be closed before TTF_Quit, which frees the library they belong to.
    if (t.bold) TTF_CloseFont(t.bold);
    if (t.regular) TTF_CloseFont(t.regular);
    t.bold = t.regular = nullptr;
    if (t.ttf_started) TTF_Quit();
    t.ttf_started = false;
}

bool text_ready(const TextRenderer& t) {
    return t.regular != nullptr;
}

const TextSprite* render_text(TextRenderer& t, std::string_view line, int size, bool bold,
                              TextColour colour) {
    if (line.empty() || size <= 0) return nullptr;
    auto key = std::make_tuple(std::string(line), size, bold, colour);
    if (auto it = t.sprites.find(key); it != t.sprites.end()) {
        it->second.used = t.generation;
        return &it->second;
    }
    TTF_Font* f = face(t, size, bold);
    if (f == nullptr) return nullptr;
    // A string_view need not end in a null character, which SDL_ttf's C strings require.
    const std::string z(line);
    SDL_Surface* rendered =
        TTF_RenderUTF8_Blended(f, z.c_str(), {colour.r, colour.g, colour.b, 255});
    if (rendered == nullptr) return nullptr;
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(rendered);
    if (argb == nullptr) return nullptr;
    // The entry is made only once both surfaces succeeded, so a failed line is tried again at the
    // next request. Map nodes do not move, so pointers handed out earlier survive this insertion.
    TextSprite& s = t.sprites[std::move(key)];
    s.id = t.next_id++;
    s.surface = argb;
    s.w = argb->w;
    s.h = argb->h;
    s.used = t.generation;
    return &s;
}

int text_width(TextRenderer& t, std::string_view line, int size, bool bold) {
    TTF_Font* f = face(t, size, bold);
    if (f == nullptr || line.empty()) return 0;
    int w = 0, h = 0;
    const std::string z(line);
    if (TTF_SizeUTF8(f, z.c_str(), &w, &h) != 0) return 0;
    return w;
}

int line_skip(TextRenderer& t, int size) {
    TTF_Font* f = face(t, size, false);
    // Without a font the size itself stands in for the line height.
    return f == nullptr ? size : TTF_FontLineSkip(f);
}

void trim_text(TextRenderer& t) {
    for (auto it = t.sprites.begin(); it != t.sprites.end();) {
        // A sprite used in generation 5 survives the trim that ends 5; if not asked for in 6, the
        // next trim finds 5 < 6 and frees it.
        if (it->second.used < t.generation) {
            SDL_FreeSurface(it->second.surface);
            it = t.sprites.erase(it);
        } else {
            ++it;
        }
    }
    ++t.generation;
}

}  // namespace korva
