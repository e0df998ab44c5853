#include "frontends/window/view.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontends/window/placement.h"
#include "frontends/window/quiet_stderr.h"
#include "player/overlay.h"

namespace korva {

namespace {

constexpr int kMinWindowWidth = 160;
constexpr int kMinWindowHeight = 120;

PixelLayout layout_of(const SDL_PixelFormat* f) {
    PixelLayout layout;
    layout.red_shift = f->Rshift;
    layout.green_shift = f->Gshift;
    layout.blue_shift = f->Bshift;
    layout.alpha_mask = f->Amask;
    return layout;
}

bool direct_format(const SDL_PixelFormat* f) {
    return f->BytesPerPixel == 4 && f->Rloss == 0 && f->Gloss == 0 && f->Bloss == 0;
}

// Full screen as a window manager would make it: the window, without
// borders, over the whole display it is on.
void cover_display(View& v, bool on) {
    if (on) {
        SDL_GetWindowPosition(v.window, &v.windowed.x, &v.windowed.y);
        SDL_GetWindowSize(v.window, &v.windowed.w, &v.windowed.h);
        SDL_Rect bounds{0, 0, v.windowed.w, v.windowed.h};
        const int display = SDL_GetWindowDisplayIndex(v.window);
        SDL_GetDisplayBounds(display < 0 ? 0 : display, &bounds);
        SDL_SetWindowBordered(v.window, SDL_FALSE);
        SDL_SetWindowPosition(v.window, bounds.x, bounds.y);
        SDL_SetWindowSize(v.window, bounds.w, bounds.h);
    } else if (v.windowed.w > 0) {
        SDL_SetWindowBordered(v.window, SDL_TRUE);
        SDL_SetWindowSize(v.window, v.windowed.w, v.windowed.h);
        SDL_SetWindowPosition(v.window, v.windowed.x, v.windowed.y);
    }
}

// The window surface, with the picture placed on it and the scaler set up
// for it whenever the surface or the placement changed since the last
// call. Null when there is no surface to draw on.
SDL_Surface* fit_surface(View& v) {
    SDL_Surface* s = SDL_GetWindowSurface(v.window);
    if (s == nullptr) return nullptr;
    if (s == v.surface && s->w == v.surface_w && s->h == v.surface_h &&
        v.placed_integer == v.integer_scale && (v.staging != nullptr || direct_format(s->format))) {
        return s;
    }
    v.surface = s;
    v.surface_w = s->w;
    v.surface_h = s->h;
    v.placed_integer = v.integer_scale;
    v.rect = v.integer_scale ? fit_whole_pixels(s->w, s->h) : fit_picture(s->w, s->h);
    if (v.staging) SDL_FreeSurface(v.staging);
    v.staging = nullptr;
    PixelLayout layout = layout_of(s->format);
    if (!direct_format(s->format)) {
        v.staging =
            SDL_CreateRGBSurfaceWithFormat(0, v.rect.w, v.rect.h, 32, SDL_PIXELFORMAT_ARGB8888);
        if (v.staging == nullptr) return nullptr;
        layout = PixelLayout{};
    }
    configure_scaler(v.scaler, v.rect.w, v.rect.h, layout);
    // Another process reads the window surface after each frame, so the
    // picture is written past the cache into it; a staging surface is read
    // back at once by the conversion, and stays in the cache.
    v.scaler.stream_output = v.staging == nullptr;
    v.redraw = true;
    return s;
}

// Black around the picture: the bars a window of another shape leaves.
void fill_bars(SDL_Surface* s, const PictureRect& r) {
    const Uint32 black = SDL_MapRGB(s->format, 0, 0, 0);
    const SDL_Rect bars[] = {{0, 0, s->w, r.y},
                             {0, r.y + r.h, s->w, s->h - r.y - r.h},
                             {0, r.y, r.x, r.h},
                             {r.x + r.w, r.y, s->w - r.x - r.w, r.h}};
    for (const SDL_Rect& bar : bars) {
        if (bar.w > 0 && bar.h > 0) SDL_FillRect(s, &bar, black);
    }
}

// The usable area of every display, the primary first.
std::vector<DesktopRect> usable_displays() {
    std::vector<DesktopRect> out;
    const int n = SDL_GetNumVideoDisplays();
    for (int i = 0; i < n; ++i) {
        SDL_Rect r{};
        if (SDL_GetDisplayUsableBounds(i, &r) != 0 && SDL_GetDisplayBounds(i, &r) != 0) continue;
        if (r.w > 0 && r.h > 0) out.push_back({r.x, r.y, r.w, r.h});
    }
    return out;
}

}  // namespace

bool open_view(View& v, const Settings& options, const char* title, std::string& error) {
    // Without this, SDL draws the window surface through OpenGL, which
    // without a graphics processor costs a whole core.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // The program's own handlers end the run on SIGINT and SIGTERM; SDL's
    // would turn them into a window close.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    prepare_x11_errors();
    {
        QuietStderr quiet;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = SDL_GetError();
            return false;
        }
    }
    // SDL falls back to drivers that draw into memory when there is no
    // window system; those only count when asked for by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (driver != nullptr &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
        (asked == nullptr || *asked == '\0')) {
        error = "no window system found";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    SDL_Rect usable{0, 0, kUnitWidth, kUnitHeight};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
    const uint32_t fits = default_scale(usable.w, usable.h, kMaxScale);
    uint32_t scale = options.scale.value_or(fits);
    if (scale > fits) {
        std::fprintf(stderr,
                     "%s: --scale %u (%u x %u) is larger than the desktop (%d x %d); "
                     "using --scale %u\n",
                     kProgramName, scale, kUnitWidth * scale, kUnitHeight * scale, usable.w,
                     usable.h, fits);
        scale = fits;
    }
    // The size the window was last left at, unless a scale is asked for; its
    // place, kept on the desktop as it is now.
    WindowSize size{static_cast<int>(kUnitWidth * scale), static_cast<int>(kUnitHeight * scale)};
    if (!options.scale && options.window_size) size = *options.window_size;
    const WindowPlacement place = restore_placement(
        size, options.window_position, usable_displays(), kMinWindowWidth, kMinWindowHeight);
    v.fullscreen = options.fullscreen;
    v.integer_scale = options.integer_scale;
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
    if (v.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    v.window = SDL_CreateWindow(title, place.centred ? SDL_WINDOWPOS_CENTERED : place.rect.x,
                                place.centred ? SDL_WINDOWPOS_CENTERED : place.rect.y, place.rect.w,
                                place.rect.h, flags);
    if (v.window == nullptr) {
        error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    SDL_SetWindowMinimumSize(v.window, kMinWindowWidth, kMinWindowHeight);
    watch_x11_window(v.x11, v.window);
    if (v.fullscreen && !v.x11.window_manager) {
        SDL_SetWindowFullscreen(v.window, 0);
        cover_display(v, true);
    }
    SDL_ShowWindow(v.window);
    SDL_StartTextInput();
    // The surface, its shared memory with the window system and the
    // scaler's rows are made now, with the window, rather than in the
    // first frame shown.
    fit_surface(v);
    return true;
}

bool close_view(View& v) {
    if (v.staging) SDL_FreeSurface(v.staging);
    v.staging = nullptr;
    // Closing a connection that broke ends the process in Xlib, and closing
    // one that still has errors to report about a window destroyed from
    // outside may too (SDL puts Xlib's fatal handler back first): the
    // window and the connections are left to the process's end.
    if (v.x11.display_lost || v.x11.destroyed) return false;
    if (v.window) SDL_DestroyWindow(v.window);
    v.window = nullptr;
    v.surface = nullptr;
    unwatch_x11_window(v.x11);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

bool view_usable(const View& v) {
    return v.window != nullptr && !v.x11.destroyed && !v.x11.display_lost;
}

void present(View& v, const uint8_t* visible, const uint8_t* dac, bool help) {
    if (!view_usable(v)) return;
    SDL_Surface* const s = fit_surface(v);
    if (s == nullptr) return;
    // The panel darkens what lies under it, so the picture under it is
    // drawn afresh before each time it is drawn, and once more when it goes.
    if (help != v.help_shown) v.redraw = true;
    v.help_shown = help;
    if (v.redraw) {
        // The picture itself is drawn in whole below.
        fill_bars(s, v.rect);
        v.scaler.tracker.valid = false;
    }
    if (help) v.scaler.tracker.valid = false;

    v.spans.clear();
    bool drawn = false;
    if (v.staging) {
        drawn = update_picture(v.scaler, visible, dac, static_cast<uint8_t*>(v.staging->pixels),
                               v.staging->pitch, v.spans);
        if (help) {
            draw_help_panel(static_cast<uint8_t*>(v.staging->pixels), v.staging->pitch, v.rect.w,
                            v.rect.h, v.scaler.layout);
        }
        if (drawn) {
            SDL_Rect to{v.rect.x, v.rect.y, v.rect.w, v.rect.h};
            SDL_BlitSurface(v.staging, nullptr, s, &to);
        }
    } else {
        if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
        uint8_t* origin = static_cast<uint8_t*>(s->pixels) +
                          static_cast<std::ptrdiff_t>(v.rect.y) * s->pitch + v.rect.x * 4;
        drawn = update_picture(v.scaler, visible, dac, origin, s->pitch, v.spans);
        if (help) draw_help_panel(origin, s->pitch, v.rect.w, v.rect.h, v.scaler.layout);
        if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    }

    if (v.redraw || v.repush || help) {
        SDL_UpdateWindowSurface(v.window);
    } else if (drawn) {
        // Spans on the same or the next rows go as one rectangle around them:
        // each rectangle is a request to the window system, and a few
        // larger ones cost it less than many thin ones.
        v.rects.clear();
        for (const RowSpan& span : v.spans) {
            const SDL_Rect r{v.rect.x + span.x, v.rect.y + span.first, span.width, span.count};
            if (!v.rects.empty() && r.y <= v.rects.back().y + v.rects.back().h) {
                SDL_Rect& last = v.rects.back();
                const int right = std::max(last.x + last.w, r.x + r.w);
                const int bottom = std::max(last.y + last.h, r.y + r.h);
                last.x = std::min(last.x, r.x);
                last.w = right - last.x;
                last.h = bottom - last.y;
            } else {
                v.rects.push_back(r);
            }
        }
        SDL_UpdateWindowSurfaceRects(v.window, v.rects.data(), static_cast<int>(v.rects.size()));
    }
    v.redraw = v.repush = false;
}

void toggle_fullscreen(View& v) {
    if (!view_usable(v)) return;
    v.fullscreen = !v.fullscreen;
    if (v.x11.window_manager) {
        SDL_SetWindowFullscreen(v.window, v.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    } else {
        cover_display(v, v.fullscreen);
    }
    v.redraw = true;
}

void toggle_integer_scale(View& v) {
    v.integer_scale = !v.integer_scale;
    v.redraw = true;
}

void set_title(View& v, const std::string& title) {
    if (!view_usable(v)) return;
    SDL_SetWindowTitle(v.window, title.c_str());
}

}  // namespace korva
