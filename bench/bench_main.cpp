// The benchmarks' entry point. Short mode for CI:
//   korva_bench --benchmark_min_time=0.05
// The window benchmark runs only where an X display can be had.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "frontends/window/window_bench.h"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::string why;
    if (!korva::bench::find_display(why).empty()) {
        korva::bench::register_window_benchmarks();
    } else {
        std::fprintf(stderr, "window benchmark left out: %s\n", why.c_str());
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
