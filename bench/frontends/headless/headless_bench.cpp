// Frames per second of a headless run of the show: without output, with
// checksum lines, and with every frame recorded as a PNG file.
//
// Short mode for CI: korva_bench --benchmark_min_time=0.05 (bench_main.cpp)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "frontends/headless/headless.h"
#include "player/settings.h"
#include "steered.h"

namespace {

void run_frames(benchmark::State& state, korva::Settings options) {
    const uint64_t frames = static_cast<uint64_t>(state.range(0));
    options.headless = true;
    options.frames = frames;
    std::FILE* sink = std::fopen("/dev/null", "wb");
    if (sink == nullptr) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    for (auto _ : state) {
        if (korva::run_headless(options, sink) != 0) {
            state.SkipWithError("the run failed");
            break;
        }
    }
    std::fclose(sink);
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(frames) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

void BM_HeadlessNoOutput(benchmark::State& state) {
    run_frames(state, {});
}

void BM_HeadlessChecksums(benchmark::State& state) {
    korva::Settings options;
    options.checksums = true;
    run_frames(state, options);
}

void BM_HeadlessRecord(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("korva-bench-" + std::to_string(getpid()));
    korva::Settings options;
    options.record_dir = dir.string();
    options.overwrite = true;  // every iteration records into the same directory
    run_frames(state, options);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// The real show steered from the keyboard: 23 balls, spin changes and zoom
// keys in the main loop, which takes up most of the run.
korva::Settings steered() {
    korva::Settings options;
    options.typed = korva::bench::steered_keys();
    return options;
}

void BM_SteeredShowNoOutput(benchmark::State& state) {
    run_frames(state, steered());
}

void BM_SteeredShowChecksums(benchmark::State& state) {
    korva::Settings options = steered();
    options.checksums = true;
    run_frames(state, options);
}

// The whole introduction and the start of the endless main loop.
BENCHMARK(BM_HeadlessNoOutput)->Arg(3000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HeadlessChecksums)->Arg(3000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HeadlessRecord)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();
// 20,000 frames: the introduction and about four minutes of the main loop.
BENCHMARK(BM_SteeredShowNoOutput)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SteeredShowChecksums)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
