// What bytes waiting for room in the keyboard buffer cost: 20,000 frames of
// the timeline (as the headless runner and the window play them) with a
// 10 MB line of keys waiting, against the same frames with one byte
// typed, in interleaved turns. Bar: the waiting line costs at most half as
// much again (it costs what enters, 15 bytes a frame at most, never what
// waits).
#include <benchmark/benchmark.h>

#include <string>

#include "interleaved.h"
#include "player/timeline.h"

namespace {

constexpr uint64_t kFrames = 20'000;
constexpr double kMaxRatio = 1.5;

double play_seconds(std::size_t line_bytes) {
    korva::TimelineSettings settings;
    settings.scripted = {{1, std::string(line_bytes, 'a')}};
    settings.sound = false;
    korva::Timeline t = korva::make_timeline(std::move(settings));
    const double start = korva::bench::wall_seconds();
    while (korva::timeline_frame(t) < kFrames) korva::play_frame(t);
    const double seconds = korva::bench::wall_seconds() - start;
    // The line must still wait at the end.
    if (line_bytes > kFrames && t.feed.place.entry == t.feed.place.next) return -1;
    return seconds;
}

void BM_TenMegabytesWaitingAgainstOneByte(benchmark::State& state) {
    std::vector<double> ratios;
    double waiting = 0;
    double one = 0;
    for (auto _ : state) {
        one = play_seconds(1);
        waiting = play_seconds(std::size_t{10} << 20);
        if (waiting < 0) {
            state.SkipWithError("the line no longer waits");
            return;
        }
        ratios.push_back(waiting / one);
    }
    const double ratio = korva::bench::median(ratios);
    state.counters["ratio"] = ratio;
    state.counters["waiting_s"] = waiting;
    state.counters["one_byte_s"] = one;
    if (ratio > kMaxRatio) state.SkipWithError("bytes waiting cost more than what enters");
}

BENCHMARK(BM_TenMegabytesWaitingAgainstOneByte)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
