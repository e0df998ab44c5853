#include "frontends/window/view.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontends/window/gl_presenter.h"
#include "frontends/window/placement.h"
#include "frontends/window/quiet_stderr.h"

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
    CpuPicture& c = v.cpu;
    SDL_Surface* s = SDL_GetWindowSurface(v.window);
    if (s == nullptr) return nullptr;
    if (s == c.surface && s->w == c.surface_w && s->h == c.surface_h &&
        v.placed_integer == v.integer_scale && (c.staging != nullptr || direct_format(s->format))) {
        return s;
    }
    c.surface = s;
    c.surface_w = s->w;
    c.surface_h = s->h;
    v.placed_integer = v.integer_scale;
    v.rect = v.integer_scale ? fit_whole_pixels(s->w, s->h) : fit_picture(s->w, s->h);
    if (c.staging) SDL_FreeSurface(c.staging);
    c.staging = nullptr;
    PixelLayout layout = layout_of(s->format);
    if (!direct_format(s->format)) {
        c.staging =
            SDL_CreateRGBSurfaceWithFormat(0, v.rect.w, v.rect.h, 32, SDL_PIXELFORMAT_ARGB8888);
        if (c.staging == nullptr) return nullptr;
        layout = PixelLayout{};
    }
    configure_scaler(c.scaler, v.rect.w, v.rect.h, layout);
    // Another process reads the window surface after each frame, so the
    // picture is written past the cache into it; a staging surface is read
    // back at once by the conversion, and stays in the cache.
    c.scaler.stream_output = c.staging == nullptr;
    c.overlay_areas.clear();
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

// The window for the presenter asked for: OpenGL first unless --renderer
// cpu, given up for the processor when auto finds OpenGL drawn in software,
// or when it cannot start (with one line on stderr that says why). A window
// given up was never shown, and had no title, so that nothing looking for
// the program's window by its name finds it.
SDL_Window* create_window(View& v, const Settings& options, const WindowPlacement& placed,
                          Uint32 flags) {
    const char* title = "";
    const int x = placed.centred ? SDL_WINDOWPOS_CENTERED : placed.rect.x;
    const int y = placed.centred ? SDL_WINDOWPOS_CENTERED : placed.rect.y;
    const int w = placed.rect.w, h = placed.rect.h;
    if (options.renderer == Renderer::kCpu) {
        return SDL_CreateWindow(title, x, y, w, h, flags);
    }
    prepare_gl_window();
    std::string why;
    SDL_Window* window = nullptr;
    {
        QuietStderr quiet;
        begin_x11_trap();
        window = SDL_CreateWindow(title, x, y, w, h, flags | SDL_WINDOW_OPENGL);
        if (window == nullptr) {
            why = SDL_GetError();
        } else {
            v.gl = open_gl_picture(window, why);
        }
        if (end_x11_trap(window) && v.gl != nullptr) {
            close_gl_picture(v.gl);
            v.gl = nullptr;
            why = "the X server refused its requests";
        }
    }
    if (v.gl != nullptr && options.renderer == Renderer::kAuto && gl_is_software(*v.gl)) {
        close_gl_picture(v.gl);
        v.gl = nullptr;
        why.clear();
    } else if (v.gl == nullptr) {
        std::fprintf(stderr, "%s: OpenGL could not start (%s); the processor draws the picture\n",
                     kProgramName, why.c_str());
    }
    if (v.gl != nullptr) return window;
    // What the server still has to say about OpenGL's window is no fault.
    begin_x11_trap();
    if (window != nullptr) SDL_DestroyWindow(window);
    window = SDL_CreateWindow(title, x, y, w, h, flags);
    end_x11_trap(window);
    return window;
}

// The display's refresh period as its mode says, 0 when it does not.
int64_t mode_refresh_ns(SDL_Window* window) {
    const int display = SDL_GetWindowDisplayIndex(window);
    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) != 0 ||
        mode.refresh_rate <= 0) {
        return 0;
    }
    return 1'000'000'000 / mode.refresh_rate;
}

