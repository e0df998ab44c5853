#include "frontends/window.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <unistd.h>
#define KORVA_HAVE_POSIX_FDS 1
#endif

#include "app/show.h"
#include "frontends/frame_outputs.h"
#include "frontends/picture.h"
#include "frontends/window_rules.h"

namespace korva {

namespace {

constexpr const char* kWindowTitle = "KORVA DEMO V0.1";
constexpr int kMinWindowWidth = 160;
constexpr int kMinWindowHeight = 120;

// Sound queue: at most 35 ms waiting plus the device's own 512-sample
// buffer (10.7 ms) keeps the delay under 50 ms; an empty queue is primed
// with 15 ms of silence so that frame-to-frame jitter does not starve it.
constexpr uint16_t kDeviceBufferSamples = 512;
constexpr uint32_t kMaxQueuedSamples = kSampleRate * 35 / 1000;
constexpr uint32_t kPrimeSamples = kSampleRate * 15 / 1000;

int64_t wall_now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void sleep_until_wall(int64_t deadline) {
    const int64_t now = wall_now();
    if (deadline <= now) return;
    std::this_thread::sleep_for(std::chrono::nanoseconds(deadline - now));
}

#if KORVA_HAVE_POSIX_FDS
// Window-system and sound libraries report what they cannot find at length
// on stderr; the program says it in one line instead.
struct QuietStderr {
    int saved = -1;
    QuietStderr() {
        std::fflush(stderr);
        saved = dup(STDERR_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        if (saved >= 0 && null >= 0) dup2(null, STDERR_FILENO);
        if (null >= 0) close(null);
    }
    ~QuietStderr() {
        if (saved >= 0) {
            dup2(saved, STDERR_FILENO);
            close(saved);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;
};
#else
struct QuietStderr {};
#endif

// ---- picture ---------------------------------------------------------

struct View {
    SDL_Window* window = nullptr;
    bool fullscreen = false;
    bool redraw = true;   // draw the whole picture and bars on the next present
    bool repush = false;  // show the window surface again (it was exposed)
    PictureRect rect;

    // With a graphics processor: 320 x 200 texture, enlarged by whole
    // factors with nearest neighbour into a target texture, which is then
    // drawn at the final size with linear filtering.
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* frame_texture = nullptr;
    SDL_Texture* scaled_texture = nullptr;
    int output_w = 0, output_h = 0;
    int scaled_w = 0, scaled_h = 0;
    FrameTracker tracker;
    std::array<uint32_t, 256> lut{};
    std::vector<uint32_t> argb;

    // Without one: the window surface, drawn by our own scaler.
    SDL_Surface* surface = nullptr;
    int surface_w = 0, surface_h = 0;
    SDL_Surface* staging = nullptr;  // when the window surface is not 32-bit
    PictureScaler scaler;
    std::vector<RowSpan> spans;
    std::vector<SDL_Rect> rects;
};

// Whether to draw through SDL's accelerated renderer. On X11 a renderer is
// always available, but without a graphics processor it is software
// OpenGL, which costs far more than drawing the window surface ourselves
// (and loads a large library just to find that out). The X server tells:
// direct rendering (DRI2, DRI3) or the NVIDIA driver's GLX mean hardware.
// A driver named in SDL_RENDER_DRIVER is always honoured.
bool want_gpu_renderer(SDL_Window* window) {
    if (const char* forced = std::getenv("SDL_RENDER_DRIVER"); forced != nullptr && *forced) {
        return true;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr) return false;
    if (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0) return false;
    if (std::strcmp(driver, "x11") != 0) return true;
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    // SDL has the X library loaded already; borrow its function.
    void* xlib = SDL_LoadObject("libX11.so.6");
    if (xlib == nullptr) return false;
    using QueryExtension = int (*)(::Display*, const char*, int*, int*, int*);
    auto query = reinterpret_cast<QueryExtension>(SDL_LoadFunction(xlib, "XQueryExtension"));
    bool hardware = false;
    if (query != nullptr) {
        for (const char* name : {"DRI3", "DRI2", "NV-GLX"}) {
            int opcode = 0, event = 0, error = 0;
            if (query(info.info.x11.display, name, &opcode, &event, &error)) hardware = true;
        }
    }
    SDL_UnloadObject(xlib);
    return hardware;
#else
    (void)window;
    return false;
#endif
}

void destroy_textures(View& d) {
    if (d.scaled_texture) SDL_DestroyTexture(d.scaled_texture);
    if (d.frame_texture) SDL_DestroyTexture(d.frame_texture);
    d.scaled_texture = d.frame_texture = nullptr;
    d.scaled_w = d.scaled_h = 0;
}

bool create_renderer(View& d) {
    d.renderer = SDL_CreateRenderer(d.window, -1, SDL_RENDERER_ACCELERATED);
    if (d.renderer == nullptr) return false;
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(d.renderer, &info) != 0 || !(info.flags & SDL_RENDERER_ACCELERATED)) {
        SDL_DestroyRenderer(d.renderer);
        d.renderer = nullptr;
        return false;
    }
    d.frame_texture = SDL_CreateTexture(d.renderer, SDL_PIXELFORMAT_ARGB8888,
                                        SDL_TEXTUREACCESS_STREAMING, kPictureWidth, kPictureHeight);
    if (d.frame_texture == nullptr) {
        SDL_DestroyRenderer(d.renderer);
        d.renderer = nullptr;
        return false;
    }
    SDL_SetTextureScaleMode(d.frame_texture, SDL_ScaleModeNearest);
    d.argb.assign(std::size_t{kPictureWidth} * kPictureHeight, 0);
    return true;
}

void present_with_renderer(View& d, const Pc& pc) {
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(d.renderer, &ow, &oh);
    if (ow != d.output_w || oh != d.output_h) {
        d.output_w = ow;
        d.output_h = oh;
        d.rect = fit_picture(ow, oh);
        const int sw = kPictureWidth * std::max(1, d.rect.w / kPictureWidth);
        const int sh = kPictureHeight * std::max(1, d.rect.h / kPictureHeight);
        if (sw != d.scaled_w || sh != d.scaled_h) {
            if (d.scaled_texture) SDL_DestroyTexture(d.scaled_texture);
            d.scaled_texture = SDL_CreateTexture(d.renderer, SDL_PIXELFORMAT_ARGB8888,
                                                 SDL_TEXTUREACCESS_TARGET, sw, sh);
            if (d.scaled_texture) SDL_SetTextureScaleMode(d.scaled_texture, SDL_ScaleModeLinear);
            d.scaled_w = sw;
            d.scaled_h = sh;
        }
        d.redraw = true;
    }
    if (d.redraw) d.tracker.valid = false;
    const bool changed = track_frame(d.tracker, pc.vram.data(), pc.dac.data());
    if (!changed && !d.repush) return;
    if (changed) {
        if (d.tracker.dac_changed) build_palette_lut(d.lut, pc.dac.data(), PixelLayout{});
        int first = kPictureHeight, last = -1;
        for (int r = 0; r < kPictureHeight; ++r) {
            if (!d.tracker.dirty[static_cast<std::size_t>(r)]) continue;
            first = std::min(first, r);
            last = r;
            const uint8_t* src = pc.vram.data() + r * kPictureWidth;
            uint32_t* out = d.argb.data() + r * kPictureWidth;
            for (int x = 0; x < kPictureWidth; ++x) out[x] = d.lut[src[x]];
        }
        const SDL_Rect rows{0, first, kPictureWidth, last - first + 1};
        SDL_UpdateTexture(d.frame_texture, &rows, d.argb.data() + first * kPictureWidth,
                          kPictureWidth * 4);
    }
    const SDL_Rect dst{d.rect.x, d.rect.y, d.rect.w, d.rect.h};
    SDL_Texture* shown = d.frame_texture;
    if (d.scaled_texture && SDL_SetRenderTarget(d.renderer, d.scaled_texture) == 0) {
        SDL_RenderCopy(d.renderer, d.frame_texture, nullptr, nullptr);
        SDL_SetRenderTarget(d.renderer, nullptr);
        shown = d.scaled_texture;
    }
    SDL_SetRenderDrawColor(d.renderer, 0, 0, 0, 255);
    SDL_RenderClear(d.renderer);
    SDL_RenderCopy(d.renderer, shown, nullptr, &dst);
    SDL_RenderPresent(d.renderer);
    d.redraw = d.repush = false;
}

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

// The surface path: the picture is scaled by our own code straight into the
// window surface (full-quality linear steps between whole-factor enlarged
// pixels), and only the rows that changed are sent to the screen.
void present_with_surface(View& d, const Pc& pc) {
    SDL_Surface* s = SDL_GetWindowSurface(d.window);
    if (s == nullptr) return;
    if (s != d.surface || s->w != d.surface_w || s->h != d.surface_h) {
        d.surface = s;
        d.surface_w = s->w;
        d.surface_h = s->h;
        d.rect = fit_picture(s->w, s->h);
        if (d.staging) SDL_FreeSurface(d.staging);
        d.staging = nullptr;
        PixelLayout layout = layout_of(s->format);
        if (!direct_format(s->format)) {
            d.staging =
                SDL_CreateRGBSurfaceWithFormat(0, d.rect.w, d.rect.h, 32, SDL_PIXELFORMAT_ARGB8888);
            if (d.staging == nullptr) return;
            layout = PixelLayout{};
        }
        configure_scaler(d.scaler, d.rect.w, d.rect.h, layout);
        d.redraw = true;
    }
    if (d.redraw) {
        SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
        d.scaler.tracker.valid = false;
    }

    d.spans.clear();
    bool drawn = false;
    if (d.staging) {
        drawn = update_picture(d.scaler, pc.vram.data(), pc.dac.data(),
                               static_cast<uint8_t*>(d.staging->pixels), d.staging->pitch, d.spans);
        if (drawn) {
            SDL_Rect to{d.rect.x, d.rect.y, d.rect.w, d.rect.h};
            SDL_BlitSurface(d.staging, nullptr, s, &to);
        }
    } else {
        if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
        uint8_t* origin = static_cast<uint8_t*>(s->pixels) +
                          static_cast<std::ptrdiff_t>(d.rect.y) * s->pitch + d.rect.x * 4;
        drawn = update_picture(d.scaler, pc.vram.data(), pc.dac.data(), origin, s->pitch, d.spans);
        if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    }

    if (d.redraw || d.repush) {
        SDL_UpdateWindowSurface(d.window);
    } else if (drawn) {
        d.rects.clear();
        for (const RowSpan& span : d.spans) {
            d.rects.push_back({d.rect.x, d.rect.y + span.first, d.rect.w, span.count});
        }
        SDL_UpdateWindowSurfaceRects(d.window, d.rects.data(), static_cast<int>(d.rects.size()));
    }
    d.redraw = d.repush = false;
}

void present(View& d, const Pc& pc) {
    if (d.renderer) {
        present_with_renderer(d, pc);
    } else {
        present_with_surface(d, pc);
    }
}

void toggle_fullscreen(View& d) {
    d.fullscreen = !d.fullscreen;
    SDL_SetWindowFullscreen(d.window, d.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    d.redraw = true;
}

bool open_display(View& d, const Options& options, std::string& error) {
    // Without this, SDL draws the window surface through OpenGL, which
    // without a graphics processor costs a whole core.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    {
        QuietStderr quiet;
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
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
        SDL_Quit();
        return false;
    }
    uint32_t scale = 1;
    if (options.scale) {
        scale = *options.scale;
    } else {
        SDL_Rect usable{0, 0, kUnitWidth, kUnitHeight};
        if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
        scale = default_scale(usable.w, usable.h, kMaxScale);
    }
    d.fullscreen = options.fullscreen;
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
    if (d.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    d.window = SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                static_cast<int>(kUnitWidth * scale),
                                static_cast<int>(kUnitHeight * scale), flags);
    if (d.window == nullptr) {
        error = SDL_GetError();
        SDL_Quit();
        return false;
    }
    SDL_SetWindowMinimumSize(d.window, kMinWindowWidth, kMinWindowHeight);
    if (want_gpu_renderer(d.window)) create_renderer(d);
    SDL_ShowWindow(d.window);
    SDL_StartTextInput();
    return true;
}

void close_display(View& d) {
    destroy_textures(d);
    if (d.renderer) SDL_DestroyRenderer(d.renderer);
    d.renderer = nullptr;
    if (d.staging) SDL_FreeSurface(d.staging);
    d.staging = nullptr;
    if (d.window) SDL_DestroyWindow(d.window);
    d.window = nullptr;
}

// ---- sound -----------------------------------------------------------

SDL_AudioDeviceID open_sound() {
    SDL_AudioDeviceID device = 0;
    std::string why;
    {
        QuietStderr quiet;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            why = SDL_GetError();
        } else {
            SDL_AudioSpec want{};
            want.freq = static_cast<int>(kSampleRate);
            want.format = AUDIO_S16SYS;
            want.channels = 1;
            want.samples = kDeviceBufferSamples;
            SDL_AudioSpec have{};
            device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
            if (device == 0) why = SDL_GetError();
        }
    }
    if (device == 0) {
        std::fprintf(stderr, "%s: no sound device (%s); playing without sound\n", kProgramName,
                     why.c_str());
        return 0;
    }
    SDL_PauseAudioDevice(device, 0);
    return device;
}

void queue_sound(SDL_AudioDeviceID device, const int16_t* samples, std::size_t count) {
    uint32_t queued = SDL_GetQueuedAudioSize(device) / 2;
    if (queued == 0) {
        const int16_t silence[kPrimeSamples] = {};
        SDL_QueueAudio(device, silence, sizeof silence);
        queued = kPrimeSamples;
    }
    if (queued >= kMaxQueuedSamples) return;  // the device runs slow: let it catch up
    count = std::min<std::size_t>(count, kMaxQueuedSamples - queued);
    if (count != 0) SDL_QueueAudio(device, samples, static_cast<Uint32>(count * 2));
}

// ---- keyboard and window events --------------------------------------

struct Keyboard {
    uint8_t keypad_text = 0;      // a keypad character already entered from its key press
    bool escape_pending = false;  // the window was closed: ESC still to enter
};

void handle_events(View& d, Keyboard& k, Pc& pc) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT:
                k.escape_pending = true;
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) k.escape_pending = true;
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) d.redraw = true;
                if (e.window.event == SDL_WINDOWEVENT_EXPOSED) d.repush = true;
                break;
            case SDL_RENDER_TARGETS_RESET:
            case SDL_RENDER_DEVICE_RESET:
                d.redraw = true;
                break;
            case SDL_KEYDOWN: {
                const SDL_Scancode sc = e.key.keysym.scancode;
                const uint16_t mod = e.key.keysym.mod;
                k.keypad_text = 0;
                const bool enter = sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER;
                if (sc == SDL_SCANCODE_F11 || (enter && (mod & KMOD_ALT))) {
                    if (!e.key.repeat) toggle_fullscreen(d);
                    break;
                }
                const KeyBytes bytes = key_down_bytes(sc, mod);
                enter_key_bytes(pc, bytes);
                if (keypad_character(sc) != 0) k.keypad_text = bytes.bytes[0];
                break;
            }
            case SDL_TEXTINPUT: {
                const char* text = e.text.text;
                const uint8_t suppressed = k.keypad_text;
                k.keypad_text = 0;
                if (suppressed != 0 && static_cast<uint8_t>(text[0]) == suppressed &&
                    text[1] == '\0') {
                    break;  // the keypad key already entered it
                }
                for (const char* p = text; *p; ++p) {
                    const auto c = static_cast<uint8_t>(*p);
                    if (c >= 0x20 && c < 0x7F) type_key(pc, c);
                }
                break;
            }
            default:
                break;
        }
    }
}

}  // namespace

