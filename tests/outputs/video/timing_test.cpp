// Video formats by name, picture sizes, and the timing rules that keep
// picture and sound of a video in step.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "core/pc/pc.h"
#include "outputs/video/video_writer.h"
#include "player/sound.h"
#include "player/video_format.h"

namespace korva {
namespace {

TEST(VideoFormat, NamedByTheExtensionWhateverItsCase) {
    const std::pair<std::string_view, std::optional<VideoFormat>> cases[] = {
        {"show.mp4", VideoFormat::kMp4},
        {"dir/show.MP4", VideoFormat::kMp4},
        {"show.webm", VideoFormat::kWebm},
        {"a.b.WebM", VideoFormat::kWebm},
        {"/tmp/x.mkv", VideoFormat::kMkv},
        {"clip.gif", VideoFormat::kGif},
        {"clip.Gif", VideoFormat::kGif},
        {"clip.avi", std::nullopt},
        {"clip.mp", std::nullopt},
        {"clip.mp44", std::nullopt},
        {"mp4", std::nullopt},
        {".mp4", std::nullopt},  // a hidden file's name, no extension
        {"dir.mp4/clip", std::nullopt},
        {"clip.", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [path, format] : cases) {
        EXPECT_EQ(video_format_of_path(path), format) << path;
    }
    for (const VideoFormat f : kVideoFormats) {
        EXPECT_EQ(video_format_named(video_format_name(f)), f);
        const std::string path = "x." + std::string(video_format_name(f));
        EXPECT_EQ(video_format_of_path(path), f);
    }
    EXPECT_EQ(video_format_named("MP4"), std::nullopt);
    EXPECT_EQ(video_format_named("mov"), std::nullopt);
}

TEST(VideoFormat, PictureSizes) {
    EXPECT_EQ(video_picture_size(VideoFormat::kMp4, std::nullopt), (VideoSize{1280, 960}));
    EXPECT_EQ(video_picture_size(VideoFormat::kWebm, std::nullopt), (VideoSize{1280, 960}));
    EXPECT_EQ(video_picture_size(VideoFormat::kGif, std::nullopt), (VideoSize{640, 480}));
    EXPECT_EQ(video_picture_size(VideoFormat::kMkv, std::nullopt), (VideoSize{320, 200}));
    EXPECT_EQ(video_picture_size(VideoFormat::kWebm, VideoSize{1920, 1080}),
              (VideoSize{1920, 1080}));
    EXPECT_EQ(video_picture_size(VideoFormat::kGif, VideoSize{320, 240}), (VideoSize{320, 240}));
    // The exact frames keep their size.
    EXPECT_EQ(video_picture_size(VideoFormat::kMkv, VideoSize{1920, 1080}), (VideoSize{320, 200}));
}

TEST(VideoTiming, TheFrameRateIsTheDisplays) {
    // 25.175 MHz / (800 x 449), in lowest terms.
    EXPECT_EQ(int64_t{kVideoRateNum} * 800 * 449, int64_t{25'175'000} * kVideoRateDen);
    // One frame of it lies within a nanosecond of the emulated retrace period.
    const double period_ns = 1e9 * kVideoRateDen / kVideoRateNum;
    EXPECT_NEAR(period_ns, static_cast<double>(kRetracePeriodNs), 1.0);
}

// The sound handed over with the frames (every sample completed by the
// frame's retrace) stays where the picture's timeline wants it: within two
// samples over an hour, and within the slack for a day, so the writer never
// pads or drops a sample of uninterrupted play.
TEST(VideoTiming, SoundOfUninterruptedPlayStaysInStepOverAnHour) {
    const uint64_t hour = 3600ull * kVideoRateNum / kVideoRateDen;  // 252,311 frames
    auto worst_until = [](uint64_t last) {
        int64_t worst = 0;
        for (uint64_t j = 0; j <= last; j += (j < 5000 ? 1 : 997)) {
            // Video frame j is frame j + 1 of the show, whose retrace starts
            // at (j + 1) x the period: the sound made by then came with it,
            // all but that of the first frame (made before the video starts).
            const uint64_t made = samples_completed_by((j + 1) * kRetracePeriodNs) -
                                  samples_completed_by(kRetracePeriodNs);
            const int64_t off =
                static_cast<int64_t>(video_samples_before_frame(j)) - static_cast<int64_t>(made);
            worst = std::max(worst, off < 0 ? -off : off);
        }
        return worst;
    };
    EXPECT_LE(worst_until(hour), 2);
    EXPECT_LT(worst_until(24 * hour), static_cast<int64_t>(kVideoSoundSlack));
    // After exactly an hour of frames the two clocks agree to a sample.
    EXPECT_NEAR(static_cast<double>(video_samples_before_frame(hour)), 3600.0 * 48'000,
                48'000.0 * kVideoRateDen / kVideoRateNum);
}

// Picture k of a video at any rate (a GIF's 50 a second among them) shows
// the frame on screen at k / rate s: the last one that began at or before
// it. At the native rate that is frame k itself.
TEST(VideoTiming, EachPictureShowsTheFrameOnScreenAtItsInstant) {
    for (const Fraction rate : {video_rate_fraction(VideoRate::kNative), Fraction{60, 1},
                                Fraction{50, 1}, Fraction{30, 1}}) {
        SCOPED_TRACE(rate.num);
        const auto num = static_cast<uint64_t>(rate.num);
        const auto den = static_cast<uint64_t>(rate.den);
        uint64_t shown = 0;
        for (uint64_t j = 0; j < 20'000; ++j) {
            for (uint64_t k = first_picture_of_frame(j, rate);
                 k < first_picture_of_frame(j + 1, rate); ++k) {
                // j / native <= k / rate < (j + 1) / native, in integers.
                EXPECT_LE(j * kVideoRateDen * num, k * kVideoRateNum * den) << j << " " << k;
                EXPECT_LT(k * kVideoRateNum * den, (j + 1) * kVideoRateDen * num) << j << " " << k;
                EXPECT_EQ(k, shown) << "every picture is made once, in order";
                ++shown;
            }
        }
        EXPECT_EQ(first_picture_of_frame(0, rate), 0u);
        // As many pictures a second as the rate says, over 1796 seconds.
        EXPECT_EQ(first_picture_of_frame(kVideoRateNum, rate), uint64_t{kVideoRateDen} * num / den);
    }
    for (uint64_t j = 0; j < 1000; ++j) {
        EXPECT_EQ(first_picture_of_frame(j, video_rate_fraction(VideoRate::kNative)), j);
    }
}

TEST(VideoRate, NamesAndFractions) {
    EXPECT_EQ(video_rate_named("native"), VideoRate::kNative);
    EXPECT_EQ(video_rate_named("60"), VideoRate::k60);
    EXPECT_EQ(video_rate_named("50"), VideoRate::k50);
    EXPECT_EQ(video_rate_named("30"), VideoRate::k30);
    for (const char* bad : {"", "70", "60.0", "Native", "59.94", "24"}) {
        EXPECT_EQ(video_rate_named(bad), std::nullopt) << bad;
    }
    for (const VideoRate r : kVideoRates) EXPECT_EQ(video_rate_named(video_rate_name(r)), r);
    // A GIF keeps its own rate whatever is asked.
    EXPECT_EQ(video_picture_rate(VideoFormat::kGif, VideoRate::k30).num, kGifRate);
    EXPECT_EQ(video_picture_rate(VideoFormat::kMkv, VideoRate::k30).num, 30);
}

}  // namespace
}  // namespace korva
