// The real program under real faults: closed standard streams, signals,
// full disks, closed pipes and a record directory that is not empty (the
// window's own faults are in tests/frontends/window). Each time nothing
// already made may be lost or left half-written, and the run must end with
// a status and one line that say what happened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/program.h"
#include "support/run_outputs.h"
#include "support/tiny_disk.h"

namespace {

using namespace korva::testing;

const std::string kForever = "10000000000";  // more frames than any test waits for

// Whether a file decodes in full as a 320 x 200 indexed PNG.
bool png_decodes(const fs::path& file) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    bool ok = false;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
        ok = png_get_image_width(png, info) == 320 && png_get_image_height(png, info) == 200;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return ok;
}

// The names in a directory.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

std::string frame_name(uint64_t n) {
    char name[40];
    std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(n));
    return name;
}

// The directory holds frames 1..n, each a whole PNG, and nothing else.
void expect_frames_exactly(const fs::path& dir, uint64_t n) {
    std::set<std::string> expected;
    for (uint64_t i = 1; i <= n; ++i) expected.insert(frame_name(i));
    EXPECT_EQ(names_in(dir), expected);
    for (const std::string& name : names_in(dir)) {
        EXPECT_TRUE(png_decodes(dir / name)) << name << " is not a whole PNG";
    }
}

// ---- standard streams ----------------------------------------------------

// A closed descriptor must not be handed to the next file the program
// opens: the WAV file comes out as it does with every stream open, and a
// closed stdout is a failed write, not a success.
TEST(StandardStreams, ClosedOnesTakeNoFileAndLoseNothingSilently) {
    TempDir dir;
    const fs::path reference = dir.path() / "reference.wav";
    ASSERT_EQ(run({"--headless", "--frames", "300", "--wav", reference.string()}).status, 0);
    const std::string expected = read_text(reference);

    struct Case {
        std::vector<int> closed;
        bool checksums;
        int status;
        const char* error;  // in stderr when it is open
    };
    const Case cases[] = {
        {{0}, true, 0, nullptr},
        {{1}, false, 0, nullptr},
        {{1}, true, 1, "cannot write to standard output: Bad file descriptor"},
        {{2}, true, 0, nullptr},
        {{0, 1, 2}, true, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("closed " + std::to_string(c.closed.front()) + "..., checksums " +
                     std::to_string(c.checksums));
        const fs::path wav = dir.path() / "closed.wav";
        ChildSetup child;
        child.argv = {binary(), "--headless", "--frames", "300", "--wav", wav.string()};
        if (c.checksums) child.argv.push_back("--checksums");
        child.err = dir.path() / "err";
        child.closed = c.closed;
        const auto status = wait_for(start(child), 60s);
        EXPECT_EQ(status, c.status) << read_text(dir.path() / "err");
        EXPECT_TRUE(read_text(wav) == expected) << "the WAV file differs";
        if (c.error != nullptr) {
            EXPECT_EQ(read_text(dir.path() / "err"), std::string("korva-demo: ") + c.error + "\n");
        }
    }
}

// ---- signals ---------------------------------------------------------------

TEST(Signals, EndAHeadlessRunWithEveryOutputComplete) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        TempDir dir;
        const fs::path frames = dir.path() / "frames";
        const fs::path wav = dir.path() / "sound.wav";
        ChildSetup child;
        child.argv = {binary(),   "--headless",    "--frames", kForever,    "--checksums",
                      "--record", frames.string(), "--wav",    wav.string()};
        child.out = dir.path() / "out";
        child.err = dir.path() / "err";
        const pid_t pid = start(child);
        ASSERT_TRUE(eventually([&] { return fs::exists(frames / frame_name(30)); }, 60s));
        kill(pid, signal);
        const auto status = wait_for(pid, 30s);
        ASSERT_TRUE(status) << "the run did not end";
        EXPECT_EQ(*status, 128 + signal);
        const std::string err = read_text(dir.path() / "err");
        const auto last = stopped_after(err, "stopped by SIG" + std::string(sigabbrev_np(signal)));
        ASSERT_TRUE(last) << err;
        expect_checksum_lines(read_text(dir.path() / "out"), *last);
        expect_frames_exactly(frames, *last);
        EXPECT_EQ(consistent_wav(wav), samples_of_frames(*last));
    }
}

// Whether `signal` waits to be taken by process `pid`: sent to the process,
// or to its main thread (a bit of ShdPnd or SigPnd in its /proc status).
bool signal_pending(pid_t pid, int signal) {
    const std::string status = read_text("/proc/" + std::to_string(pid) + "/status");
    const uint64_t bit = uint64_t{1} << (signal - 1);
    for (const std::string& l : lines(status)) {
        if (l.rfind("ShdPnd:", 0) == 0 || l.rfind("SigPnd:", 0) == 0) {
            if ((std::stoull(l.substr(7), nullptr, 16) & bit) != 0) return true;
        }
    }
    return false;
}

