#include "outputs/recorded_frame.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "player/keys.h"

namespace korva {

namespace {

// A frame whose name is free is written into an unnamed file of the
// directory and linked in under its name once whole: one directory
// operation instead of two, and nothing left behind by a run that is killed
// meanwhile. False when that way is not open here (a file system without
// unnamed files, a name already taken): the caller goes the other way.
// A write that fails is a failure either way: `err` says why.
bool link_whole_file(const std::string& dir, const RecordedFrame& f, int& err) {
#if defined(O_TMPFILE)
    // The mode given is the frames' own: 0666 less the umask, as for any new file.
    const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    if (!write_all(fd, f.file, err)) {
        close(fd);
        return true;  // failed, and the other way would fail alike
    }
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    const bool linked = linkat(AT_FDCWD, self, AT_FDCWD, f.path.c_str(), AT_SYMLINK_FOLLOW) == 0;
    if (close(fd) != 0 && linked) err = errno;
    return linked;
#else
    (void)dir;
    (void)f;
    (void)err;
    return false;
#endif
}

// Waits until `count` reaches `value`: spinning for up to 200 microseconds
// (longer than a frame's file takes to write), then asleep.
void wait_for(const std::atomic<uint32_t>& count, uint32_t value) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + std::chrono::microseconds(200);
    for (uint32_t spins = 0;; ++spins) {
        if (count.load(std::memory_order_acquire) == value) return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        if ((spins & 63) == 63 && Clock::now() >= until) break;
    }
    for (uint32_t seen; (seen = count.load(std::memory_order_acquire)) != value;) {
        count.wait(seen, std::memory_order_acquire);
    }
}

void bump(std::atomic<uint32_t>& count) {
    count.fetch_add(1, std::memory_order_release);
    count.notify_one();
}

}  // namespace

bool write_recorded_frame(const std::string& dir, unsigned mode, RecordedFrame& f) {
    const std::string name = frame_file_name(f.number);
    f.path = dir;
    f.path += '/';
    f.path += name;
    const auto failed = [&](int err) {
        f.error = "cannot write frame " + std::to_string(f.number) + " to " + quote_path(f.path) +
                  ": " + std::strerror(err);
        return false;
    };
    f.error.clear();
    // The file, encoded in memory, goes out in one write.
    int err = 0;
    if (link_whole_file(dir, f, err)) return err == 0 || failed(err);

    f.temp_path = dir;
    f.temp_path += "/.";
    f.temp_path += name;
    f.temp_path += "-XXXXXX";
    const int fd = mkostemp(f.temp_path.data(), O_CLOEXEC);
    if (fd < 0) return failed(errno);
    if (fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        err = errno;
    } else {
        write_all(fd, f.file, err);
    }
    if (close(fd) != 0 && err == 0) err = errno;
    if (err != 0) {
        unlink(f.temp_path.c_str());
        return failed(err);
    }
    if (rename(f.temp_path.c_str(), f.path.c_str()) != 0) {
        err = errno;
        unlink(f.temp_path.c_str());
        return failed(err);
    }
    return true;
}

WriteAhead::WriteAhead(std::string dir, unsigned mode) : dir_(std::move(dir)), mode_(mode) {
    for (RecordedFrame& f : frames_) {
        f.path.reserve(dir_.size() + 40);
        f.temp_path.reserve(dir_.size() + 40);
    }
}

std::unique_ptr<WriteAhead> WriteAhead::start(std::string dir, unsigned mode) {
    std::unique_ptr<WriteAhead> ahead(new WriteAhead(std::move(dir), mode));
    // A thread starts with the signal mask it is created under.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    try {
        ahead->thread_ = std::thread([a = ahead.get()] { a->work(); });
    } catch (const std::system_error&) {
        ahead.reset();
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ahead;
}

WriteAhead::~WriteAhead() {
    if (!thread_.joinable()) return;  // the thread could not be started
    take();
    stop_ = true;
    bump(handed_in_);
    thread_.join();
}

RecordedFrame* WriteAhead::take() {
    if (!busy_) return nullptr;
    wait_for(written_, handed_in_.load(std::memory_order_relaxed));
    busy_ = false;
    return &frames_[1 - next_];
}

void WriteAhead::hand_in() {
    job_ = &frames_[next_];
    busy_ = true;
    next_ = 1 - next_;
    bump(handed_in_);
}

void WriteAhead::work() {
    for (uint32_t jobs = 1;; ++jobs) {
        wait_for(handed_in_, jobs);
        if (stop_) return;
        write_recorded_frame(dir_, mode_, *job_);
        bump(written_);
    }
}

bool more_than_one_core() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return std::thread::hardware_concurrency() > 1;
    return CPU_COUNT(&set) > 1;
}

}  // namespace korva
