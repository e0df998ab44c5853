// Seeking in the player's timeline after 30 minutes of the steered show:
// how long a seek takes wherever it lands, and how much memory the
// snapshots of those 30 minutes hold (measured from the allocator, not
// estimated). Bars: every seek at most 150 ms, the snapshots at most 64 MB.
//
// The 30 minutes are played once (a few seconds) and shared by both
// benchmarks.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "player/timeline.h"

namespace {

using Clock = std::chrono::steady_clock;

// 30 minutes of frames at 70.086 a second.
constexpr uint64_t kThirtyMinutes = 30ull * 60 * 1'000'000'000 / korva::kRetracePeriodNs + 1;
constexpr double kMaxSeekMs = 150.0;
constexpr double kMaxSnapshotMb = 64.0;

struct Played {
    korva::Timeline timeline;
    double heap_mb = 0;  // what the timeline holds: snapshots, the show, the key log
    double play_seconds = 0;
};

// The steered show, as the window plays it (with sound), for 30 minutes.
Played& thirty_minutes() {
    static const std::unique_ptr<Played> played = [] {
        auto p = std::make_unique<Played>();
        const std::size_t heap_before = mallinfo2().uordblks;
        korva::TimelineSettings settings;
        settings.scripted = {{1700, "*9"}, {1900, "++++"}, {2600, "44"}, {4000, "--"},
                             {6000, "3"},  {9000, "++"},   {12000, "7"}, {15000, "---"}};
        const auto start = Clock::now();
        p->timeline = korva::make_timeline(std::move(settings));
        while (korva::timeline_frame(p->timeline) < kThirtyMinutes) {
            korva::play_frame(p->timeline);
        }
        p->play_seconds = std::chrono::duration<double>(Clock::now() - start).count();
        p->heap_mb = static_cast<double>(mallinfo2().uordblks - heap_before) / (1024.0 * 1024.0);
        return p;
    }();
    return *played;
}

// The worst landings: just before each snapshot (the most frames to play
// from the one before it), from a frame far away, at every depth; and F7's
// ten seconds back from all over the 30 minutes.
std::vector<std::pair<uint64_t, uint64_t>> seeks(const korva::Timeline& t) {
    std::vector<std::pair<uint64_t, uint64_t>> from_to;
    const auto& snaps = t.snapshots;
    for (std::size_t i = 1; i < snaps.size(); i += 7) {
        const uint64_t worst = snaps[i].frame - 1;
        from_to.emplace_back(kThirtyMinutes, worst);
        from_to.emplace_back(1, worst);
    }
    constexpr uint64_t kSpread = 9973;
    for (uint64_t at = kThirtyMinutes; at > korva::kSeekFrames + kSpread; at -= kSpread) {
        from_to.emplace_back(at, at - korva::kSeekFrames);
    }
    return from_to;
}

// One iteration is every seek of the list, each from its own starting
// frame (reached untimed).
void BM_SeekWithinThirtyMinutes(benchmark::State& state) {
    korva::Timeline& t = thirty_minutes().timeline;
    const auto cases = seeks(t);
    double worst_ms = 0;
    double total_ms = 0;
    for (auto _ : state) {
        double seconds = 0;
        for (const auto& [from, to] : cases) {
            korva::seek_to(t, from);
            const auto start = Clock::now();
            const uint64_t landed = korva::seek_to(t, to);
            const double s = std::chrono::duration<double>(Clock::now() - start).count();
            seconds += s;
            worst_ms = std::max(worst_ms, s * 1000.0);
            if (landed != to) state.SkipWithError("a seek landed on another frame");
        }
        state.SetIterationTime(seconds);
        total_ms += seconds * 1000.0;
    }
    state.counters["seeks"] = static_cast<double>(cases.size());
    state.counters["worst_ms"] = worst_ms;
    state.counters["mean_ms"] =
        total_ms / static_cast<double>(cases.size() * static_cast<std::size_t>(state.iterations()));
    state.counters["snapshot_interval"] = static_cast<double>(t.interval);
    if (worst_ms > kMaxSeekMs) state.SkipWithError("a seek took more than 150 ms");
}

void BM_SnapshotMemoryOfThirtyMinutes(benchmark::State& state) {
    const Played& p = thirty_minutes();
    for (auto _ : state) benchmark::DoNotOptimize(p.timeline.snapshots.size());
    state.counters["frames"] = static_cast<double>(kThirtyMinutes);
    state.counters["snapshots"] = static_cast<double>(p.timeline.snapshots.size());
    state.counters["heap_MB"] = p.heap_mb;
    state.counters["play_fps"] = static_cast<double>(kThirtyMinutes) / p.play_seconds;
    if (p.heap_mb > kMaxSnapshotMb) state.SkipWithError("the snapshots hold more than 64 MB");
}

BENCHMARK(BM_SnapshotMemoryOfThirtyMinutes)->Iterations(1);
BENCHMARK(BM_SeekWithinThirtyMinutes)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
