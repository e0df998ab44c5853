// What the program writes and reads, against what a path may lead to: a
// device node, a FIFO, a directory, symbolic links (dangling ones too), an
// existing file's mode; key files that are too large or never end; a run
// killed outright while it writes its video. Nothing that is not a regular
// file is ever replaced or written into, and nothing is left half-made.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/program.h"

namespace {

using namespace korva::testing;

// The kind of what is at `p` (links not followed), for the messages.
mode_t kind_at(const fs::path& p) {
    struct stat st {};
    return lstat(p.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// A character device node of the test's own, the same device as /dev/null
// (the real one is never used: a fault would replace the machine's).
bool make_null_device(const fs::path& p) {
    return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
}

// Every option that writes a file, with a name of the right extension.
struct Writer {
    const char* option;
    const char* extension;
};
constexpr Writer kWriters[] = {{"--save-keys", ".keys"}, {"--wav", ".wav"}, {"--video", ".mkv"}};

// A path that leads to anything but a regular file (or nothing) is refused
// before the show with one line and status 1, and what is there stays as
// it was: a device node, a FIFO, a directory, and links to them.
TEST(OutputFiles, OnlyRegularFilesAreWrittenAndNothingElseIsReplaced) {
    TempDir dir;
    const bool root_devices = make_null_device(dir.path() / "probe");
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.option);
        const fs::path base = dir.path() / (std::string(w.option + 2));
        fs::create_directories(base);
        std::vector<std::pair<fs::path, mode_t>> targets;
        const fs::path fifo = base / (std::string("fifo") + w.extension);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        targets.emplace_back(fifo, S_IFIFO);
        const fs::path folder = base / (std::string("folder") + w.extension);
        fs::create_directories(folder);
        targets.emplace_back(folder, S_IFDIR);
        if (root_devices) {
            const fs::path device = base / (std::string("device") + w.extension);
            ASSERT_TRUE(make_null_device(device));
            targets.emplace_back(device, S_IFCHR);
            const fs::path link = base / (std::string("link-to-device") + w.extension);
            fs::create_symlink(device.filename(), link);
            targets.emplace_back(link, S_IFLNK);
        }
        const fs::path link = base / (std::string("link-to-fifo") + w.extension);
        fs::create_symlink(fifo, link);
        targets.emplace_back(link, S_IFLNK);
        for (const auto& [target, kind] : targets) {
            SCOPED_TRACE(target.filename().string());
            const Result r = run(
                {"--headless", "--frames", "5", "--checksums", w.option, target.string()}, {}, 30s);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "") << "the show started";
            EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
            EXPECT_NE(r.err.find(target.filename().string()), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(kind == S_IFDIR ? "directory" : "not a regular file"),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(kind_at(target), kind) << "replaced";
        }
        if (root_devices) {
            EXPECT_EQ(kind_at(base / (std::string("device") + w.extension)), S_IFCHR);
        }
        EXPECT_EQ(kind_at(fifo), S_IFIFO);
    }
    if (!root_devices) GTEST_SKIP() << "device nodes left out: mknod needs root";
}

// A symbolic link is written through: the link stays, the file it names
// gets the new contents and keeps its mode; a dangling link gets its file
// made where it points. Nothing else is left in the directory.
TEST(OutputFiles, LinksAreFollowedAndAReplacedFileKeepsItsMode) {
    TempDir dir;
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.option);
        const fs::path base = dir.path() / (std::string(w.option + 2));
        fs::create_directories(base / "elsewhere");
        const fs::path real = base / "elsewhere" / (std::string("real") + w.extension);
        std::ofstream(real) << "older";
        ASSERT_EQ(chmod(real.c_str(), 0604), 0);
        const fs::path link = base / (std::string("link") + w.extension);
        fs::create_symlink(fs::path("elsewhere") / real.filename(), link);
        const fs::path dangling = base / (std::string("dangling") + w.extension);
        const fs::path pointed = base / "elsewhere" / (std::string("new") + w.extension);
        fs::create_symlink(fs::path("elsewhere") / pointed.filename(), dangling);
        for (const fs::path& target : {link, dangling}) {
            const Result r =
                run({"--headless", "--frames", "30", "--type", "5:a", w.option, target.string()},
                    {}, 60s);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(kind_at(target), S_IFLNK) << target << " was replaced by a file";
        }
        EXPECT_NE(read_text(real), "older");
        EXPECT_GT(fs::file_size(real), 40u);
        EXPECT_GT(fs::file_size(pointed), 40u) << "the dangling link's file was not made";
        struct stat st {};
        ASSERT_EQ(stat(real.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0604u) << "the replaced file lost its mode";
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(base / "elsewhere")) {
            names.insert(e.path().filename().string());
        }
        EXPECT_EQ(names,
                  (std::set<std::string>{real.filename().string(), pointed.filename().string()}));
    }
}

