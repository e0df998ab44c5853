#include "outputs/video/video_writer.h"

#include <dirent.h>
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
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "core/pc/pc.h"
#include "outputs/output_file.h"
#include "outputs/video/encoder.h"

namespace korva {

namespace {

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

// A live recording gives way to the show: its threads run at a lower
// priority (a niceness this much above the program's).
constexpr int kLiveNiceness = 10;

pid_t thread_id() {
    return static_cast<pid_t>(syscall(SYS_gettid));
}

// The threads of the process now.
std::vector<pid_t> process_threads() {
    std::vector<pid_t> ids;
    DIR* d = opendir("/proc/self/task");
    if (d == nullptr) return ids;
    while (const dirent* e = readdir(d)) {
        pid_t id = 0;
        const std::string_view name = e->d_name;
        const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), id);
        if (ec == std::errc{} && end == name.data() + name.size()) ids.push_back(id);
    }
    closedir(d);
    std::sort(ids.begin(), ids.end());
    return ids;
}

}  // namespace

struct VideoWriter::State {
    VideoSettings settings;
    OutputTarget target;
    WholeFile file;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Item> ring;
    std::size_t head = 0;   // next item the worker takes
    std::size_t count = 0;  // items queued
    bool closing = false;   // no more input
    bool abandon = false;   // stop now, keep nothing
    bool cut = false;       // drop what is queued, finish with what is encoded
    bool opened = false;    // the encoders are open (or failed to open)
    bool finished = false;  // the worker is done
    bool failed = false;
    bool empty = false;  // closed with no frame: no file
    std::string error;
    std::atomic<uint64_t> frames{0};
    std::vector<VideoChapter> chapters;  // in the order marked, under the mutex
    uint64_t kept = 0;  // frames in the file, once finished
    // A live writer's threads (its worker and those the encoders started),
    // lowered from the program's niceness; `hurried`: back to it.
    std::vector<pid_t> lowered;
    int niceness = 0;
    bool hurried = false;
    std::thread worker;

    void set_failed(const std::string& why) {
        std::lock_guard lock(mutex);
        if (!failed) {
            failed = true;
            error = why;
        }
        changed.notify_all();
    }

    // The threads back to the program's niceness (lowering niceness may be
    // refused to an unprivileged user: they then stay where they are).
    void raise_lowered() {
        for (const pid_t id : lowered) setpriority(PRIO_PROCESS, static_cast<id_t>(id), niceness);
    }

    // Lowers this thread, and, after the encoders are open, every thread
    // they started (which took this thread's niceness).
    void lower_worker() {
        const pid_t self = thread_id();
        errno = 0;
        niceness = getpriority(PRIO_PROCESS, static_cast<id_t>(self));
        if (errno != 0) niceness = 0;
        setpriority(PRIO_PROCESS, static_cast<id_t>(self), std::min(niceness + kLiveNiceness, 19));
        std::lock_guard lock(mutex);
        lowered.push_back(self);
    }
    void note_encoder_threads(const std::vector<pid_t>& before) {
        const int low = std::min(niceness + kLiveNiceness, 19);
        std::lock_guard lock(mutex);
        for (const pid_t id : process_threads()) {
            if (std::binary_search(before.begin(), before.end(), id)) continue;
            errno = 0;
            const int n = getpriority(PRIO_PROCESS, static_cast<id_t>(id));
            if (errno == 0 && n == low) lowered.push_back(id);
        }
        if (hurried) raise_lowered();
    }