// A second signal of the same kind ends the program at once, without
// waiting for the outputs to be finished.
TEST(Signals, ASecondOneEndsAtOnce) {
    TempDir dir;
    const fs::path fifo = dir.path() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ChildSetup child;
    child.argv = {binary(), "--headless", "--frames", kForever, "--checksums"};
    child.err = dir.path() / "err";
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    child.out_fd = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(child.out_fd, 0);
    const pid_t pid = start(child);
    close(child.out_fd);
    // Nobody reads: once the pipe is full the run blocks writing its
    // checksum lines, and the first SIGTERM cannot finish it.
    const int capacity = fcntl(reader, F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    EXPECT_TRUE(eventually(
        [&] {
            int queued = 0;
            return ioctl(reader, FIONREAD, &queued) == 0 && queued > capacity - 64;
        },
        60s))
        << "the pipe did not fill";
    kill(pid, SIGTERM);
    // Two signals of a kind pending at once are one: the second is sent
    // once the first has been taken.
    EXPECT_TRUE(eventually([&] { return !signal_pending(pid, SIGTERM); }, 30s));
    kill(pid, SIGTERM);
    const auto status = wait_for(pid, 30s);
    close(reader);
    ASSERT_TRUE(status) << "the second SIGTERM did not end the run";
    EXPECT_EQ(*status, 128 + SIGTERM);
}

// A signal ignored when the program starts (nohup does it with SIGHUP)
// stays ignored: the run goes on.
TEST(Signals, OneIgnoredAtStartStaysIgnored) {
    TempDir dir;
    const fs::path frames = dir.path() / "frames";
    ChildSetup child;
    child.argv = {binary(), "--headless", "--frames", kForever, "--record", frames.string()};
    child.err = dir.path() / "err";
    child.ignored = {SIGHUP};
    const pid_t pid = start(child);
    ASSERT_TRUE(eventually([&] { return fs::exists(frames / frame_name(10)); }, 60s));
    kill(pid, SIGHUP);
    const std::size_t before = names_in(frames).size();
    EXPECT_TRUE(eventually([&] { return names_in(frames).size() > before + 20; }, 30s))
        << "the run stopped";
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_for(pid, 30s), 128 + SIGTERM);
    EXPECT_NE(read_text(dir.path() / "err").find("stopped by SIGTERM"), std::string::npos);
}

// ---- failed writes ---------------------------------------------------------

TEST(WriteErrors, StandardOutputThatCannotBeWrittenFailsTheRun) {
    TempDir dir;
    const int full = open("/dev/full", O_WRONLY);
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--headless", "--frames", "300", "--checksums"},
                                               {"--headless", "--frames", kForever, "--checksums"},
                                               {"--headless", "--type", "5:\\e"},  // the farewell
                                               {"--help"},
                                               {"--version"}}) {
        SCOPED_TRACE(args.back());
        ChildSetup child;
        child.argv = {binary()};
        child.argv.insert(child.argv.end(), args.begin(), args.end());
        child.out_fd = full;
        child.err = dir.path() / "err";
        const auto status = wait_for(start(child), 60s);
        ASSERT_TRUE(status) << "the run did not stop";
        EXPECT_EQ(*status, 1);
        EXPECT_EQ(read_text(dir.path() / "err"),
                  "korva-demo: cannot write to standard output: No space left on device\n");
    }
    close(full);
}

// A reader that goes away stops the run at once, whether SIGPIPE was
// ignored by whoever started it or not, and the WAV file is finished.
TEST(WriteErrors, AClosedPipeStopsTheRun) {
    for (const bool ignore_sigpipe : {true, false}) {
        SCOPED_TRACE(ignore_sigpipe ? "SIGPIPE ignored" : "SIGPIPE at default");
        TempDir dir;
        int pipe_fds[2];
        ASSERT_EQ(pipe(pipe_fds), 0);
        ChildSetup child;
        child.argv = {binary(),
                      "--headless",
                      "--frames",
                      kForever,
                      "--checksums",
                      "--wav",
                      (dir.path() / "sound.wav").string()};
        child.out_fd = pipe_fds[1];
        child.closed = {pipe_fds[0]};
        child.err = dir.path() / "err";
        if (ignore_sigpipe) child.ignored = {SIGPIPE};
        const pid_t pid = start(child);
        close(pipe_fds[1]);
        char first[64];
        ASSERT_GT(read(pipe_fds[0], first, sizeof first), 0);
        close(pipe_fds[0]);
        const auto status = wait_for(pid, 60s);
        ASSERT_TRUE(status) << "the run went on writing into a closed pipe";
        EXPECT_EQ(*status, 1);
        EXPECT_EQ(read_text(dir.path() / "err"),
                  "korva-demo: cannot write to standard output: Broken pipe\n");
        EXPECT_TRUE(consistent_wav(dir.path() / "sound.wav"));
    }
}

