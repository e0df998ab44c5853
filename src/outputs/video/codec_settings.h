// Which codecs and settings each video format uses. The benchmark's manual
// route gives the ffmpeg program the same settings from here.
#pragma once

#include <sched.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <thread>

#include "player/video_format.h"

namespace korva::video {

struct CodecOption {
    const char* key = nullptr;  // null: unused entry
    const char* value = nullptr;
};
using CodecOptions = std::array<CodecOption, 8>;

enum class CodecSampleFormat : uint8_t { kS16, kFloatPlanar };

struct CodecChoice {
    const char* name = "";
    int64_t bit_rate = 0;  // 0: the codec's own rate control
    CodecSampleFormat sample_format = CodecSampleFormat::kS16;
    CodecOptions options{};
};

// H.264: quality high enough that the text and the readout stay crisp.
inline constexpr const char* kX264Preset = "veryfast";
inline constexpr const char* kX264Crf = "18";
// A window's recording must keep up on two cores while the show plays.
inline constexpr const char* kX264LivePreset = "superfast";
// VP9's real-time mode: near the size of its slow "good" mode at this
// quality, three times as fast.
inline constexpr const char* kVp9Crf = "30";

// Encoder threads: one for each processor this process may run on, up to
// four (more only contend on a busy machine).
inline int encoder_threads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    int n = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(n, 1, 4);
}
inline constexpr int64_t kAacBitRate = 128'000;
inline constexpr int64_t kOpusBitRate = 96'000;

inline CodecChoice video_codec(VideoFormat format, bool live) {
    switch (format) {
        case VideoFormat::kMp4:
            return {"libx264",
                    0,
                    CodecSampleFormat::kS16,
                    {{{"preset", live ? kX264LivePreset : kX264Preset}, {"crf", kX264Crf}}}};
        case VideoFormat::kWebm:
            return {"libvpx-vp9",
                    0,
                    CodecSampleFormat::kS16,
                    {{{"crf", kVp9Crf},
                      {"b", "0"},
                      {"deadline", "realtime"},
                      {"cpu-used", live ? "8" : "6"},
                      {"row-mt", "1"},
                      {"tile-columns", "2"}}}};
        case VideoFormat::kMkv:
            return {
                "ffv1",
                0,
                CodecSampleFormat::kS16,
                {{{"level", "3"}, {"slicecrc", "1"}, {"coder", "range_def"}, {"context", "1"}}}};
        case VideoFormat::kGif:
            break;  // written by gif_file.h, without a codec of FFmpeg's
    }
    return {};
}

inline CodecChoice audio_codec(VideoFormat format) {
    switch (format) {
        case VideoFormat::kMp4:
            return {"aac", kAacBitRate, CodecSampleFormat::kFloatPlanar, {}};
        case VideoFormat::kWebm:
            return {"libopus", kOpusBitRate, CodecSampleFormat::kS16, {}};
        case VideoFormat::kMkv:
            return {"flac", 0, CodecSampleFormat::kS16, {}};
        case VideoFormat::kGif:
            break;
    }
    return {};
}

inline const char* container_name(VideoFormat format) {
    switch (format) {
        case VideoFormat::kMp4:
            return "mp4";
        case VideoFormat::kWebm:
            return "webm";
        case VideoFormat::kMkv:
            return "matroska";
        case VideoFormat::kGif:
            break;  // written by gif_file.h
    }
    return "mp4";
}

// Muxer options: an MP4 with its index in front (it starts playing before it
// is all downloaded).
inline CodecOptions container_options(VideoFormat format, VideoRate rate) {
    switch (format) {
        case VideoFormat::kMp4:
            // Edit lists counted in a unit that holds a picture's time
            // exactly: frames of the display's rate, or 1/48,000 s (the
            // sound's unit) for the whole-number rates.
            return {{{"movflags", "+faststart"},
                     {"movie_timescale", rate == VideoRate::kNative ? "125875" : "48000"}}};
        case VideoFormat::kGif:
        case VideoFormat::kWebm:
        case VideoFormat::kMkv:
            break;
    }
    return {};
}

}  // namespace korva::video