// A key file larger than 16 MB is refused at once by its size, without
// being read (a 100 MB one costs no memory); one that never ends (a device,
// a FIFO whose writer goes on) once 16 MB have come. One line, status 2,
// and the show never starts. A FIFO that ends in time is read as usual.
TEST(KeyFileLimits, TooLargeOrEndlessKeyFilesAreRefusedAtOnce) {
    TempDir dir;
    const fs::path big = dir.path() / "big.keys";
    {
        // 100 MB of a comment line: a valid key file, only far too large.
        std::ofstream out(big, std::ios::binary);
        const std::string block(1 << 20, '#');
        for (int i = 0; i < 100; ++i) out << block;
    }
    const fs::path fifo = dir.path() / "endless.keys";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // A writer that goes on until the reader is gone.
    const pid_t writer = fork();
    if (writer == 0) {
        signal(SIGPIPE, SIG_DFL);
        std::FILE* f = std::fopen(fifo.c_str(), "wb");
        const std::string line = "1:" + std::string(4094, 'a') + "\n";
        while (f != nullptr && std::fwrite(line.data(), 1, line.size(), f) == line.size()) {
        }
        _exit(0);
    }
    for (const fs::path& keys : {big, fs::path("/dev/zero"), fs::path("/dev/urandom"), fifo}) {
        SCOPED_TRACE(keys);
        const fs::path out = dir.path() / "out";
        const fs::path err = dir.path() / "err";
        const pid_t pid =
            spawn({binary(), "--headless", "--frames", "5", "--checksums", "--keys", keys.string()},
                  out, err);
        int status = 0;
        rusage usage{};
        // Bounded by the test's own limit should it read on for ever.
        const auto end = std::chrono::steady_clock::now() + 60s;
        pid_t got = 0;
        while ((got = wait4(pid, &status, WNOHANG, &usage)) == 0 &&
               std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(10ms);
        }
        if (got == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "still reading after 60 s";
            continue;
        }
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_EQ(read_text(out), "");
        const std::string e = read_text(err);
        EXPECT_EQ(lines(e).size(), 1u) << e;
        EXPECT_NE(e.find("16 MB"), std::string::npos) << e;
        EXPECT_NE(e.find(keys.string()), std::string::npos) << e;
        // Never more in memory than the limit and the program itself.
        EXPECT_LT(usage.ru_maxrss, 96 * 1024) << "KB at the most";
    }
    waitpid(writer, nullptr, 0);

    // A FIFO that ends is a key file like any other.
    const pid_t small = fork();
    if (small == 0) {
        std::FILE* f = std::fopen(fifo.c_str(), "wb");
        if (f != nullptr) std::fputs("# from a pipe\n20:\\e\n", f);
        _exit(f != nullptr && std::fclose(f) == 0 ? 0 : 1);
    }
    const Result piped = run({"--headless", "--keys", fifo.string()}, {}, 30s);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, "Have Fun - Korva!\n\r");
    waitpid(small, nullptr, 0);
}

// SIGKILL while the video is written leaves nothing beside the older file
// of that name, and a temporary file that a killed run left (of a process
// that is gone) is removed by the next run that writes there.
TEST(OutputFiles, AKilledRunLeavesNoPartOfItsVideo) {
    TempDir dir;
    const fs::path video = dir.path() / "clip.mkv";
    std::ofstream(video) << "older";
    // What an older run killed outright left: its process is gone.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const fs::path stale = dir.path() / (".clip.mkv." + std::to_string(gone) + "-0.part");
    std::ofstream(stale) << "half";

    const pid_t pid =
        spawn({binary(), "--headless", "--frames", "10000000000", "--video", video.string()},
              dir.path() / "out", dir.path() / "err");
    // Killed once its video file holds frames (seen through its descriptor).
    const bool writing = eventually([&] { return writes_file_in(pid, dir.path(), 200'000); }, 30s);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ASSERT_TRUE(writing) << read_text(dir.path() / "err");
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        names.insert(e.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"clip.mkv", "out", "err"}));
    EXPECT_EQ(read_text(video), "older");
}

}  // namespace
