// The video module's entry: the writer of video_writer.h behind plain C
// functions (api.h).
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "outputs/video/module/api.h"
#include "outputs/video/video_writer.h"

namespace {

using korva::VideoWriter;

// Text longer than the buffer is cut to size - 1 characters and still terminated. With a size of 0
// nothing is written, so `error` may then be null.
void put_error(const std::string& text, char* error, std::size_t size) {
    if (size != 0) std::snprintf(error, size, "%s", text.c_str());
}

VideoWriter* writer(void* w) {
    return static_cast<VideoWriter*>(w);
}

// Nothing may leave the module as an exception.
template <typename F, typename R>
R guarded(F f, R failed, char* error = nullptr, std::size_t size = 0) {
    // R is deduced from `failed` alone, which is why callers pass a value of the exact return
    // type.
    try {
        return f();
    } catch (const std::exception& e) {
        put_error(e.what(), error, size);
    } catch (...) {
        put_error("the video writer failed", error, size);
    }
    return failed;
}

void* start(const KorvaVideoStart* settings, char* error, std::size_t size) {
    return guarded(
        [&]() -> void* {
            korva::VideoSettings s;
            s.path = settings->path;
            s.format = static_cast<korva::VideoFormat>(settings->format);
            s.size = {settings->width, settings->height};
            s.live = settings->live != 0;
            s.queue_frames = settings->queue_frames;
            s.rate = static_cast<korva::VideoRate>(settings->rate);
            std::string why;
            std::unique_ptr<VideoWriter> w = VideoWriter::start(s, why);
            // `error` is written only on failure; a writer that starts leaves the buffer as it
            // was.
            if (!w) put_error(why, error, size);
            // Ownership passes to the caller, who gives the writer back through destroy.
            return w.release();
        },
        static_cast<void*>(nullptr), error, size);
}

void destroy(void* w) {
    // The comma expression gives the lambda a value, since guarded must return one. Deleting joins
    // the worker, and a writer that was not closed before keeps no file.
    guarded([&] { return (delete writer(w), 0); }, 0);
}

int ready(void* w, char* error, std::size_t size) {
    return guarded(
        [&] {
            std::string why;
            const bool ok = writer(w)->ready(why);
            if (!ok) put_error(why, error, size);
            return ok ? 1 : 0;
        },
        0, error, size);
}

// The frame and samples are copied into the queue, so the caller may reuse its buffers on return.
// `count` is in 16-bit values, not bytes. A full queue blocks the call, or makes it return kFull
// when the writer is live.
uint8_t add_frame(void* w, const uint8_t* visible, const uint8_t* dac, const int16_t* samples,
                  std::size_t count) {
    return guarded(
        [&] {
            return static_cast<uint8_t>(
                writer(w)->add_frame(visible, dac, std::span<const int16_t>(samples, count)));
        },
        static_cast<uint8_t>(korva::VideoAdd::kFailed));
}

// Unlike add_frame, this waits for a free slot even when the writer is live.
uint8_t add_samples(void* w, const int16_t* samples, std::size_t count) {
    return guarded(
        [&] {
            return static_cast<uint8_t>(
                writer(w)->add_samples(std::span<const int16_t>(samples, count)));
        },
        static_cast<uint8_t>(korva::VideoAdd::kFailed));
}

// Only marks the end of input and returns; the worker still encodes what is queued.
void close(void* w) {
    guarded([&] { return (writer(w)->close(), 0); }, 0);
}

int done(void* w) {
    // An exception counts as done, so that a caller polling for the end does not poll forever.
    return guarded([&] { return writer(w)->done() ? 1 : 0; }, 1);
}

// Closes the input itself, then blocks until the worker ends. An empty video also returns 1, as
// only a failure gives 0.
int wait(void* w, char* error, std::size_t size) {
    return guarded(
        [&] {
            std::string why;
            const bool ok = writer(w)->wait(why);
            if (!ok) put_error(why, error, size);
            return ok ? 1 : 0;
        },
        0, error, size);
}

uint64_t frames(void* w) {
    return guarded([&] { return writer(w)->frames(); }, uint64_t{0});
}

void mark_chapter(void* w, const char* title, int continued) {
    guarded([&] { return (writer(w)->mark_chapter(title, continued != 0), 0); }, 0);
}

void hurry(void* w) {
    guarded([&] { return (writer(w)->hurry(), 0); }, 0);
}

// A negative `limit_ms` waits as long as it takes. Past a limit the queued items are dropped, but
// the worker is still joined, so the call can outlast it. `frames` must not be null.
uint8_t finish(void* w, int64_t limit_ms, uint64_t* frames, char* error, std::size_t size) {
    return guarded(
        [&] {
            const korva::VideoResult r = writer(w)->finish(limit_ms);
            *frames = r.frames;
            if (r.end == korva::VideoEnd::kFailed) put_error(r.error, error, size);
            return static_cast<uint8_t>(r.end);
        },
        static_cast<uint8_t>(korva::VideoEnd::kFailed), error, size);
}

// The order must follow the fields of KorvaVideoApi: ready and wait, or destroy, close and hurry,
// share a signature, so a swap would still compile.
constexpr KorvaVideoApi kApi = {kKorvaVideoApiVersion,
                                start,
                                destroy,
                                ready,
                                add_frame,
                                add_samples,
                                close,
                                done,
                                wait,
                                frames,
                                hurry,
                                finish,
                                mark_chapter};

}  // namespace

extern "C" __attribute__((visibility("default"))) const KorvaVideoApi* korva_video_api() {
    return &kApi;
}
