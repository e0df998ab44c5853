#include "outputs/video/video_writer.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "core/pc/pc.h"
#include "outputs/video/encoder.h"

namespace korva {

namespace {

namespace fs = std::filesystem;

// Headless: a little room lets the show run ahead while a frame encodes.
// Live: a few seconds, so a slow moment of the encoder never holds up the
// window.
constexpr std::size_t kQueueFrames = 16;
constexpr std::size_t kLiveQueueFrames = 280;

enum class ItemKind : uint8_t { kFrame, kSamples };

struct Item {
    ItemKind kind = ItemKind::kFrame;
    std::vector<uint8_t> visible;
    std::vector<uint8_t> dac;
    std::vector<int16_t> samples;
};

// Where the finished file goes: a symbolic link is followed, so the file it
// names is the one replaced.
bool resolve_target(const std::string& path, fs::path& target, std::string& error) {
    std::error_code ec;
    target = fs::path(path);
    const fs::file_status link = fs::symlink_status(target, ec);
    if (fs::is_symlink(link)) {
        target = fs::weakly_canonical(target, ec);
        if (ec) {
            error = "cannot write " + path + ": " + ec.message();
            return false;
        }
    }
    const fs::file_status status = fs::status(target, ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        error = "cannot write " + path + ": not a regular file";
        return false;
    }
    return true;
}

// A new, empty file beside the target, readable as a created file is
// (the umask applies). Its name starts with a dot so it stays out of sight.
bool create_temporary(const fs::path& target, const std::string& shown, std::string& temp,
                      std::string& error) {
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    static std::atomic<uint32_t> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const uint32_t n = counter.fetch_add(1);
        const fs::path candidate =
            dir / ("." + target.filename().string() + "." + std::to_string(getpid()) + "-" +
                   std::to_string(n) + ".part");
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            temp = candidate.string();
            return true;
        }
        if (errno != EEXIST) {
            error = "cannot write " + shown + ": " + std::strerror(errno);
            return false;
        }
    }
    error = "cannot write " + shown + ": no free temporary name";
    return false;
}

// Signals are for the main thread (it ends the run and finishes the
// video); the encoder's threads, started from the worker, inherit this.
void block_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGCHLD, SIGUSR1,
                        SIGUSR2, SIGWINCH}) {
        sigaddset(&set, s);
    }
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// A live recording gives way to the show: this thread and the encoder
// threads it starts run at a lower priority.
void lower_priority() {
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    setpriority(PRIO_PROCESS, tid, 10);
}

}  // namespace

struct VideoWriter::State {
    VideoSettings settings;
    fs::path target;
    std::string temp;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Item> ring;
    std::size_t head = 0;   // next item the worker takes
    std::size_t count = 0;  // items queued
    bool closing = false;   // no more input
    bool abandon = false;   // stop now, keep nothing
    bool opened = false;    // the encoders are open (or failed to open)
    bool finished = false;  // the worker is done
    bool failed = false;
    std::string error;
    std::atomic<uint64_t> frames{0};
    std::vector<VideoChapter> chapters;  // in the order marked, under the mutex
    std::thread worker;

    void set_failed(const std::string& why) {
        std::lock_guard lock(mutex);
        if (!failed) {
            failed = true;
            error = why;
        }
        changed.notify_all();
    }

