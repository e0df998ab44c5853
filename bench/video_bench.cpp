// Making an MP4 of the show directly (--video) against the manual route:
// --record PNG frames and --wav, then the ffmpeg program encoding them to
// the same size and codec settings. Both run in each iteration, one after
// the other, so the ratio compares runs under the same load.
//
// The full bar is a 60-second video:  korva_bench --benchmark_filter=Video
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "frontends/cli/headless.h"
#include "frontends/cli/options.h"
#include "frontends/video/codec_settings.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// steady_clock is monotonic, so a change of the system time during a run cannot skew the result.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The options come in by value, so forcing headless here leaves the caller's copy alone. Whatever
// the run writes to the sink is discarded, and only status 0 counts as success.
bool run_show(korva::Options options) {
    options.headless = true;
    std::FILE* sink = std::fopen("/dev/null", "wb");
    const int status = korva::run_headless(options, sink);
    std::fclose(sink);
    return status == 0;
}

// Runs args[0], looked up in PATH, as a child process and waits for it. A failed fork, death by a
// signal or a nonzero exit status all give false.
bool run_program(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        // execvp takes non-const pointers and needs a null at the end. The strings still belong to
        // args, which must outlive the call.
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, which exit would run and flush a second time.
        _exit(127);
    }
    int status = 0;
    // The pid test comes first because waitpid(-1) would wait for any child. WEXITSTATUS means
    // something only once WIFEXITED holds.
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// The ffmpeg program with the settings of the direct route.
std::vector<std::string> manual_encode(const fs::path& frames, const fs::path& wav,
                                       const fs::path& out) {
    using namespace korva::video;
    const std::string threads = std::to_string(encoder_threads());
    // No shell parses these, so the filter string needs no quoting. -y lets a later iteration
    // overwrite manual.mp4 without a prompt.
    return {"ffmpeg",
            "-nostdin",
            "-v",
            "error",
            "-y",
            "-framerate",
            "125875/1796",
            "-i",
            (frames / "frame-%06d.png").string(),
            "-i",
            wav.string(),
            "-vf",
            "scale=1280:960:flags=neighbor:out_color_matrix=bt709:out_range=tv,setsar=1",
            "-filter_threads",
            threads,
            "-c:v",
            "libx264",
            "-preset",
            kX264Preset,
            "-crf",
            kX264Crf,
            "-threads",
            threads,
            "-pix_fmt",
            "yuv420p",
            "-colorspace",
            "bt709",
            "-color_primaries",
            "bt709",
            "-color_trc",
            "bt709",
            "-c:a",
            "aac",
            "-b:a",
            std::to_string(kAacBitRate),
            "-movflags",
            "+faststart",
            "-movie_timescale",
            "125875",
            out.string()};
}

void BM_VideoDirectVsManual(benchmark::State& state) {
    const auto seconds = static_cast<uint64_t>(state.range(0));
    // Multiplying before dividing keeps the fractional rate: at 125875/1796, 5 seconds give 350
    // after truncation, plus 1 makes 351 frames.
    const uint64_t frames = seconds * korva::kVideoRateNum / korva::kVideoRateDen + 1;
    // Checked before the directory is made, so this early return has nothing to clean up.
    if (!run_program({"sh", "-c", "command -v ffmpeg >/dev/null"})) {
        state.SkipWithError("needs the ffmpeg program");
        return;
    }
    const fs::path dir =
        fs::temp_directory_path() / ("korva-video-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    double direct_total = 0, manual_total = 0;
    // Unlike the times, the sizes are not summed: they describe the last completed iteration.
    uintmax_t direct_size = 0, manual_size = 0;
    for (auto _ : state) {
        korva::Options direct;
        direct.frames = frames;
        direct.video_path = (dir / "direct.mp4").string();
        const auto d0 = Clock::now();
        if (!run_show(direct)) {
            // Leaves by break, not return, so the directory is still removed below.
            state.SkipWithError("the direct run failed");
            break;
        }
        const double direct_s = seconds_since(d0);

        korva::Options record;
        record.frames = frames;
        record.record_dir = (dir / "frames").string();
        record.wav_path = (dir / "sound.wav").string();
        const auto m0 = Clock::now();
        // The encode starts only if recording succeeded, and m0 covers both.
        if (!run_show(record) ||
            !run_program(manual_encode(dir / "frames", dir / "sound.wav", dir / "manual.mp4"))) {
            state.SkipWithError("the manual route failed");
            break;
        }
        const double manual_s = seconds_since(m0);
        // Only the direct route becomes the benchmark's own time; the manual one shows up in the
        // counters.
        state.SetIterationTime(direct_s);
        direct_total += direct_s;
        manual_total += manual_s;
        direct_size = fs::file_size(dir / "direct.mp4");
        manual_size = fs::file_size(dir / "manual.mp4");
        // Untimed; the next iteration records into a fresh directory.
        fs::remove_all(dir / "frames");
    }
    const auto n = static_cast<double>(state.iterations());
    if (n > 0) {
        state.counters["direct_s"] = direct_total / n;
        state.counters["manual_s"] = manual_total / n;
        // Above 1 the direct route is faster: 30 s against 10 s gives 3.
        state.counters["manual/direct"] = manual_total / direct_total;
        state.counters["direct_MB"] = static_cast<double>(direct_size) / 1e6;
        state.counters["manual_MB"] = static_cast<double>(manual_size) / 1e6;
    }
    std::error_code ec;
    // With an error_code a failed removal does not throw.
    fs::remove_all(dir, ec);
}

// 5 seconds in the short run of the test script; the 60-second bar on request.
BENCHMARK(BM_VideoDirectVsManual)->Arg(5)->Arg(60)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
