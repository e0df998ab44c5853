// A video file of the frames and sound a run makes (see video_format.h for
// the formats). The caller hands over each frame with the samples that end
// at it; a worker thread of the writer's own scales, encodes and writes, so
// the caller's frame path only copies 65 KB into a bounded queue.
//
// The file is written as an unnamed file beside the target and takes its
// name once the container is finalised (output_file.h): a run that ends
// early, even one killed outright, leaves either a complete, playable video
// or none at all, and an existing file of that name is replaced only by a
// complete one, which keeps its mode. A symbolic link is followed; anything
// but a regular file there is refused. A recording of no frame leaves no
// file.
//
// Nothing of the encoding libraries shows here: the library can be loaded
// only by runs that make a video.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// A chapter of the video: it begins with the frame `frame` (counting the
// frames handed over from 0) and lasts until the next one or the end.
// A chapter `continued` from before the video's first frame is marked only
// where the container cannot do without it: an .mp4 file's first chapter
// starts with the file, as its readers take it, so without such a mark
// the first chapter that does begin inside would be read as starting at 0.
struct VideoChapter {
    uint64_t frame = 0;
    std::string title;
    bool continued = false;
};

// How a video ended.
enum class VideoEnd : uint8_t {
    kSaved,   // the video is in place, every frame taken in it
    kCut,     // in place, but ends early: time ran out before the encoder caught up
    kEmpty,   // no frame was taken: no file
    kFailed,  // no file; `error` says why
};

struct VideoResult {
    VideoEnd end = VideoEnd::kFailed;
    uint64_t frames = 0;  // frames in the file
    std::string error;
};

// How long the end of a run gives its recordings to finish (at normal
// priority) before they are cut.
inline constexpr int64_t kVideoFinishLimitMs = 3000;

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

    // The next frame handed over begins a chapter named `title`: the file
    // marks it there (.mp4, .webm and .mkv; a GIF has no chapters). With
    // `continued`, the chapter began before the first frame (see
    // VideoChapter).
    void mark_chapter(std::string_view title, bool continued = false);

    // Samples after the last frame (the sound up to the show's exit).
    // Waits for room even when live: it comes once, at the end.
    VideoAdd add_samples(std::span<const int16_t> samples);

    // No more input: the worker encodes what is queued, finalises the file
    // and renames it into place, in the background.
    void close();
    // Whether the worker is done (after close(), or after it failed).
    bool done() const;
    // Closes if not yet closed and waits for the worker. True when the video
    // is in place (or no frame was taken, and no file made); otherwise the
    // reason, and no file was left.
    bool wait(std::string& error);

    // The end of a run: the writer's threads go back to the priority of the
    // rest of the program (where the system lets them), so that a live
    // recording still draining is no longer held back by the show.
    void hurry();
    // Closes if not yet closed, hurries when `limit_ms` is not negative, and
    // finishes the video: within `limit_ms`, or, once that has passed, with
    // the frames encoded by then (what is still queued is dropped). A
    // negative limit waits for every frame.
    VideoResult finish(int64_t limit_ms);

    const VideoSettings& settings() const;
    // Frames taken so far.
    uint64_t frames() const;

    struct State;

  private:
    explicit VideoWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace korva