TEST(FullDisk, TheWavFileStopsTheRunAndKeepsAHeaderThatMatches) {
    TinyDisk disk(256);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs (needs root): " << disk.why();
    const fs::path wav = disk.path() / "sound.wav";
    const Result r = run({"--headless", "--frames", kForever, "--wav", wav.string()});
    ASSERT_NE(r.status, -1) << "the run went on past the full disk";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find(wav.string() + "': No space left on device"), std::string::npos) << r.err;
    const auto samples = consistent_wav(wav);
    ASSERT_TRUE(samples) << "the header does not match the file";
    EXPECT_GT(*samples, 100'000u);  // the disk is full of good samples
}

TEST(FullDisk, FramesAreWholeOrAbsent) {
    TinyDisk disk(384);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs (needs root): " << disk.why();
    const fs::path frames = disk.path() / "frames";
    const Result r =
        run({"--headless", "--frames", kForever, "--record", frames.string(), "--checksums"});
    ASSERT_NE(r.status, -1) << "the run went on past the full disk";
    EXPECT_EQ(r.status, 1);
    const std::regex line(
        "korva-demo: cannot write frame ([0-9]+) to '.*/frame-[0-9]{6}\\.png': "
        "No space left on device\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.err, m, line)) << r.err;
    const uint64_t failed = std::stoull(m[1]);
    ASSERT_GT(failed, 1u);
    expect_frames_exactly(frames, failed - 1);
    // The checksum line of the frame that could not be recorded was printed
    // before the failure: stdout covers that frame too.
    expect_checksum_lines(r.out, failed);
}

// ---- the record directory --------------------------------------------------

TEST(RecordDirectory, FramesOfAnEarlierRunAreKeptUnlessOverwriteIsGiven) {
    TempDir dir;
    const fs::path frames = dir.path() / "frames";
    ASSERT_EQ(run({"--headless", "--frames", "8", "--record", frames.string()}).status, 0);

    // Refused, and nothing is touched or made (no WAV file either).
    const fs::path wav = dir.path() / "sound.wav";
    const Result refused =
        run({"--headless", "--frames", "3", "--record", frames.string(), "--wav", wav.string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "korva-demo: the record directory '" + frames.string() +
                               "' already holds 8 frames (frame-000001.png ...); give --overwrite "
                               "to replace them\n");
    EXPECT_EQ(names_in(frames).size(), 8u);
    EXPECT_FALSE(fs::exists(wav));

    // With --overwrite the directory ends up holding this run's frames only.
    const Result r =
        run({"--headless", "--frames", "3", "--record", frames.string(), "--overwrite"});
    EXPECT_EQ(r.status, 0) << r.err;
    expect_frames_exactly(frames, 3);
}

TEST(RecordDirectory, ASymbolicLinkIsNeverWrittenThrough) {
    TempDir dir;
    const fs::path notes = dir.path() / "notes.txt";
    std::ofstream(notes) << "my notes\n";
    const fs::path frames = dir.path() / "frames";
    fs::create_directories(frames);
    fs::create_symlink(notes, frames / frame_name(2));

    const Result refused = run({"--headless", "--frames", "3", "--record", frames.string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("--overwrite"), std::string::npos) << refused.err;
    EXPECT_EQ(read_text(notes), "my notes\n");
    EXPECT_TRUE(fs::is_symlink(frames / frame_name(2)));

    const Result r =
        run({"--headless", "--frames", "3", "--record", frames.string(), "--overwrite"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_text(notes), "my notes\n");
    EXPECT_FALSE(fs::is_symlink(frames / frame_name(2)));
    expect_frames_exactly(frames, 3);
}

// ---- typed keys and error lines ---------------------------------------------

// Fifteen bytes fill the keyboard buffer; the ESC after them waits for room
// instead of being dropped, so the run ends.
TEST(TypedKeys, BytesThatFindTheBufferFullWaitAndTheRunEnds) {
    const Result r = run({"--headless", "--type", "1:aaaaaaaaaaaaaaa\\e"}, {}, 60s);
    ASSERT_NE(r.status, -1) << "the run never ended";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kFarewell);
}

TEST(ErrorLines, LongPathsAndControlBytesStayOneShortLine) {
    const std::string long_dir = "/nonexistent-" + std::string(5000, 'd') + "\n\x1b[2J";
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--wav", long_dir + "/sound.wav"}, {"--record", long_dir + "/frames"}}) {
        std::vector<std::string> full = {"--headless", "--frames", "5"};
        full.insert(full.end(), args.begin(), args.end());
        const Result r = run(full);
        EXPECT_EQ(r.status, 1);
        ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
        EXPECT_LT(r.err.size(), 300u) << r.err;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("'/nonexistent-ddd"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\\x0a\\x1b[2J/" + fs::path(args[1]).filename().string() + "'"),
                  std::string::npos)
            << r.err;
    }
}

}  // namespace
