// Making an MP4 of the show directly (--video) against the manual route:
// --record PNG frames and --wav, then the ffmpeg program encoding them to
// the same size and codec settings. Both run in each iteration, one after
// the other (which goes first alternates), so each iteration's ratio
// compares runs under the same load; the figures are the medians over the
// iterations. The processor time of each route (all its threads, the
// ffmpeg program's included) is reported beside the wall time.
//
// The full bar is a 60-second video:  korva_bench --benchmark_filter=Video
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "frontends/headless/headless.h"
#include "interleaved.h"
#include "outputs/video/codec_settings.h"
#include "player/settings.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The options come by value, so forcing headless leaves the caller's copy alone. What the run
// prints goes to /dev/null; the files it makes are named in the options.
bool run_show(korva::Settings options) {
    options.headless = true;
    std::FILE* sink = std::fopen("/dev/null", "wb");
    const int status = korva::run_headless(options, sink);
    std::fclose(sink);
    return status == 0;
}

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

// Runs a program to its end; `cpu_s` gets the processor time it took.
bool run_program(const std::vector<std::string>& args, double* cpu_s = nullptr) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Status 127 turns a failed exec into an ordinary non-zero exit, which the parent reports
        // as false. _exit keeps the child from flushing stdio buffers copied from the parent.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 fills in the usage of this one child, so earlier children don't add to it. If fork
    // failed, usage stays zero and so does the reported processor time.
    const bool ended = pid > 0 && wait4(pid, &status, 0, &usage) == pid;
    if (cpu_s != nullptr) *cpu_s = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The ffmpeg program with the settings of the direct route.