    // Encodes items until closed (or abandoned, or failed), then finalises.
    void run() {
        block_signals();
        if (settings.live) lower_priority();
        video::Encoder encoder;
        std::string why;
        bool ok = encoder.open(settings, temp, why);
        {
            std::lock_guard lock(mutex);
            opened = true;
            if (!ok) {
                failed = true;
                error = "cannot write " + settings.path + ": " + why;
            }
            changed.notify_all();
        }
        while (ok) {
            Item* item = nullptr;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return count > 0 || closing || abandon; });
                if (abandon) break;
                if (count == 0) break;  // closing and drained
                item = &ring[head];
            }
            // The producer never touches a queued item, so it is read unlocked.
            if (item->kind == ItemKind::kFrame) {
                ok = encoder.add_frame(item->visible.data(), item->dac.data(), item->samples, why);
            } else {
                ok = encoder.add_samples(item->samples, why);
            }
            {
                std::lock_guard lock(mutex);
                head = (head + 1) % ring.size();
                --count;
                changed.notify_all();
            }
        }
        bool keep = false;
        {
            std::lock_guard lock(mutex);
            keep = ok && !abandon && !failed;
        }
        if (!ok) set_failed("cannot write " + settings.path + ": " + why);
        if (keep) {
            std::vector<VideoChapter> marked;
            {
                std::lock_guard lock(mutex);
                marked = chapters;
            }
            if (!encoder.finish(marked, why)) {
                set_failed("cannot write " + settings.path + ": " + why);
                keep = false;
            }
        }
        if (keep) keep = publish();
        if (!keep) {
            std::error_code ec;
            fs::remove(temp, ec);
        }
        std::lock_guard lock(mutex);
        finished = true;
        changed.notify_all();
    }

    // The finished file goes to disk, then into place under its name.
    bool publish() {
        const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0) {
            const int saved = errno;
            if (fd >= 0) ::close(fd);
            set_failed("cannot write " + settings.path + ": " + std::strerror(saved));
            return false;
        }
        ::close(fd);
        if (std::rename(temp.c_str(), target.c_str()) != 0) {
            set_failed("cannot write " + settings.path + ": " + std::strerror(errno));
            return false;
        }
        return true;
    }

    // Waits for a free slot (or, live, refuses at once), fills it and queues it.
    VideoAdd push(ItemKind kind, const uint8_t* visible, const uint8_t* dac,
                  std::span<const int16_t> samples, bool wait) {
        std::size_t slot = 0;
        {
            std::unique_lock lock(mutex);
            if (failed || closing) return VideoAdd::kFailed;
            if (count == ring.size()) {
                if (!wait) return VideoAdd::kFull;
                changed.wait(lock, [&] { return count < ring.size() || failed; });
                if (failed) return VideoAdd::kFailed;
            }
            slot = (head + count) % ring.size();
        }
        // Only this thread adds items, and the worker leaves free slots alone.
        Item& item = ring[slot];
        item.kind = kind;
        if (kind == ItemKind::kFrame) {
            item.visible.assign(visible, visible + kDisplayBytes);
            item.dac.assign(dac, dac + kDacEntries * 3);
        }
        item.samples.assign(samples.begin(), samples.end());
        {
            std::lock_guard lock(mutex);
            ++count;
            changed.notify_all();
        }
        if (kind == ItemKind::kFrame) frames.fetch_add(1);
        return VideoAdd::kQueued;
    }
};

VideoWriter::VideoWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<VideoWriter> VideoWriter::start(const VideoSettings& settings, std::string& error) {
    auto state = std::make_unique<State>();
    state->settings = settings;
    if (!resolve_target(settings.path, state->target, error)) return nullptr;
    if (!create_temporary(state->target, settings.path, state->temp, error)) return nullptr;
    state->ring.resize(settings.queue_frames != 0 ? settings.queue_frames
                       : settings.live            ? kLiveQueueFrames
                                                  : kQueueFrames);
    State* s = state.get();
    try {
        s->worker = std::thread([s] { s->run(); });
    } catch (const std::system_error& e) {
        std::error_code ec;
        fs::remove(s->temp, ec);
        error = "cannot write " + settings.path + ": " + e.what();
        return nullptr;
    }
    return std::unique_ptr<VideoWriter>(new VideoWriter(std::move(state)));
}

VideoWriter::~VideoWriter() {
    if (!state_) return;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->closing) state_->abandon = true;
        state_->changed.notify_all();
    }
    if (state_->worker.joinable()) state_->worker.join();
}

bool VideoWriter::ready(std::string& error) {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->opened; });
    if (state_->failed) {
        error = state_->error;
        return false;
    }
    return true;
}

VideoAdd VideoWriter::add_frame(const uint8_t* visible, const uint8_t* dac,
                                std::span<const int16_t> samples) {
    return state_->push(ItemKind::kFrame, visible, dac, samples, !state_->settings.live);
}

void VideoWriter::mark_chapter(std::string_view title, bool continued) {
    const uint64_t next = state_->frames.load();
    std::lock_guard lock(state_->mutex);
    auto& chapters = state_->chapters;
    // Two marks before one frame: the later one names the chapter there.
    if (!chapters.empty() && chapters.back().frame == next) chapters.pop_back();
    chapters.push_back({next, std::string(title), continued && next == 0});
}

VideoAdd VideoWriter::add_samples(std::span<const int16_t> samples) {
    return state_->push(ItemKind::kSamples, nullptr, nullptr, samples, true);
}

void VideoWriter::close() {
    std::lock_guard lock(state_->mutex);
    state_->closing = true;
    state_->changed.notify_all();
}

bool VideoWriter::done() const {
    std::lock_guard lock(state_->mutex);
    return state_->finished;
}

bool VideoWriter::wait(std::string& error) {
    close();
    if (state_->worker.joinable()) state_->worker.join();
    std::lock_guard lock(state_->mutex);
    if (state_->failed) {
        error = state_->error;
        return false;
    }
    return true;
}

const VideoSettings& VideoWriter::settings() const {
    return state_->settings;
}

uint64_t VideoWriter::frames() const {
    return state_->frames.load();
}

}  // namespace korva
