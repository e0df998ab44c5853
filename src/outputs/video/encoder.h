// The encoding side of a video writer: turns frames and samples into a
// container file with FFmpeg's libraries. Runs on the writer's worker thread
// only; not part of the library's interface.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "outputs/video/video_writer.h"

namespace korva::video {

class Encoder {
  public:
    Encoder();
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // Opens the encoders and writes the container's header into `file` (an
    // existing, empty file). On failure returns false with a one-line reason.
    bool open(const VideoSettings& settings, const std::string& file, std::string& error);

    // The next frame and the samples that end at its start.
    bool add_frame(const uint8_t* visible, const uint8_t* dac, std::span<const int16_t> samples,
                   std::string& error);
    // Samples after the last frame.
    bool add_samples(std::span<const int16_t> samples, std::string& error);

    // Drains the encoders, writes the trailer with the chapters (frames
    // ascending; those at or past the last frame are left out) and closes
    // the file.
    bool finish(const std::vector<VideoChapter>& chapters, std::string& error);

    // Drops what waits for the encoding stage: the file ends with the frames
    // encoded so far once finish() has drained the encoders.
    void cut();
    // Frames the encoding stage had (after finish: the frames in the file).
    uint64_t frames_encoded() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace korva::video
