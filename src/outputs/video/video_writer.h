// A video file of the frames and sound a run makes (see video_format.h for
// the formats). The caller hands over each frame with the samples that end
// at it; a worker thread of the writer's own scales, encodes and writes, so
// the caller's frame path only copies 65 KB into a bounded queue.
//
// The file is written under a temporary name beside the target and renamed
// into place once the container is finalised: a run that ends early leaves
// either a complete, playable video or none at all, and an existing file of
// that name is replaced only by a complete one.
//
// Nothing of the encoding libraries shows here: the library can be loaded
// only by runs that make a video.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "player/video_format.h"

namespace korva {

struct VideoSettings {
    std::string path;
    VideoFormat format = VideoFormat::kMp4;
    VideoSize size{1280, 960};  // the picture (ignored for .mkv: 320 x 200)
    // A recording of a window that must never wait for the encoder: the
    // queue holds a few seconds, a full queue refuses the frame instead of
    // waiting, and the encoder runs at a lower priority than the show.
    bool live = false;
    std::size_t queue_frames = 0;         // frames the queue holds; 0: the mode's own
    VideoRate rate = VideoRate::kNative;  // pictures a second (a GIF's is kGifRate)
};

// The timing rules, in exact integer arithmetic.
//
// A video starts with the first frame handed over: frame j (counting the
// frames handed over from 0) begins at j x 1796/125875 s. The samples
// handed over with frame j are those that end at its start (the sound while
// the frame before it was on screen), so the sound of frame 0 lies before
// the video and is left out: the sound's first sample plays with the first
// picture, as it did on screen.
//
// How many samples (48 kHz) of the video lie before the start of frame j.
constexpr uint64_t video_samples_before_frame(uint64_t j) {
    return j * 48'000 * kVideoRateDen / kVideoRateNum;
}
// The first picture of a video at `rate` pictures a second (counted from
// the first frame, picture k at k / rate s) that shows frame j: pictures
// first_picture_of_frame(j) .. first_picture_of_frame(j + 1) - 1 show it,
// as the frame on screen at their instants. At the native rate picture j
// is frame j; at a lower rate some frames have no picture.
constexpr uint64_t first_picture_of_frame(uint64_t j, Fraction rate) {
    // The least k with k / rate >= j x 1796/125875.
    const auto num = j * static_cast<uint64_t>(kVideoRateDen) * static_cast<uint64_t>(rate.num);
    const auto den = static_cast<uint64_t>(kVideoRateNum) * static_cast<uint64_t>(rate.den);
    return (num + den - 1) / den;
}
// How far the sound may run ahead or behind the picture before the writer
// pads it with silence or drops samples (only a seek or a restart of the
// sound makes it; uninterrupted play stays within it for over a day).
inline constexpr uint64_t kVideoSoundSlack = 48;

enum class VideoAdd : uint8_t {
    kQueued,  // taken
    kFull,    // live only: the encoder is behind and the frame was not taken
    kFailed,  // the writer has failed (see wait()); nothing more is taken
};

class VideoWriter {
  public:
    // Creates the temporary file (so a path that cannot be written fails
    // here, with a one-line reason) and starts the worker, which opens the
    // encoders. Returns null on failure.
    static std::unique_ptr<VideoWriter> start(const VideoSettings& settings, std::string& error);

    // Abandons a writer that was not finished: the worker stops and the
    // temporary file is removed.
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Waits until the encoders are open. False (with the reason) when they
    // could not be.
    bool ready(std::string& error);

    // A frame (320 x 200 palette indices, 768-byte 6-bit DAC) and the
    // samples that end at its start. Copies both. Waits for room in the
    // queue unless the writer is live.
    VideoAdd add_frame(const uint8_t* visible, const uint8_t* dac,
                       std::span<const int16_t> samples);

    // Samples after the last frame (the sound up to the show's exit).
    // Waits for room even when live: it comes once, at the end.
    VideoAdd add_samples(std::span<const int16_t> samples);

    // No more input: the worker encodes what is queued, finalises the file
    // and renames it into place, in the background.
    void close();
    // Whether the worker is done (after close(), or after it failed).
    bool done() const;
    // Closes if not yet closed and waits for the worker. True when the video
    // is in place; otherwise the reason, and no file was left.
    bool wait(std::string& error);

    const VideoSettings& settings() const;
    // Frames taken so far.
    uint64_t frames() const;

    struct State;

  private:
    explicit VideoWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace korva
