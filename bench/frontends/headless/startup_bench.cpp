// Start-up of a headless run (the program up to its first frame and out)
// against an empty program of the same toolchain: both started in turns,
// the median of the differences reported.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "interleaved.h"

extern char** environ;

namespace korva::bench {
namespace {

// Runs a program to its end with its output thrown away; returns the wall
// time, or a negative number when it could not be run or failed.
double run_seconds(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const double t0 = wall_seconds();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    const double t = wall_seconds() - t0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

void BM_HeadlessStartUp(benchmark::State& state) {
    // With DISPLAY set too: a headless run must not touch the window system.
    const std::vector<std::string> demo = {KORVA_BINARY, "--headless", "--frames", "1"};
    const std::vector<std::string> empty = {KORVA_EMPTY_PROGRAM};
    std::vector<double> demo_ms, empty_ms, extra_ms, ratio;
    for (auto _ : state) {
        const double e = run_seconds(empty);
        const double d = run_seconds(demo);
        if (e < 0 || d < 0) {
            state.SkipWithError("could not run the program or the empty program");
            return;
        }
        demo_ms.push_back(d * 1e3);
        empty_ms.push_back(e * 1e3);
        extra_ms.push_back((d - e) * 1e3);
        ratio.push_back(d / e);
    }
    state.counters["startup_ms"] = median(demo_ms);
    state.counters["empty_ms"] = median(empty_ms);
    state.counters["startup_extra_ms"] = median(extra_ms);  // the bar: 3
    state.counters["startup_ratio"] = median(ratio);
}
BENCHMARK(BM_HeadlessStartUp)->Iterations(41)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korva::bench
