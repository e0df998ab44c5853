// The window's picture at scale 3 (960 x 720) in the ball phase: what
// update_picture costs a frame, drawing into memory the way the window
// draws into its surface (changed rows only, streamed stores). Its
// instruction count a frame is one of bench/callgrind-figures' figures.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "player/picture.h"
#include "steered.h"

namespace korva::bench {
namespace {

constexpr uint64_t kFrom = 3000;  // 23 balls spinning, the logo, stars, scroller
constexpr uint64_t kFrames = 300;
constexpr int kWidth = 960;
constexpr int kHeight = 720;

struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};

// Frames 1.. of `frames` drawn after frame 0; returns the pixels drawn.
// Not inlined: bench/callgrind-figures counts the instructions run in it.
[[gnu::noinline]] double draw_pass(PictureScaler& scaler,
                                   const std::vector<std::vector<uint8_t>>& frames,
                                   const std::vector<std::vector<uint8_t>>& dacs, uint8_t* surface,
                                   int pitch, std::vector<RowSpan>& spans) {
    double drawn = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        spans.clear();
        update_picture(scaler, frames[i].data(), dacs[i].data(), surface, pitch, spans);
        for (const RowSpan& span : spans) drawn += double(span.width) * span.count;
    }
    return drawn;
}

void BM_PictureScale3BallPhase(benchmark::State& state) {
    const SteeredShow start = steered_show_at(kFrom);
    // The frames first, so that only the picture is measured.
    std::vector<std::vector<uint8_t>> frames, dacs;
    SteeredShow s = copy_of(start);
    for (uint64_t i = 0; i < kFrames && step_steered(s); ++i) {
        const FrameView f = current_frame(*s.show);
        frames.emplace_back(f.visible, f.visible + kPictureWidth * kPictureHeight);
        dacs.emplace_back(f.dac, f.dac + 768);
    }
    const int pitch = kWidth * 4;
    std::unique_ptr<uint8_t, FreeDeleter> surface(
        static_cast<uint8_t*>(std::aligned_alloc(64, std::size_t{pitch} * kHeight)));
    PictureScaler scaler;
    configure_scaler(scaler, kWidth, kHeight, PixelLayout{});
    scaler.stream_output = true;
    std::vector<RowSpan> spans;
    // The first frame draws everything; the rest what changed.
    update_picture(scaler, frames[0].data(), dacs[0].data(), surface.get(), pitch, spans);
    double drawn = 0;
    for (auto _ : state) {
        drawn += draw_pass(scaler, frames, dacs, surface.get(), pitch, spans);
        // The next pass starts from the first frame again, all of it changed
        // against the last: that one frame is drawn outside the count.
        state.PauseTiming();
        spans.clear();
        update_picture(scaler, frames[0].data(), dacs[0].data(), surface.get(), pitch, spans);
        state.ResumeTiming();
    }
    const double per_pass = static_cast<double>(frames.size() - 1);
    state.counters["time_a_frame"] =
        benchmark::Counter(per_pass * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["pixels_a_frame"] = drawn / (per_pass * static_cast<double>(state.iterations()));
}

BENCHMARK(BM_PictureScale3BallPhase)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korva::bench