    // Encodes items until closed (or abandoned, or failed), then finalises.
    void run() {
        block_signals();
        std::vector<pid_t> before;
        if (settings.live) {
            lower_worker();
            before = process_threads();
        }
        video::Encoder encoder;
        std::string why;
        bool ok = encoder.open(settings, file.path(), why);
        if (settings.live) note_encoder_threads(before);
        {
            std::lock_guard lock(mutex);
            opened = true;
            if (!ok) {
                failed = true;
                error = "cannot write " + settings.path + ": " + why;
            }
            changed.notify_all();
        }
        bool was_cut = false;
        while (ok) {
            Item* item = nullptr;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return count > 0 || closing || abandon || cut; });
                if (abandon) break;
                if (cut) {
                    was_cut = true;
                    break;
                }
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
        bool none = false;
        {
            std::lock_guard lock(mutex);
            keep = ok && !abandon && !failed;
            // Closed before its first frame: nothing to keep (a video of no
            // frame is no video, and some formats cannot even be finished).
            none = keep && frames.load() == 0;
            if (none) keep = false;
        }
        if (!ok) set_failed("cannot write " + settings.path + ": " + why);
        if (keep) {
            std::vector<VideoChapter> marked;
            {
                std::lock_guard lock(mutex);
                marked = chapters;
            }
            if (was_cut) encoder.cut();
            const bool finished_file = encoder.finish(marked, why);
            if (was_cut && encoder.frames_encoded() == 0) {
                // Cut before the encoder had a single frame: no video either.
                keep = false;
                none = true;
            } else if (!finished_file) {
                set_failed("cannot write " + settings.path + ": " + why);
                keep = false;
            }
        }
        if (keep) keep = publish();
        if (!keep) file.discard();
        std::lock_guard lock(mutex);
        kept = keep ? (was_cut ? encoder.frames_encoded() : frames.load()) : 0;
        empty = none;
        finished = true;
        changed.notify_all();
    }

    // The finished file goes to disk, then into place under its name.
    bool publish() {
        std::string cause;
        if (file.commit(cause)) return true;
        set_failed("cannot write " + settings.path + ": " + cause);
        return false;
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
            if (kind == ItemKind::kFrame) frames.fetch_add(1);
            changed.notify_all();
        }
        return VideoAdd::kQueued;
    }
};

VideoWriter::VideoWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<VideoWriter> VideoWriter::start(const VideoSettings& settings, std::string& error) {
    auto state = std::make_unique<State>();
    state->settings = settings;
    std::string cause;
    if (!resolve_output(settings.path, state->target, cause) ||
        !state->file.open(state->target, cause)) {
        error = "cannot write " + settings.path + ": " + cause;
        return nullptr;
    }
    state->ring.resize(settings.queue_frames != 0 ? settings.queue_frames
                       : settings.live            ? kLiveQueueFrames
                                                  : kQueueFrames);
    State* s = state.get();
    try {
        s->worker = std::thread([s] { s->run(); });
    } catch (const std::system_error& e) {
        s->file.discard();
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
    VideoResult r = finish(-1);
    if (r.end != VideoEnd::kFailed) return true;
    error = std::move(r.error);
    return false;
}

void VideoWriter::hurry() {
    std::lock_guard lock(state_->mutex);
    if (state_->hurried) return;
    state_->hurried = true;
    state_->raise_lowered();
}

VideoResult VideoWriter::finish(int64_t limit_ms) {
    close();
    State& s = *state_;
    if (limit_ms >= 0) {
        hurry();
        std::unique_lock lock(s.mutex);
        if (!s.changed.wait_for(lock, std::chrono::milliseconds(limit_ms),
                                [&] { return s.finished; })) {
            s.cut = true;
            s.changed.notify_all();
        }
    }
    if (s.worker.joinable()) s.worker.join();
    std::lock_guard lock(s.mutex);
    VideoResult r;
    r.frames = s.kept;
    if (s.failed) {
        r.end = VideoEnd::kFailed;
        r.error = s.error;
    } else if (s.empty) {
        r.end = VideoEnd::kEmpty;
    } else {
        r.end = s.kept < s.frames.load() ? VideoEnd::kCut : VideoEnd::kSaved;
    }
    return r;
}

const VideoSettings& VideoWriter::settings() const {
    return state_->settings;
}

uint64_t VideoWriter::frames() const {
    return state_->frames.load();
}

}  // namespace korva
