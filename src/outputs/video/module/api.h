// What the video module shows the program: plain C functions over the
// writer of video_writer.h, so that the module may be built against a C++
// library of its own. Strings go in as C strings and come back in the
// caller's buffer.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

inline constexpr uint32_t kKorvaVideoApiVersion = 4;

// What a writer is started with: VideoSettings as plain values. New
// settings (a video's chapters, say) are added at the end, with a new
// version of the interface.
struct KorvaVideoStart {
    const char* path;
    uint8_t format;  // VideoFormat
    int width;
    int height;
    int live;
    std::size_t queue_frames;
    uint8_t rate;  // VideoRate
};

struct KorvaVideoApi {
    uint32_t version;
    // A started writer, or null with the reason in `error`.
    void* (*start)(const KorvaVideoStart* settings, char* error, std::size_t error_size);
    void (*destroy)(void* writer);
    int (*ready)(void* writer, char* error, std::size_t error_size);
    uint8_t (*add_frame)(void* writer, const uint8_t* visible, const uint8_t* dac,
                         const int16_t* samples, std::size_t count);
    uint8_t (*add_samples)(void* writer, const int16_t* samples, std::size_t count);
    void (*close)(void* writer);
    int (*done)(void* writer);
    int (*wait)(void* writer, char* error, std::size_t error_size);
    uint64_t (*frames)(void* writer);
    void (*hurry)(void* writer);
    // A VideoEnd; the frames in the file into `frames`, the reason of a
    // failure into `error`.
    uint8_t (*finish)(void* writer, int64_t limit_ms, uint64_t* frames, char* error,
                      std::size_t error_size);
    void (*mark_chapter)(void* writer, const char* title, int continued);
};

// The module's entry.
using KorvaVideoApiEntry = const KorvaVideoApi* (*)();
}