int run_window(const Options& options) {
    View display;
    std::string error;
    if (!open_display(display, options, error)) {
        std::fprintf(stderr,
                     "%s: no display available (%s); to record the frames without one, use "
                     "--headless --record DIR\n",
                     kProgramName, error.c_str());
        return kExitFailure;
    }
    FrameOutputs outputs;
    if (!open_frame_outputs(outputs, options, stdout, !options.mute, error)) {
        close_display(display);
        SDL_Quit();
        std::fprintf(stderr, "%s: %s\n", kProgramName, error.c_str());
        return kExitFailure;
    }

    auto show = std::make_unique<Show>(options.memory_kib);
    Keyboard keyboard;
    Pacer pacer;
    // The sound device is opened once the first frame is on screen: it can
    // take a while, and the show makes no sound that early.
    SDL_AudioDeviceID audio = 0;
    bool sound_opened = options.mute;
    show->pc.record_speaker = outputs.want_samples;
    show->pc.on_frame = [&](Pc& pc, uint64_t frame) {
        produce_frame_outputs(outputs, pc, frame);
        if (audio != 0 && outputs.sample_count != 0) {
            queue_sound(audio, outputs.samples.data(), outputs.sample_count);
        }
        const PaceStep step = pace_frame(pacer, frame, wall_now());
        if (step.restarted && audio != 0) SDL_ClearQueuedAudio(audio);
        sleep_until_wall(step.wake_at);
        if (step.present) present(display, pc);
        if (!sound_opened) {
            audio = open_sound();
            sound_opened = true;
        }
        handle_events(display, keyboard, pc);
        type_frame_keys(outputs, pc, frame);
        if (keyboard.escape_pending && type_key(pc, 0x1B)) keyboard.escape_pending = false;
        if (stop_reached(outputs, frame)) throw ProgramExit{0};
    };

    const int status = run_until_exit(*show);
    // The switch back to text mode: the window goes before the console's
    // bytes are printed.
    if (audio != 0) SDL_CloseAudioDevice(audio);
    close_display(display);
    SDL_Quit();
    return finish_frame_outputs(outputs, show->pc, status);
}

}  // namespace korva
