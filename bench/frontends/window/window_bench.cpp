// The window at scale 3 (960 x 720) in the ball phase: the CPU time the
// program's own per-frame work takes (step the show, show the frame, take
// the window's events), against a floor of this file's own: a bare SDL2
// window that shows the same frames the plain way, converting the 320 x 200
// palette frame and letting SDL stretch it to the window. Both run paced at
// the display's 70.086 frames a second, in turns, in this process; the
// median of the per-turn ratios is reported (the bar: at most 0.5). The
// seek bar's cost is the same window with it shown, against without.
//
// Needs an X display: $DISPLAY, or a private Xvfb started here. Without
// either the benchmark is left out and says so.
#include "window_bench.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "frontends/window/view.h"
#include "interleaved.h"
#include "player/chapters.h"
#include "player/pacing.h"
#include "player/seek_bar.h"
#include "steered.h"

namespace korva::bench {
namespace {

constexpr uint64_t kFrom = 3000;   // 23 balls spinning, the logo, stars, scroller
constexpr uint64_t kFrames = 105;  // 1.5 seconds a turn
constexpr int kScale = 3;

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs `frames` paced frames of the show from `start`; `show_frame` puts
// each on screen. Returns the process CPU seconds spent, or -1.
template <typename Show>
double paced_cpu(const SteeredShow& start, Show show_frame) {
    SteeredShow s = copy_of(start);
    Pacer pacer;
    const double cpu0 = cpu_seconds();
    for (uint64_t i = 0; i < kFrames; ++i) {
        const Step step = step_frame(*s.show);
        if (step.kind == StepKind::kExit) return -1;
        const PaceStep pace = pace_frame(pacer, step.frame, now_ns());
        const int64_t wait = pace.wake_at - now_ns();
        if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
        const FrameView f = current_frame(*s.show);
        show_frame(f);
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
        feed_keys(s.keys, *s.show, step.frame);
    }
    return cpu_seconds() - cpu0;
}

// The program's window, as the player opens it; with `bar`, the seek bar
// over every frame as while the pointer moves on it: the take so far and
// the frame on screen move each frame, the pointer's label stays.
double program_turn(const SteeredShow& start, std::string& error, bool bar = false) {
    View view;
    Settings options;
    options.scale = kScale;
    options.mute = true;
    options.renderer = Renderer::kCpu;  // the bar is the processor's picture
    bool opened = false;
    for (int attempt = 0; attempt < 20 && !opened; ++attempt) {
        opened = open_view(view, options, "korva bench", error);
        if (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!opened) return -1;
    const std::vector<Chapter> chapters = find_chapters();
    const double cpu = paced_cpu(start, [&](const FrameView& f) {
        ShownOverlay overlay;
        if (bar) {
            SeekBar b;
            b.reached = b.frame = f.number;
            b.end = std::max(f.number, chapters.back().frame + kSeekBarLead);
            b.marks = chapters;
            const SeekBarGeometry g = seek_bar_geometry(view.rect);
            overlay.bar = SeekBarShown{b, true, g.track.x + g.track.w / 3};
        }
        present(view, f.visible, f.dac, overlay);
    });
    close_view(view);
    return cpu;
}

// The floor: the frame into an 8-bit surface with the DAC as its palette,
// converted to the window's format, stretched to the window by SDL, and the
// whole window shown.
double floor_turn(const SteeredShow& start, std::string& error) {
    // The X display only (never SDL's drawing into memory), and a few tries:
    // a busy X server can refuse a connection now and then.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    // The window surface in shared memory, as the program's own: left to
    // itself, SDL first opens an OpenGL test window each time it makes the
    // surface, several milliseconds a frame over the first turn, and then
    // keeps the program's setting for the rest of the process.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    bool opened = false;
    for (int attempt = 0; attempt < 20 && !opened; ++attempt) {
        opened = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        if (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!opened) {
        error = SDL_GetError();
        return -1;
    }
    SDL_Window* window = SDL_CreateWindow("korva bench floor", SDL_WINDOWPOS_CENTERED,
                                          SDL_WINDOWPOS_CENTERED, 320 * kScale, 240 * kScale, 0);
    SDL_Surface* indexed = SDL_CreateRGBSurfaceWithFormat(0, 320, 200, 8, SDL_PIXELFORMAT_INDEX8);
    SDL_Surface* screen = window ? SDL_GetWindowSurface(window) : nullptr;
    SDL_Surface* converted =
        screen ? SDL_CreateRGBSurfaceWithFormat(0, 320, 200, 32, screen->format->format) : nullptr;
    double cpu = -1;
    if (window && indexed && screen && converted) {
        cpu = paced_cpu(start, [&](const FrameView& f) {
            SDL_Color colours[256];
            for (int i = 0; i < 256; ++i) {
                colours[i] = {dac_to_8bit(f.dac[i * 3]), dac_to_8bit(f.dac[i * 3 + 1]),
                              dac_to_8bit(f.dac[i * 3 + 2]), 255};
            }
            SDL_SetPaletteColors(indexed->format->palette, colours, 0, 256);
            for (int r = 0; r < 200; ++r) {
                std::memcpy(static_cast<uint8_t*>(indexed->pixels) + r * indexed->pitch,
                            f.visible + r * 320, 320);
            }
            SDL_BlitSurface(indexed, nullptr, converted, nullptr);
            SDL_Surface* s = SDL_GetWindowSurface(window);
            SDL_BlitScaled(converted, nullptr, s, nullptr);
            SDL_UpdateWindowSurface(window);
        });
    }
    if (cpu < 0 && error.empty()) error = SDL_GetError();
    if (converted) SDL_FreeSurface(converted);
    if (indexed) SDL_FreeSurface(indexed);
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return cpu;
}

void BM_WindowScale3BallPhase(benchmark::State& state) {
    const SteeredShow start = steered_show_at(kFrom);
    std::vector<double> program_ms, floor_ms, ratio;
    for (auto _ : state) {
        std::string error;
        const double f = floor_turn(start, error);
        const double p = f > 0 ? program_turn(start, error) : -1;
        if (f <= 0 || p < 0) {
            error = "could not open a window: " + error;
            state.SkipWithError(error.c_str());
            return;
        }
        floor_ms.push_back(f * 1e3 / kFrames);
        program_ms.push_back(p * 1e3 / kFrames);
        ratio.push_back(p / f);
    }
    state.counters["program_cpu_ms_a_frame"] = median(program_ms);
    state.counters["floor_cpu_ms_a_frame"] = median(floor_ms);
    state.counters["window_cpu_ratio"] = median(ratio);  // the bar: 0.5
}

// What the seek bar costs the processor's window while it shows: the
// window with the bar over every frame against the window without it, in
// turns.
void BM_WindowSeekBarScale3BallPhase(benchmark::State& state) {
    const SteeredShow start = steered_show_at(kFrom);
    std::vector<double> bar_ms, plain_ms, ratio;
    for (auto _ : state) {
        std::string error;
        const double plain = program_turn(start, error);
        const double bar = plain > 0 ? program_turn(start, error, true) : -1;
        if (plain <= 0 || bar < 0) {
            error = "could not open a window: " + error;
            state.SkipWithError(error.c_str());
            return;
        }
        plain_ms.push_back(plain * 1e3 / kFrames);
        bar_ms.push_back(bar * 1e3 / kFrames);
        ratio.push_back(bar / plain);
    }
    state.counters["bar_cpu_ms_a_frame"] = median(bar_ms);
    state.counters["plain_cpu_ms_a_frame"] = median(plain_ms);
    state.counters["seek_bar_cpu_ratio"] = median(ratio);
}

}  // namespace

void register_window_benchmarks() {
    BENCHMARK(BM_WindowScale3BallPhase)->Iterations(3)->Unit(benchmark::kMillisecond);
    BENCHMARK(BM_WindowSeekBarScale3BallPhase)->Iterations(3)->Unit(benchmark::kMillisecond);
}

}  // namespace korva::bench