PictureRect place(const View& v, int w, int h) {
    return v.integer_scale ? fit_whole_pixels(w, h) : fit_picture(w, h);
}

uint64_t present_cpu(View& v, const uint8_t* visible, const uint8_t* dac,
                     const ShownOverlay& shown) {
    CpuPicture& c = v.cpu;
    SDL_Surface* const s = fit_surface(v);
    if (s == nullptr) return 0;
    const Overlay overlay =
        compose_overlay(v.text, v.rect, shown.help, shown.osd, shown.bar ? &*shown.bar : nullptr);
    // The panel darkens what lies under it, so the picture under it is
    // drawn afresh before each time it is drawn, and once more when it goes.
    if (overlay.help != c.help_shown) v.redraw = true;
    c.help_shown = overlay.help;
    if (v.redraw) {
        // The picture itself is drawn in whole below.
        fill_bars(s, v.rect);
        c.scaler.tracker.valid = false;
    }
    if (overlay.help) c.scaler.tracker.valid = false;
    // Under what the last present drew over the picture, and what this one
    // will, the picture is drawn afresh.
    for (const std::vector<SDL_Rect>* areas :
         {static_cast<const std::vector<SDL_Rect>*>(&c.overlay_areas), &overlay.areas}) {
        for (const SDL_Rect& a : *areas) {
            redraw_area(c.scaler, a.x - v.rect.x, a.y - v.rect.y, a.w, a.h);
        }
    }
    c.overlay_areas = overlay.areas;

    c.spans.clear();
    bool drawn = false;
    if (c.staging) {
        auto* pixels = static_cast<uint8_t*>(c.staging->pixels);
        drawn = update_picture(c.scaler, visible, dac, pixels, c.staging->pitch, c.spans);
        draw_overlay(overlay, pixels, c.staging->pitch, v.rect.x, v.rect.y, v.rect.w, v.rect.h,
                     c.scaler.layout);
        if (drawn) {
            SDL_Rect to{v.rect.x, v.rect.y, v.rect.w, v.rect.h};
            SDL_BlitSurface(c.staging, nullptr, s, &to);
        }
    } else {
        if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
        uint8_t* origin = static_cast<uint8_t*>(s->pixels) +
                          static_cast<std::ptrdiff_t>(v.rect.y) * s->pitch + v.rect.x * 4;
        drawn = update_picture(c.scaler, visible, dac, origin, s->pitch, c.spans);
        draw_overlay(overlay, origin, s->pitch, v.rect.x, v.rect.y, v.rect.w, v.rect.h,
                     c.scaler.layout);
        if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    }

    uint64_t bytes = 0;
    if (v.redraw || v.repush || overlay.help) {
        SDL_UpdateWindowSurface(v.window);
        bytes = static_cast<uint64_t>(s->w) * s->h * 4;
    } else if (drawn) {
        // Spans on the same or the next rows go as one rectangle around them:
        // each rectangle is a request to the window system, and a few
        // larger ones cost it less than many thin ones.
        c.rects.clear();
        for (const RowSpan& span : c.spans) {
            const SDL_Rect r{v.rect.x + span.x, v.rect.y + span.first, span.width, span.count};
            if (!c.rects.empty() && r.y <= c.rects.back().y + c.rects.back().h) {
                SDL_Rect& last = c.rects.back();
                const int right = std::max(last.x + last.w, r.x + r.w);
                const int bottom = std::max(last.y + last.h, r.y + r.h);
                last.x = std::min(last.x, r.x);
                last.w = right - last.x;
                last.h = bottom - last.y;
            } else {
                c.rects.push_back(r);
            }
        }
        SDL_UpdateWindowSurfaceRects(v.window, c.rects.data(), static_cast<int>(c.rects.size()));
        for (const SDL_Rect& r : c.rects) bytes += static_cast<uint64_t>(r.w) * r.h * 4;
    }
    v.redraw = v.repush = false;
    return bytes;
}