std::vector<std::string> manual_encode(const fs::path& frames, const fs::path& wav,
                                       const fs::path& out) {
    using namespace korva::video;
    const std::string threads = std::to_string(encoder_threads());
    // Order matters to ffmpeg: options before an -i belong to that input, those after the last
    // input to the output. The frame rate must therefore precede the PNG input, or ffmpeg would
    // assume its own default rate. -y lets later iterations replace manual.mp4. The rate
    // 125875/1796 is about 70.086 frames a second, and with a movie timescale of 125875 one frame
    // lasts exactly 1796 ticks.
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

// Each iteration times both routes and stores one figure per route and one ratio, so a ratio pairs
// neighbouring runs. The medians are taken separately: the reported ratio need not equal the
// quotient of the two reported times.
void BM_VideoDirectVsManual(benchmark::State& state) {
    using korva::bench::cpu_seconds;
    using korva::bench::median;
    // This local hides the timeval helper of the same name for the rest of the function.
    const auto seconds = static_cast<uint64_t>(state.range(0));
    // Multiplying before dividing keeps the fraction of the rate until the end. The division
    // rounds down and the added frame makes the clip slightly longer than asked: at 125875/1796, 5
    // seconds give 350 + 1 = 351 frames.
    const uint64_t frames = seconds * korva::kVideoRateNum / korva::kVideoRateDen + 1;
    // "command" is built into the shell, hence the sh. The check comes before the directory is
    // made, so this early return leaves nothing to remove.
    if (!run_program({"sh", "-c", "command -v ffmpeg >/dev/null"})) {
        state.SkipWithError("needs the ffmpeg program");
        return;
    }
    const fs::path dir =
        fs::temp_directory_path() / ("korva-video-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::vector<double> direct_wall, manual_wall, wall_ratio, direct_cpu, manual_cpu, cpu_ratio;
    uintmax_t direct_size = 0, manual_size = 0;
    // Lives across iterations: of three, the first and third start with the direct route and the
    // second with the manual one.
    bool direct_first = true;
    for (auto _ : state) {
        double direct_s = 0, direct_cpu_s = 0, manual_s = 0, manual_cpu_s = 0;
        // The direct route does its work within this process, so the difference of two cpu_seconds
        // readings covers its threads.
        const auto direct = [&] {
            korva::Settings options;
            options.frames = frames;
            options.video_path = (dir / "direct.mp4").string();
            const auto t0 = Clock::now();
            const double c0 = cpu_seconds();
            const bool ok = run_show(options);
            direct_cpu_s = cpu_seconds() - c0;
            direct_s = seconds_since(t0);
            return ok;
        };
        const auto manual = [&] {
            korva::Settings record;
            record.frames = frames;
            record.record_dir = (dir / "frames").string();
            record.wav_path = (dir / "sound.wav").string();
            const auto t0 = Clock::now();
            // The process clock doesn't include child processes. It measures the recording only,
            // and the encoder's share comes from run_program and is added below.
            const double c0 = cpu_seconds();
            const bool recorded = run_show(record);
            const double record_cpu_s = cpu_seconds() - c0;
            double encode_cpu_s = 0;
            // A failed recording skips the encoder and leaves its processor time at zero.
            const bool ok = recorded && run_program(manual_encode(dir / "frames", dir / "sound.wav",
                                                                  dir / "manual.mp4"),
                                                    &encode_cpu_s);
            manual_s = seconds_since(t0);
            manual_cpu_s = record_cpu_s + encode_cpu_s;
            // Done after the clocks are read, so deleting the frames isn't charged to the manual
            // route, and the next iteration starts without old ones.
            fs::remove_all(dir / "frames");
            return ok;
        };
        // Whichever route goes first, its failure skips the other, and the iteration's figures are
        // dropped.
        bool direct_ok = true, manual_ok = true;
        if (direct_first) {
            direct_ok = direct();
            manual_ok = direct_ok && manual();
        } else {
            manual_ok = manual();
            direct_ok = manual_ok && direct();
        }
        direct_first = !direct_first;
        if (!direct_ok || !manual_ok) {
            state.SkipWithError(direct_ok ? "the manual route failed" : "the direct run failed");
            break;
        }
        // With UseManualTime the benchmark's own time column shows this value, the direct route
        // alone; the manual route appears only in the counters.
        state.SetIterationTime(direct_s);
        direct_wall.push_back(direct_s);
        manual_wall.push_back(manual_s);
        // Above 1 means the direct route was faster: 12 s by hand against 4 s direct gives 3.
        wall_ratio.push_back(manual_s / direct_s);
        direct_cpu.push_back(direct_cpu_s);
        manual_cpu.push_back(manual_cpu_s);
        cpu_ratio.push_back(manual_cpu_s / direct_cpu_s);
        // Overwritten each time, so the counters show the sizes from the last completed iteration.
        direct_size = fs::file_size(dir / "direct.mp4");
        manual_size = fs::file_size(dir / "manual.mp4");
    }
    // If the first iteration failed there is nothing to report, and median would return 0 for the
    // empty lists.
    if (!wall_ratio.empty()) {
        state.counters["direct_s"] = median(direct_wall);
        state.counters["manual_s"] = median(manual_wall);
        state.counters["manual/direct"] = median(wall_ratio);
        state.counters["direct_cpu_s"] = median(direct_cpu);
        state.counters["manual_cpu_s"] = median(manual_cpu);
        state.counters["cpu_manual/direct"] = median(cpu_ratio);
        state.counters["direct_MB"] = static_cast<double>(direct_size) / 1e6;
        state.counters["manual_MB"] = static_cast<double>(manual_size) / 1e6;
    }
    // The error_code overload keeps a failed clean-up from throwing out of the benchmark.
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// 5 seconds in the short run of the test script; the 60-second bar on request.
BENCHMARK(BM_VideoDirectVsManual)
    ->Arg(5)
    ->Arg(60)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

// A GIF of 20 seconds of the steered ball object at 640 x 480 (the default
// size): its time against the 20 seconds it plays for, and its size.
void BM_GifBallClip(benchmark::State& state) {
    const fs::path dir =
        fs::temp_directory_path() / ("korva-gif-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path gif = dir / "balls.gif";
    constexpr uint64_t kFrom = 2400;
    // Counted from the start of the show, as kFrom is, so the clip is the difference between them.
    // At 125875/1796 frames a second, 20 seconds round down to 1401 frames and last is 3801.
    const uint64_t last = kFrom + 20 * korva::kVideoRateNum / korva::kVideoRateDen;
    std::vector<double> wall;
    for (auto _ : state) {
        korva::Settings options;
        options.from = kFrom;
        options.frames = last;
        // The numbers are in ascending order and lie between kFrom and last.
        options.typed = {{2450, "99"}, {2700, "*"}, {2900, "++"}, {3300, "66"}};
        // Nothing else here asks for a GIF: the same option made the MP4 above, and only the file
        // name's ending differs.
        options.video_path = gif.string();
        const auto t0 = Clock::now();
        if (!run_show(options)) {
            state.SkipWithError("the run failed");
            break;
        }
        const double s = seconds_since(t0);
        state.SetIterationTime(s);
        wall.push_back(s);
    }
    // The file size is read only after a successful run, since this form of file_size throws when
    // the file is missing.
    if (!wall.empty()) {
        const double s = korva::bench::median(wall);
        state.counters["seconds"] = s;
        // Above 1 is faster than playback: a clip made in 4 s gives 5.
        state.counters["x_realtime"] = 20.0 / s;
        state.counters["MB"] = static_cast<double>(fs::file_size(gif)) / 1e6;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// One iteration means the median is simply that run's time.
BENCHMARK(BM_GifBallClip)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
