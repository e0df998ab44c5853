// The kinds of video file a run can write, named by the file's extension,
// and the sizes of their pictures. Plain values only, so that the command
// line can check a request without loading the encoders.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace korva {

enum class VideoFormat : uint8_t {
    kMp4,   // H.264 (yuv420p) and AAC
    kWebm,  // VP9 and Opus
    kMkv,   // FFV1 of the exact 320 x 200 frames and FLAC of the exact samples
    kGif,   // no sound, 50 frames/s, a palette per frame, looping
};

struct VideoSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const VideoSize&, const VideoSize&) = default;
};

// The display's frame rate as a fraction: 25,175,000 / (800 x 449) frames/s.
inline constexpr int kVideoRateNum = 125'875;
inline constexpr int kVideoRateDen = 1'796;

// The GIF frame rate (its delays are counted in hundredths of a second).
inline constexpr int kGifRate = 50;

// The frame rate of a video's pictures (--video-rate): the display's own,
// or one that players and upload sites take as it is. Every rate but the
// native one shows, at each of its instants, the frame then on screen; the
// sound is the same at every rate. GIFs always play at kGifRate.
enum class VideoRate : uint8_t { kNative, k60, k50, k30 };

inline constexpr VideoRate kVideoRates[] = {VideoRate::kNative, VideoRate::k60, VideoRate::k50,
                                            VideoRate::k30};

struct Fraction {
    int64_t num = 0;
    int64_t den = 1;
};

// "native", "60", "50", "30": the --video-rate value.
constexpr std::string_view video_rate_name(VideoRate rate) {
    switch (rate) {
        case VideoRate::kNative:
            return "native";
        case VideoRate::k60:
            return "60";
        case VideoRate::k50:
            return "50";
        case VideoRate::k30:
            return "30";
    }
    return "native";
}

constexpr std::optional<VideoRate> video_rate_named(std::string_view name) {
    for (const VideoRate r : kVideoRates) {
        if (video_rate_name(r) == name) return r;
    }
    return std::nullopt;
}

// Pictures a second, as a fraction in lowest terms.
constexpr Fraction video_rate_fraction(VideoRate rate) {
    switch (rate) {
        case VideoRate::kNative:
            return {kVideoRateNum, kVideoRateDen};
        case VideoRate::k60:
            return {60, 1};
        case VideoRate::k50:
            return {50, 1};
        case VideoRate::k30:
            return {30, 1};
    }
    return {kVideoRateNum, kVideoRateDen};
}

// Bounds of a chosen picture size (both even).
inline constexpr int kMinVideoSide = 16;
inline constexpr int kMaxVideoWidth = 7680;
inline constexpr int kMaxVideoHeight = 4320;

inline constexpr VideoFormat kVideoFormats[] = {VideoFormat::kMp4, VideoFormat::kWebm,
                                                VideoFormat::kMkv, VideoFormat::kGif};

// "mp4", "webm", "mkv", "gif": the extension and the --capture-format value.
constexpr std::string_view video_format_name(VideoFormat format) {
    switch (format) {
        case VideoFormat::kMp4:
            return "mp4";
        case VideoFormat::kWebm:
            return "webm";
        case VideoFormat::kMkv:
            return "mkv";
        case VideoFormat::kGif:
            return "gif";
    }
    return "mp4";
}

// The format of a --capture-format value (exact, lower case).
constexpr std::optional<VideoFormat> video_format_named(std::string_view name) {
    for (const VideoFormat f : kVideoFormats) {
        if (video_format_name(f) == name) return f;
    }
    return std::nullopt;
}

// The format a path's extension names, whatever its case ("clip.MP4"), or
// nothing for any other extension.
constexpr std::optional<VideoFormat> video_format_of_path(std::string_view path) {
    const auto slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const std::string_view ext = name.substr(dot + 1);
    for (const VideoFormat f : kVideoFormats) {
        const std::string_view want = video_format_name(f);
        if (ext.size() != want.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < ext.size(); ++i) {
            const char c =
                ext[i] >= 'A' && ext[i] <= 'Z' ? static_cast<char>(ext[i] - 'A' + 'a') : ext[i];
            same = same && c == want[i];
        }
        if (same) return f;
    }
    return std::nullopt;
}

// Whether the format keeps the exact 320 x 200 frames (no size to choose).
constexpr bool video_format_is_exact(VideoFormat format) {
    return format == VideoFormat::kMkv;
}

// Whether the format's picture rate can be chosen (a GIF's is kGifRate).
constexpr bool video_format_takes_rate(VideoFormat format) {
    return format != VideoFormat::kGif;
}

// The picture rate of a video in `format` asked to play at `rate`.
constexpr Fraction video_picture_rate(VideoFormat format, VideoRate rate) {
    return video_format_takes_rate(format) ? video_rate_fraction(rate) : Fraction{kGifRate, 1};
}

// Whether the format carries the sound.
constexpr bool video_format_has_sound(VideoFormat format) {
    return format != VideoFormat::kGif;
}

// The picture size of a video: the exact frames for .mkv, otherwise the
// chosen size or the format's default (1280 x 960, a GIF 640 x 480).
constexpr VideoSize video_picture_size(VideoFormat format, std::optional<VideoSize> chosen) {
    if (video_format_is_exact(format)) return {320, 200};
    if (chosen) return *chosen;
    if (format == VideoFormat::kGif) return {640, 480};
    return {1280, 960};
}

}  // namespace korva
