#include "frontends/output/png_recorder.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "frontends/output/png_frame.h"

namespace korva {

namespace {

// Files encoded ahead of the writer at most.
constexpr std::size_t kQueuedFiles = 16;
// How long a thread waiting for the other stays awake.
constexpr auto kAwake = std::chrono::milliseconds(2);

struct QueuedFile {
    std::string path;
    std::vector<uint8_t> bytes;
};

}  // namespace

struct PngRecorderState {
    PngEncoder encoder;
    std::mutex mutex;
    std::condition_variable queued;  // a file to write, or the stop
    std::condition_variable freed;   // a slot free, the queue empty, or a failure
    std::vector<QueuedFile> slots = std::vector<QueuedFile>(kQueuedFiles);
    std::deque<std::size_t> ready;  // slots to write, oldest first
    std::deque<std::size_t> free;
    bool writing = false;  // the writer holds a slot
    bool stopping = false;
    bool failed = false;
    std::string error;
    std::thread writer;

    PngRecorderState() {
        for (std::size_t i = 0; i < kQueuedFiles; ++i) free.push_back(i);
        try {
            writer = std::thread([this] { serve(); });
        } catch (const std::system_error&) {
            // No thread to be had: every file is written by the caller.
        }
    }

    ~PngRecorderState() {
        {
            std::unique_lock lock(mutex);
            freed.wait(lock, [&] { return ready.empty() && !writing; });
            stopping = true;
        }
        queued.notify_one();
        if (writer.joinable()) writer.join();
    }

    // Waking a sleeping thread can take longer than writing a file, so
    // while frames keep coming the writer looks for the next one without
    // sleeping, for a while; then it sleeps until one comes.
    void await_file(std::unique_lock<std::mutex>& lock) {
        const auto give_up = std::chrono::steady_clock::now() + kAwake;
        while (!stopping && ready.empty() && std::chrono::steady_clock::now() < give_up) {
            lock.unlock();
            std::this_thread::yield();
            lock.lock();
        }
        queued.wait(lock, [&] { return stopping || !ready.empty(); });
    }

    void serve() {
        std::unique_lock lock(mutex);
        for (;;) {
            await_file(lock);
            if (ready.empty()) return;
            const std::size_t slot = ready.front();
            ready.pop_front();
            writing = true;
            lock.unlock();
            std::string reason;
            const QueuedFile& file = slots[slot];
            const bool ok = write_file_bytes(file.path, file.bytes, reason);
            lock.lock();
            writing = false;
            free.push_back(slot);
            if (!ok && !failed) {
                failed = true;
                error = reason;
                // What was queued after it is not written.
                for (const std::size_t s : ready) free.push_back(s);
                ready.clear();
            }
            freed.notify_all();
        }
    }
};

PngRecorder::PngRecorder() = default;
PngRecorder::~PngRecorder() = default;
PngRecorder::PngRecorder(PngRecorder&&) noexcept = default;
PngRecorder& PngRecorder::operator=(PngRecorder&&) noexcept = default;

bool record_frame_png(PngRecorder& recorder, const std::string& path, const uint8_t* pixels,
                      const uint8_t* dac, std::string& error) {
    if (!recorder.state) recorder.state = std::make_unique<PngRecorderState>();
    PngRecorderState& s = *recorder.state;
    if (!s.writer.joinable()) {
        if (s.failed) {
            error = s.error;
            return false;
        }
        if (!write_frame_png(s.encoder, path, pixels, dac, error)) {
            s.failed = true;
            s.error = error;
            return false;
        }
        return true;
    }
    std::size_t slot = 0;
    {
        std::unique_lock lock(s.mutex);
        // A full queue empties by a file at a time: wait for that awake.
        const auto give_up = std::chrono::steady_clock::now() + kAwake;
        while (!s.failed && s.free.empty() && std::chrono::steady_clock::now() < give_up) {
            lock.unlock();
            std::this_thread::yield();
            lock.lock();
        }
        s.freed.wait(lock, [&] { return s.failed || !s.free.empty(); });
        if (s.failed) {
            error = s.error;
            return false;
        }
        slot = s.free.front();
        s.free.pop_front();
    }
    // The slot is the caller's until it is queued.
    QueuedFile& file = s.slots[slot];
    const std::span<const uint8_t> png = encode_frame_png(s.encoder, pixels, dac);
    file.bytes.assign(png.begin(), png.end());
    file.path = path;
    {
        std::lock_guard lock(s.mutex);
        s.ready.push_back(slot);
    }
    s.queued.notify_one();
    return true;
}

bool finish_png_recorder(PngRecorder& recorder, std::string& error) {
    if (!recorder.state) return true;  // nothing was recorded
    PngRecorderState& s = *recorder.state;
    std::unique_lock lock(s.mutex);
    s.freed.wait(lock, [&] { return s.ready.empty() && !s.writing; });
    if (s.failed) {
        error = s.error;
        return false;
    }
    return true;
}

}  // namespace korva