uint64_t present_gl(View& v, const uint8_t* visible, const uint8_t* dac,
                    const ShownOverlay& shown) {
    int w = 0, h = 0;
    gl_drawable_size(*v.gl, w, h);
    v.rect = place(v, w, h);
    const Overlay overlay =
        compose_overlay(v.text, v.rect, shown.help, shown.osd, shown.bar ? &*shown.bar : nullptr);
    v.redraw = v.repush = false;
    return gl_present(*v.gl, visible, dac, v.rect, v.look, overlay, v.vsync);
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
    const WindowPlacement placed = restore_placement(
        size, options.window_position, usable_displays(), kMinWindowWidth, kMinWindowHeight);
    v.fullscreen = options.fullscreen;
    v.integer_scale = options.integer_scale;
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
    if (v.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    v.window = create_window(v, options, placed, flags);
    if (v.window == nullptr) {
        error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    SDL_SetWindowTitle(v.window, title);
    SDL_SetWindowMinimumSize(v.window, kMinWindowWidth, kMinWindowHeight);
    watch_x11_window(v.x11, v.window);
    if (v.fullscreen && !v.x11.window_manager) {
        SDL_SetWindowFullscreen(v.window, 0);
        cover_display(v, true);
    }
    if (v.gl != nullptr) {
        // Swaps follow the refresh where the display says what it is (the
        // window loop checks that they really do).
        v.refresh_ns = mode_refresh_ns(v.window);
        v.vsync = v.refresh_ns > 0 && gl_set_vsync(*v.gl, true);
        if (!v.vsync) gl_set_vsync(*v.gl, false);
    }
    std::string why;
    if (!open_text(v.text, why)) {
        std::fprintf(stderr,
                     "%s: no help panel and no on-screen display: %s; the title bar shows the "
                     "frame and the captures\n",
                     kProgramName, why.c_str());
    }
    v.look = options.look;
    if (v.look == Look::kCrt && v.gl == nullptr) {
        std::fprintf(stderr,
                     "%s: the CRT look needs the OpenGL presenter (--renderer gl); the "
                     "picture stays sharp\n",
                     kProgramName);
        v.look = Look::kSharp;
    }
    SDL_ShowWindow(v.window);
    SDL_StartTextInput();
    // The surface, its shared memory with the window system and the
    // scaler's rows are made now, with the window, rather than in the
    // first frame shown.
    if (v.gl == nullptr) fit_surface(v);
    return true;
}

bool close_view(View& v) {
    if (v.cpu.staging) SDL_FreeSurface(v.cpu.staging);
    v.cpu.staging = nullptr;
    close_text(v.text);  // needs no display
    // Closing a connection that broke ends the process in Xlib, and closing
    // one that still has errors to report about a window destroyed from
    // outside may too (SDL puts Xlib's fatal handler back first): the
    // window and the connections are left to the process's end.
    if (v.x11.display_lost || v.x11.destroyed) return false;
    close_gl_picture(v.gl);
    v.gl = nullptr;
    if (v.window) SDL_DestroyWindow(v.window);
    v.window = nullptr;
    v.cpu.surface = nullptr;
    unwatch_x11_window(v.x11);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

bool view_usable(const View& v) {
    return v.window != nullptr && !v.x11.destroyed && !v.x11.display_lost;
}

std::string renderer_line(const View& v) {
    return v.gl != nullptr ? "renderer gl (" + gl_renderer_name(*v.gl) + ")" : "renderer cpu";
}

uint64_t present(View& v, const uint8_t* visible, const uint8_t* dac, const ShownOverlay& shown) {
    if (!view_usable(v)) return 0;
    const uint64_t bytes =
        v.gl != nullptr ? present_gl(v, visible, dac, shown) : present_cpu(v, visible, dac, shown);
    trim_text(v.text);
    return bytes;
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

bool set_look(View& v, Look look) {
    if (look == Look::kCrt && v.gl == nullptr) return false;
    v.look = look;
    return true;
}

void set_title(View& v, const std::string& title) {
    if (!view_usable(v)) return;
    SDL_SetWindowTitle(v.window, title.c_str());
}

}  // namespace korva
