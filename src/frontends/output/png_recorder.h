// Recording frames as PNG files without waiting for the file system: each
// frame is encoded in the calling thread, and its file is written by a
// thread of the recorder's own while the show goes on to the next frames.
// Creating a file can take longer than encoding one; this way that time is
// spent beside the run instead of in it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace korva {

struct PngRecorderState;

struct PngRecorder {
    PngRecorder();
    ~PngRecorder();  // writes every file still queued first
    PngRecorder(PngRecorder&&) noexcept;
    PngRecorder& operator=(PngRecorder&&) noexcept;

    std::unique_ptr<PngRecorderState> state;  // made by the first frame, with its thread
};

// Encodes the frame (the first 64,000 bytes of `pixels`, the 768-byte
// `dac`) and queues it to be written to `path`, waiting only when several
// files are still waiting for the file system. Once a file could not be
// written, nothing more is written: this and every later call return false
// with that file's one-line reason in `error`.
bool record_frame_png(PngRecorder& recorder, const std::string& path, const uint8_t* pixels,
                      const uint8_t* dac, std::string& error);

// Waits until every queued file is written. Returns false with the first
// failure's reason, if any.
bool finish_png_recorder(PngRecorder& recorder, std::string& error);

}  // namespace korva
