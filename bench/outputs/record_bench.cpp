// What --record costs a frame on top of the bare run: 300 frames of the
// steered show's ball phase, bare and recorded in turns, each recorded turn
// into a new directory (as a new recording is).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "interleaved.h"
#include "outputs/frame_outputs.h"
#include "steered.h"

namespace korva::bench {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kFrom = 3000;
constexpr uint64_t kFrames = 300;

void BM_RecordCostPerFrame(benchmark::State& state) {
    const SteeredShow start = steered_show_at(kFrom);
    // A new directory every turn, all removed at the end: removing files
    // between turns would leave the file system busy with them.
    const fs::path dirs =
        fs::temp_directory_path() / ("korva-bench-record-" + std::to_string(getpid()));
    int turn = 0;
    std::vector<double> bare_us, record_us, extra_us;
    for (auto _ : state) {
        SteeredShow bare = copy_of(start);
        double t0 = wall_seconds();
        for (uint64_t i = 0; i < kFrames; ++i) step_steered(bare);
        const double bare_s = wall_seconds() - t0;

        Settings options;
        options.record_dir = (dirs / std::to_string(++turn)).string();
        SteeredShow recorded = copy_of(start);
        FrameOutputs outputs;
        std::string error;
        if (!open_frame_outputs(outputs, options, nullptr, false, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        t0 = wall_seconds();
        bool ok = true;
        for (uint64_t i = 0; i < kFrames && ok; ++i) {
            const Step step = step_frame(*recorded.show);
            ok = write_frame_outputs(outputs, current_frame(*recorded.show), {}, error);
            feed_keys(recorded.keys, *recorded.show, step.frame);
        }
        if (ok) ok = finish_frame_outputs(outputs, {}, RunEnd{}, {}) == 0;
        const double record_s = wall_seconds() - t0;
        if (!ok) {
            state.SkipWithError(error.empty() ? "the last frame could not be written"
                                              : error.c_str());
            break;
        }
        bare_us.push_back(bare_s * 1e6 / kFrames);
        record_us.push_back(record_s * 1e6 / kFrames);
        extra_us.push_back((record_s - bare_s) * 1e6 / kFrames);
    }
    std::error_code ec;
    fs::remove_all(dirs, ec);
    state.counters["bare_us"] = median(bare_us);
    state.counters["record_us"] = median(record_us);
    state.counters["record_extra_us"] = median(extra_us);  // the bar: 100
}
BENCHMARK(BM_RecordCostPerFrame)->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korva::bench
