// Videos of the real show, written by the headless runner and the writer,
// read back with FFmpeg's own demuxers and decoders.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/app/core.h"
#include "core/pc/pc.h"
#include "frontends/headless/headless.h"
#include "outputs/screenshot.h"
#include "outputs/video/video_writer.h"
#include "player/checksum.h"
#include "player/layout.h"
#include "player/sound.h"
#include "support/decode.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace korva {
namespace {

namespace fs = std::filesystem;
using testing::decode_video_file;
using testing::Decoded;
using testing::Picture;
using testing::TempDir;

constexpr double kFramePeriod = double(kVideoRateDen) / kVideoRateNum;  // seconds

// Runs the show headless in-process with these options; returns the status.
int run_show(Settings o) {
    o.headless = true;
    std::FILE* sink = std::fopen("/dev/null", "wb");
    const int status = run_headless(o, sink);
    std::fclose(sink);
    return status;
}

// Steps a fresh show through frames 1..last, calling `look` on each.
void each_frame(uint64_t last, const std::function<void(const FrameView&)>& look) {
    auto show = std::make_unique<Show>();
    for (uint64_t n = 1; n <= last; ++n) {
        if (step_frame(*show).kind == StepKind::kExit) return;
        look(current_frame(*show));
    }
}

// The frame's picture as 8-bit RGB, each index in its DAC colour.
std::vector<uint8_t> exact_rgb(const FrameView& f) {
    std::vector<uint8_t> rgb(kDisplayBytes * 3);
    for (int i = 0; i < kDisplayBytes; ++i) {
        const uint8_t* c = f.dac + f.visible[i] * 3;
        for (int k = 0; k < 3; ++k) rgb[i * 3 + k] = dac_to_8bit(c[k]);
    }
    return rgb;
}

std::vector<uint8_t> window_rgb(const FrameView& f, int w, int h) {
    const std::vector<uint32_t> px = scaled_picture(f.visible, f.dac, w, h);
    std::vector<uint8_t> rgb(px.size() * 3);
    for (std::size_t i = 0; i < px.size(); ++i) {
        rgb[i * 3] = uint8_t(px[i] >> 16);
        rgb[i * 3 + 1] = uint8_t(px[i] >> 8);
        rgb[i * 3 + 2] = uint8_t(px[i]);
    }
    return rgb;
}

double psnr(const uint8_t* a, const uint8_t* b, std::size_t n) {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 * double(n) / sum);
}

std::vector<int16_t> wav_samples(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::string b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<int16_t> s(b.size() > 44 ? (b.size() - 44) / 2 : 0);
    for (std::size_t i = 0; i < s.size(); ++i) {
        s[i] = int16_t(uint16_t(uint8_t(b[44 + 2 * i])) | uint16_t(uint8_t(b[45 + 2 * i])) << 8);
    }
    return s;
}

const testing::StreamInfo* stream(const Decoded& d, bool video) {
    for (const auto& s : d.streams) {
        if (s.video == video) return &s;
    }
    return nullptr;
}

// Files whose names start with a dot: temporary files left behind.
std::vector<std::string> hidden_files(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name[0] == '.') names.push_back(name);
    }
    return names;
}

struct FormatCase {
    const char* file;
    const char* container;  // as the demuxer names itself
    const char* video_codec;
    const char* audio_codec;  // empty: no sound
    int width, height;
};

const FormatCase kFormats[] = {
    {"show.mp4", "mov,mp4,m4a,3gp,3g2,mj2", "h264", "aac", 1280, 960},
    {"show.webm", "matroska,webm", "vp9", "opus", 1280, 960},
    {"show.mkv", "matroska,webm", "ffv1", "flac", 320, 200},
    {"show.gif", "gif", "gif", "", 640, 480},
};

// Two seconds of the show: the welcome line is typed with its chirps.
constexpr uint64_t kClipFrames = 140;

// The lag (in samples) at which `got` best matches `want` around `at`.
int best_lag(const std::vector<int16_t>& want, const std::vector<int16_t>& got, std::size_t at,
             int range) {
    double best = -1;
    int lag = 0;
    for (int l = -range; l <= range; ++l) {
        double sum = 0;
        for (std::size_t i = at; i < at + 4800 && i < want.size(); ++i) {
            const auto k = static_cast<int64_t>(i) + l;
            if (k < 0 || k >= static_cast<int64_t>(got.size())) continue;
            sum += double(want[i]) * double(got[static_cast<std::size_t>(k)]);
        }
        if (sum > best) {
            best = sum;
            lag = l;
        }
    }
    return lag;
}

// Each format as a player reads it: its streams (both marked default),
// picture size and rate, every picture at its time from the start, and the
// sound in step with the pictures: the chirps are heard when their frames
// are seen (the decoded sound lines up with the WAV file's at the decoder's
// own timestamps, the video's time 0 being the first frame's retrace).
TEST(VideoFile, EachFormatPlaysBackInStepWithItsStreamsSizeAndRate) {
    TempDir dir;
    const fs::path wav = dir.path() / "sound.wav";
    {
        Settings o;
        o.frames = kClipFrames;
        o.wav_path = wav.string();
        ASSERT_EQ(run_show(o), 0);
    }
    const std::vector<int16_t> wave = wav_samples(wav);
    std::size_t onset = 0;
    while (onset < wave.size() && std::abs(wave[onset]) < 1000) ++onset;
    ASSERT_LT(onset, wave.size()) << "no chirp in the clip";
    onset = onset > 480 ? onset - 480 : 0;
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.file);
        const fs::path path = dir.path() / c.file;
        Settings o;
        o.frames = kClipFrames;
        o.video_path = path.string();
        ASSERT_EQ(run_show(o), 0);
        ASSERT_TRUE(fs::exists(path));
        EXPECT_TRUE(hidden_files(dir.path()).empty());

        const Decoded d = decode_video_file(path.string());
        ASSERT_EQ(d.error, "");
        EXPECT_EQ(d.container, c.container);
        const auto* v = stream(d, true);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->codec, c.video_codec);
        EXPECT_EQ(v->width, c.width);
        EXPECT_EQ(v->height, c.height);
        const bool gif = std::string(c.video_codec) == "gif";
        const uint64_t pictures =
            gif ? first_picture_of_frame(kClipFrames, {kGifRate, 1}) : kClipFrames;
        EXPECT_EQ(d.pictures, static_cast<int64_t>(pictures));

        // Frame rate: exact where the container can say it (MP4 counts in
        // 1/125875 s); Matroska counts in milliseconds.
        if (gif) {
            EXPECT_EQ(av_cmp_q(v->avg_rate, AVRational{50, 1}), 0);
        } else if (d.container.find("mp4") != std::string::npos) {
            EXPECT_EQ(av_cmp_q(v->avg_rate, AVRational{kVideoRateNum, kVideoRateDen}), 0);
            EXPECT_EQ(av_cmp_q(v->real_rate, AVRational{kVideoRateNum, kVideoRateDen}), 0);
        } else {
            EXPECT_NEAR(av_q2d(v->avg_rate), double(kVideoRateNum) / kVideoRateDen, 1e-3);
        }
        // Each picture at its time: video frame i at i frames, a GIF's at
        // i / 50 s.
        const double tolerance = d.container == "matroska,webm" ? 0.0011 : 0.0001;
        for (std::size_t i = 0; i < d.picture_times.size(); i += 7) {
            const double want = gif ? double(i) / 50 : double(i) * kFramePeriod;
            EXPECT_NEAR(d.picture_times[i], want, tolerance) << i;
        }
        if (!gif) {
            EXPECT_TRUE(v->default_stream);
        }

        const auto* a = stream(d, false);
        if (*c.audio_codec == '\0') {
            EXPECT_EQ(a, nullptr);
            EXPECT_NEAR(d.duration, pictures / 50.0, 0.011);
            continue;
        }
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->codec, c.audio_codec);
        EXPECT_EQ(a->sample_rate, 48'000);
        EXPECT_EQ(a->channels, 1);
        EXPECT_TRUE(a->default_stream);
        // All the sound from the first frame's retrace to the last's.
        const auto made = static_cast<double>(samples_completed_by(kClipFrames * kRetracePeriodNs) -
                                              samples_completed_by(kRetracePeriodNs));
        EXPECT_NEAR(static_cast<double>(d.samples.size()), made, 1024);
        EXPECT_NEAR(d.duration, kClipFrames * kFramePeriod, 0.025);
        // Decoded sample k plays at sound_start + k: it should be the WAV
        // file's sample one frame later (the video starts at the first
        // frame's retrace), within half a millisecond, or the millisecond
        // Matroska counts in.
        const int lag = best_lag(wave, d.samples, onset, 2400);
        EXPECT_NEAR(d.sound_start * 48'000 + lag, -48'000 * kFramePeriod,
                    d.container == "matroska,webm" ? 48.0 : 24.0)
            << "start " << d.sound_start << " lag " << lag;
        EXPECT_GE(d.sound_start, 0.0) << "nothing before the first picture";
        if (c.width != 320) {
            EXPECT_EQ(v->colorspace, AVCOL_SPC_BT709);
            EXPECT_EQ(av_cmp_q(v->sample_aspect, AVRational{1, 1}), 0);
        } else {
            // 320 x 200 shown 4:3: pixels 5 wide to 6 high.
            EXPECT_EQ(av_cmp_q(v->sample_aspect, AVRational{5, 6}), 0);
        }
    }
}

// The archival file: every decoded frame is the show's frame, its palette
// expanded from 6 to 8 bits, and these are the frames whose CRCs
// --checksums prints; its sound is the WAV file's, sample for sample, from
// the first frame's retrace on.
TEST(VideoFile, ArchivalMkvHoldsTheExactFramesAndSamples) {
    TempDir dir;
    const fs::path mkv = dir.path() / "exact.mkv";
    const fs::path wav = dir.path() / "exact.wav";
    // Past the palette fades of frames 235 to 321, with typed keys.
    constexpr uint64_t kFrames = 330;
    const testing::Result r =
        testing::run({"--headless", "--frames", std::to_string(kFrames), "--checksums", "--wav",
                      wav.string(), "--video", mkv.string(), "--type", "20:ab"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> sums = testing::lines(r.out);
    ASSERT_EQ(sums.size(), kFrames);

    std::vector<std::vector<uint8_t>> expected;
    std::set<std::vector<uint8_t>> palettes;
    auto show = std::make_unique<Show>();
    for (uint64_t n = 1; n <= kFrames; ++n) {
        ASSERT_EQ(step_frame(*show).kind, StepKind::kFrame);
        if (n == 20) {
            type_key(*show, 'a');
            type_key(*show, 'b');
        }
        const FrameView f = current_frame(*show);
        char line[40];
        std::snprintf(line, sizeof line, "%llu %08x", static_cast<unsigned long long>(n),
                      frame_checksum(f.visible, f.dac));
        ASSERT_EQ(sums[n - 1], line);
        expected.push_back(exact_rgb(f));
        palettes.insert(std::vector<uint8_t>(f.dac, f.dac + 768));
    }
    EXPECT_GT(palettes.size(), 50u) << "the stretch should change the palette";

    int64_t compared = 0;
    const Decoded d = decode_video_file(mkv.string(), [&](const Picture& p) {
        ASSERT_LT(p.index, static_cast<int64_t>(expected.size()));
        ASSERT_EQ(p.width, 320);
        ASSERT_EQ(p.height, 200);
        const std::vector<uint8_t>& want = expected[static_cast<std::size_t>(p.index)];
        ASSERT_TRUE(std::equal(want.begin(), want.end(), p.rgb)) << "frame " << p.index + 1;
        ++compared;
    });
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(compared, static_cast<int64_t>(kFrames));
    EXPECT_EQ(stream(d, true)->pixel_format, "bgr0");

    const std::vector<int16_t> wave = wav_samples(wav);
    const auto before = static_cast<std::ptrdiff_t>(samples_completed_by(kRetracePeriodNs));
    ASSERT_GT(static_cast<std::ptrdiff_t>(wave.size()), before);
    EXPECT_EQ(d.samples, std::vector<int16_t>(wave.begin() + before, wave.end()));
    EXPECT_NEAR(d.sound_start, 0.0, 1e-9);
}

// A clip of a stretch of the show: with --from N the video starts with
// frame N, and its sound is the --from WAV file's from retrace N on (the
// WAV file starts at retrace N - 1).
TEST(VideoFile, ClipFromAFrameOnHasThoseFramesAndThatSound) {
    TempDir dir;
    const fs::path mkv = dir.path() / "clip.mkv";
    const fs::path wav = dir.path() / "clip.wav";
    constexpr uint64_t kFrom = 200, kLast = 300;
    const testing::Result r =
        testing::run({"--headless", "--from", std::to_string(kFrom), "--frames",
                      std::to_string(kLast), "--wav", wav.string(), "--video", mkv.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::vector<uint8_t>> expected;
    each_frame(kLast, [&](const FrameView& f) {
        if (f.number >= kFrom) expected.push_back(exact_rgb(f));
    });
    ASSERT_EQ(expected.size(), kLast - kFrom + 1);
    const Decoded d = decode_video_file(mkv.string(), [&](const Picture& p) {
        ASSERT_LT(p.index, static_cast<int64_t>(expected.size()));
        const auto& want = expected[static_cast<std::size_t>(p.index)];
        EXPECT_TRUE(std::equal(want.begin(), want.end(), p.rgb)) << "frame " << kFrom + p.index;
    });
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.pictures, static_cast<int64_t>(expected.size()));
    const std::vector<int16_t> wave = wav_samples(wav);
    EXPECT_EQ(wave.size(), samples_completed_by(kLast * kRetracePeriodNs) -
                               samples_completed_by((kFrom - 1) * kRetracePeriodNs));
    const auto before =
        static_cast<std::ptrdiff_t>(samples_completed_by(kFrom * kRetracePeriodNs) -
                                    samples_completed_by((kFrom - 1) * kRetracePeriodNs));
    EXPECT_EQ(d.samples, std::vector<int16_t>(wave.begin() + before, wave.end()));
}

// The pictures of the lossy formats are the window's picture at that size:
// 4:3, boxed on black.
TEST(VideoFile, LossyPicturesAreTheWindowsPicture) {
    struct Case {
        const char* file;
        std::optional<VideoSize> size;
        int width, height;
        uint64_t from;
    };
    const Case cases[] = {
        {"wide.mp4", VideoSize{800, 450}, 800, 450, 1},   // pillarboxed
        {"tall.webm", VideoSize{640, 720}, 640, 720, 1},  // letterboxed
        {"clip.gif", std::nullopt, 640, 480, 1},
        {"balls.gif", VideoSize{320, 240}, 320, 240, 2400},  // hundreds of blended colours
    };
    constexpr uint64_t kFrames = 105;
    struct Kept {
        std::vector<uint8_t> visible, dac;
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<Kept> kept;
        each_frame(c.from + kFrames - 1, [&](const FrameView& f) {
            if (f.number < c.from) return;
            kept.push_back({{f.visible, f.visible + kDisplayBytes}, {f.dac, f.dac + 768}});
        });
        ASSERT_EQ(kept.size(), kFrames);
        std::vector<FrameView> frames;
        for (const Kept& k : kept) frames.push_back({0, 0, k.visible.data(), k.dac.data()});
        const fs::path path = dir.path() / c.file;
        Settings o;
        o.from = c.from;
        o.frames = c.from + kFrames - 1;
        o.video_path = path.string();
        o.video_size = c.size;
        ASSERT_EQ(run_show(o), 0);
        const bool gif = std::string(c.file).ends_with(".gif");
        const PictureRect rect = fit_picture(c.width, c.height);
        int64_t exact = 0, pictures = 0, lost = 0, foreign = 0;
        double worst = 99;
        const Decoded d = decode_video_file(path.string(), [&](const Picture& p) {
            ASSERT_EQ(p.width, c.width);
            ASSERT_EQ(p.height, c.height);
            // The frame on screen at the picture's instant.
            const uint64_t j =
                gif ? uint64_t(p.index) * kVideoRateNum / (uint64_t(kVideoRateDen) * kGifRate)
                    : uint64_t(p.index);
            ASSERT_LT(j, frames.size());
            const std::vector<uint8_t> want = window_rgb(frames[j], c.width, c.height);
            const std::size_t n = want.size();
            worst = std::min(worst, psnr(want.data(), p.rgb, n));
            exact += std::equal(want.begin(), want.end(), p.rgb);
            ++pictures;
            if (gif) {
                // The show's own palette: a pixel in one of the DAC's colours
                // keeps it, and every pixel is in one of them.
                std::set<uint32_t> palette;
                for (int i = 0; i < 256; ++i) {
                    const uint8_t* c = frames[j].dac + i * 3;
                    palette.insert(uint32_t(dac_to_8bit(c[0])) << 16 |
                                   uint32_t(dac_to_8bit(c[1])) << 8 | dac_to_8bit(c[2]));
                }
                for (std::size_t i = 0; i < n; i += 3) {
                    const uint32_t w =
                        uint32_t(want[i]) << 16 | uint32_t(want[i + 1]) << 8 | want[i + 2];
                    const uint32_t g =
                        uint32_t(p.rgb[i]) << 16 | uint32_t(p.rgb[i + 1]) << 8 | p.rgb[i + 2];
                    if (palette.count(w) != 0) lost += w == g ? 0 : 1;
                    foreign += palette.count(g) == 0 ? 1 : 0;
                }
            }
            // The bars stay black.
            if (rect.x > 0) {
                const uint8_t* left = p.rgb + (std::size_t(c.height / 2) * c.width) * 3;
                EXPECT_LT(left[0] + left[1] + left[2], 24);
            }
            if (rect.y > 0) {
                EXPECT_LT(p.rgb[0] + p.rgb[1] + p.rgb[2], 24);
            }
        });
        ASSERT_EQ(d.error, "");
        ASSERT_GT(pictures, 0);
        if (gif) {
            // The pixels the scaler blends (rows of a 2.4-fold enlargement)
            // take the nearest colour of the DAC; all others are exact.
            EXPECT_EQ(lost, 0) << "pixels that lost their colour";
            EXPECT_EQ(foreign, 0) << "pixels in a colour the show does not have";
            EXPECT_GT(worst, 30.0);
        } else {
            EXPECT_GT(worst, 38.0) << "text and readout must stay crisp";
        }
    }
}

// --video-rate: picture k of a video at 60, 50 or 30 pictures a second
// shows the frame on screen at k / rate s (exactly so in the archival
// file), the container gives that rate, and the sound is the one of the
// native rate.
TEST(VideoFile, EachRateShowsTheFrameOnScreenAtItsPictures) {
    TempDir dir;
    constexpr uint64_t kFrames = 150;
    struct Kept {
        std::vector<uint8_t> visible, dac;
    };
    std::vector<Kept> kept;
    each_frame(kFrames, [&](const FrameView& f) {
        kept.push_back({{f.visible, f.visible + kDisplayBytes}, {f.dac, f.dac + 768}});
    });
    ASSERT_EQ(kept.size(), kFrames);
    auto frame = [&](std::size_t j) {
        return FrameView{0, 0, kept[j].visible.data(), kept[j].dac.data()};
    };
    auto make = [&](const fs::path& path, std::optional<VideoRate> rate) {
        Settings o;
        o.frames = kFrames;
        o.video_path = path.string();
        o.video_rate = rate;
        if (!path.string().ends_with(".mkv")) o.video_size = VideoSize{320, 240};
        return run_show(o);
    };
    ASSERT_EQ(make(dir.path() / "native.mkv", std::nullopt), 0);
    const Decoded native = decode_video_file((dir.path() / "native.mkv").string());
    ASSERT_EQ(native.error, "");
    ASSERT_FALSE(native.samples.empty());

    struct Case {
        const char* file;
        VideoRate rate;
    };
    for (const Case& c : {Case{"r60.mkv", VideoRate::k60}, Case{"r50.mkv", VideoRate::k50},
                          Case{"r30.mkv", VideoRate::k30}, Case{"r60.mp4", VideoRate::k60},
                          Case{"r30.webm", VideoRate::k30}}) {
        SCOPED_TRACE(c.file);
        const fs::path path = dir.path() / c.file;
        ASSERT_EQ(make(path, c.rate), 0);
        const Fraction rate = video_rate_fraction(c.rate);
        const bool exact = path.extension() == ".mkv";
        int64_t wrong = 0;
        double worst = 99;
        const Decoded d = decode_video_file(path.string(), [&](const Picture& p) {
            // The frame that began last by k / rate.
            const auto j =
                static_cast<std::size_t>(uint64_t(p.index) * kVideoRateNum * uint64_t(rate.den) /
                                         (uint64_t(kVideoRateDen) * uint64_t(rate.num)));
            ASSERT_LT(j, kept.size());
            if (exact) {
                const std::vector<uint8_t> want = exact_rgb(frame(j));
                wrong += std::equal(want.begin(), want.end(), p.rgb) ? 0 : 1;
            } else {
                const std::vector<uint8_t> want = window_rgb(frame(j), p.width, p.height);
                worst = std::min(worst, psnr(want.data(), p.rgb, want.size()));
            }
        });
        ASSERT_EQ(d.error, "");
        EXPECT_EQ(d.pictures, static_cast<int64_t>(first_picture_of_frame(kFrames, rate)));
        EXPECT_EQ(wrong, 0);
        if (!exact) {
            EXPECT_GT(worst, 30.0);
        }
        const auto* v = stream(d, true);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(av_cmp_q(v->real_rate, AVRational{int(rate.num), int(rate.den)}), 0);
        EXPECT_NEAR(av_q2d(v->avg_rate), double(rate.num) / rate.den, 1e-3);
        for (std::size_t k = 0; k < d.picture_times.size(); ++k) {
            EXPECT_NEAR(d.picture_times[k], double(k) * rate.den / rate.num, 0.0011) << k;
        }
        if (exact) {
            EXPECT_EQ(d.samples, native.samples);
        } else {
            EXPECT_NEAR(double(d.samples.size()), double(native.samples.size()), 1024);
        }
    }
}

TEST(VideoFile, EscapeEndsWithAFinishedVideo) {
    TempDir dir;
    const fs::path path = dir.path() / "early.mp4";
    const testing::Result r =
        testing::run({"--headless", "--checksums", "--type", "120:\\e", "--video", path.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::size_t frames = 0;  // checksum lines, before the farewell
    for (const std::string& l : testing::lines(r.out)) frames += !l.empty() && std::isdigit(l[0]);
    ASSERT_GT(frames, 100u);
    const Decoded d = decode_video_file(path.string());
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.pictures, static_cast<int64_t>(frames));
    EXPECT_NEAR(d.duration, frames * kFramePeriod, 0.03);
}

TEST(VideoFile, UnwritableTargetsFailBeforeTheShow) {
    TempDir dir;
    fs::create_directories(dir.path() / "taken.mp4");
    for (const fs::path& target : {dir.path() / "no-such-dir" / "a.mp4", dir.path() / "taken.mp4",
                                   fs::path("/proc/version.mkv")}) {
        const testing::Result r = testing::run(
            {"--headless", "--frames", "5", "--checksums", "--video", target.string()});
        EXPECT_EQ(r.status, 1) << target;
        EXPECT_EQ(r.out, "") << "not a single frame";
        EXPECT_EQ(testing::lines(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find(target.string()), std::string::npos) << r.err;
    }
    EXPECT_TRUE(fs::is_directory(dir.path() / "taken.mp4"));
    EXPECT_TRUE(hidden_files(dir.path()).empty());
}

// A small file system of its own, filled by the video: the run says so and
// ends with status 1, and leaves no file (an older one of that name stays).
TEST(VideoFile, FullDiskLeavesNoBrokenFile) {
    TempDir dir;
    const fs::path disk = dir.path() / "disk";
    fs::create_directories(disk);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16k") != 0) {
        GTEST_SKIP() << "needs to mount a tmpfs (root): " << std::strerror(errno);
    }
    struct Unmount {
        fs::path p;
        ~Unmount() { umount2(p.c_str(), MNT_DETACH); }
    } unmount{disk};
    for (const char* file : {"full.mp4", "full.mkv"}) {
        SCOPED_TRACE(file);
        const fs::path path = disk / file;
        { std::ofstream(path) << "older"; }
        const testing::Result r =
            testing::run({"--headless", "--frames", "150", "--video", path.string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(testing::lines(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find(path.string()), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
        EXPECT_EQ(testing::read_text(path), "older");
        EXPECT_TRUE(hidden_files(disk).empty());
        fs::remove(path);
    }
}

// A frame of plain colour `index`, and a DAC where every entry is grey level i.
struct Flat {
    std::vector<uint8_t> visible = std::vector<uint8_t>(kDisplayBytes, 0);
    std::vector<uint8_t> dac = std::vector<uint8_t>(768, 0);
    Flat() {
        for (int i = 0; i < 256; ++i) dac[i * 3] = dac[i * 3 + 1] = dac[i * 3 + 2] = i & 63;
    }
};

TEST(VideoWriter, AbandonedWriterLeavesNothing) {
    TempDir dir;
    const fs::path path = dir.path() / "gone.mp4";
    std::string error;
    {
        auto w = VideoWriter::start({path.string(), VideoFormat::kMp4, {320, 240}}, error);
        ASSERT_NE(w, nullptr) << error;
        Flat f;
        for (int i = 0; i < 30; ++i) {
            ASSERT_EQ(w->add_frame(f.visible.data(), f.dac.data(), {}), VideoAdd::kQueued);
        }
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Sound is placed to end where the next picture starts: the sound before
// the first frame is left out, missing sound (a restart, a seek) is made up
// with silence, surplus sound is dropped from the front, and uninterrupted
// sound passes unchanged.
TEST(VideoWriter, SoundIsPaddedOrTrimmedToThePicture) {
    TempDir dir;
    const fs::path path = dir.path() / "sound.mkv";
    std::string error;
    auto w = VideoWriter::start({path.string(), VideoFormat::kMkv}, error);
    ASSERT_NE(w, nullptr) << error;
    ASSERT_TRUE(w->ready(error)) << error;
    Flat f;
    std::vector<int16_t> expected;
    int16_t next = 1;
    auto batch = [&](std::size_t n) {
        std::vector<int16_t> s(n);
        for (auto& v : s) v = next++;
        return s;
    };
    for (uint64_t j = 0; j < 40; ++j) {
        const std::size_t due = video_samples_before_frame(j) - expected.size();
        std::vector<int16_t> s;
        if (j == 0) {
            s = batch(685);  // before the video: left out
        } else if (j < 10 || j >= 30) {
            s = batch(due);  // in step
            expected.insert(expected.end(), s.begin(), s.end());
        } else if (j < 20) {
            // none: silence in its place
            expected.insert(expected.end(), due, 0);
        } else if (j == 20) {
            s = batch(due + 5000);  // too much: the newest `due` remain
            expected.insert(expected.end(), s.end() - static_cast<std::ptrdiff_t>(due), s.end());
        } else {
            s = batch(due + 20);  // within the slack: kept whole
            expected.insert(expected.end(), s.begin(), s.end());
        }
        ASSERT_EQ(w->add_frame(f.visible.data(), f.dac.data(), s), VideoAdd::kQueued);
    }
    const std::vector<int16_t> tail = batch(100);
    expected.insert(expected.end(), tail.begin(), tail.end());
    ASSERT_EQ(w->add_samples(tail), VideoAdd::kQueued);
    ASSERT_TRUE(w->wait(error)) << error;
    const Decoded d = decode_video_file(path.string());
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.pictures, 40);
    ASSERT_EQ(d.samples.size(), expected.size());
    EXPECT_EQ(d.samples, expected);
}

TEST(VideoWriter, ReplacesOnlyWhenDoneAndFollowsALink) {
    TempDir dir;
    const fs::path real = dir.path() / "real.gif";
    const fs::path link = dir.path() / "link.gif";
    { std::ofstream(real) << "older"; }
    fs::create_symlink(real, link);
    std::string error;
    auto w = VideoWriter::start({link.string(), VideoFormat::kGif, {64, 48}}, error);
    ASSERT_NE(w, nullptr) << error;
    Flat f;
    for (int i = 0; i < 20; ++i) w->add_frame(f.visible.data(), f.dac.data(), {});
    EXPECT_EQ(testing::read_text(real), "older") << "replaced only once complete";
    ASSERT_TRUE(w->wait(error)) << error;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(testing::read_text(real).substr(0, 6), "GIF89a");
    const Decoded d = decode_video_file(link.string());
    EXPECT_EQ(d.error, "");
    EXPECT_EQ(d.pictures, static_cast<int64_t>(first_picture_of_frame(20, {kGifRate, 1})));
    // A GIF that loops for ever: the application extension with count 0.
    const std::string bytes = testing::read_text(real);
    const auto ext = bytes.find("NETSCAPE2.0");
    ASSERT_NE(ext, std::string::npos);
    EXPECT_EQ(bytes.substr(ext + 11, 5), std::string("\x03\x01\x00\x00\x00", 5));
}

// A recording that ends before its first frame (F10 twice while paused)
// leaves no file at all, in every format, and is no failure: a video of no
// frame is no video, and some formats cannot even be finished without one.
TEST(VideoWriter, ARecordingOfNoFrameLeavesNoFile) {
    TempDir dir;
    for (const char* name : {"empty.mp4", "empty.webm", "empty.mkv", "empty.gif"}) {
        SCOPED_TRACE(name);
        const fs::path path = dir.path() / name;
        const VideoFormat format = *video_format_of_path(name);
        for (const bool live : {false, true}) {
            std::string error;
            auto w = VideoWriter::start({path.string(), format, {320, 240}, live}, error);
            ASSERT_NE(w, nullptr) << error;
            ASSERT_TRUE(w->ready(error)) << error;
            const std::vector<int16_t> tail(500, 1000);
            w->add_samples(tail);  // the sound up to the exit comes all the same
            EXPECT_TRUE(w->wait(error)) << error;
            EXPECT_TRUE(fs::is_empty(dir.path())) << "a file of no frame was left";
        }
        std::string error;
        auto w = VideoWriter::start({path.string(), format, {320, 240}, true}, error);
        ASSERT_NE(w, nullptr) << error;
        const VideoResult r = w->finish(kVideoFinishLimitMs);
        EXPECT_EQ(r.end, VideoEnd::kEmpty);
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
}

// The end of a run that cannot wait: once the limit has passed, what is
// still queued is dropped and the video is finished with the frames
// encoded by then; it plays, and holds exactly as many frames as it says.
TEST(VideoWriter, FinishingCutAtItsLimitKeepsTheFramesEncodedSoFar) {
    TempDir dir;
    const fs::path path = dir.path() / "cut.mp4";
    std::string error;
    constexpr std::size_t kQueued = 150;
    auto w =
        VideoWriter::start({path.string(), VideoFormat::kMp4, {1920, 1440}, true, kQueued}, error);
    ASSERT_NE(w, nullptr) << error;
    ASSERT_TRUE(w->ready(error)) << error;
    Flat f;
    for (std::size_t i = 0; i < kQueued; ++i) {
        for (std::size_t p = 0; p < f.visible.size(); ++p) {
            f.visible[p] = static_cast<uint8_t>((p * 31 + i * 17) ^ (p >> 9));
        }
        const std::vector<int16_t> samples(
            video_samples_before_frame(i) - (i == 0 ? 0 : video_samples_before_frame(i - 1)),
            static_cast<int16_t>(i * 100));
        ASSERT_EQ(w->add_frame(f.visible.data(), f.dac.data(), samples), VideoAdd::kQueued);
    }
    // 150 frames of this size take any encoder far longer than no time. (On
    // a machine so busy that not one was encoded yet, there is no video.)
    const VideoResult r = w->finish(0);
    if (r.end == VideoEnd::kEmpty) {
        EXPECT_TRUE(fs::is_empty(dir.path()));
        return;
    }
    ASSERT_EQ(r.end, VideoEnd::kCut) << r.error;
    EXPECT_LT(r.frames, kQueued);
    const Decoded d = decode_video_file(path.string());
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.pictures, static_cast<int64_t>(r.frames));
    EXPECT_TRUE(hidden_files(dir.path()).empty());
}

// A live recording never holds up its caller: with the encoder behind, the
// frame is refused, and what was taken still makes a finished video.
TEST(VideoWriter, LiveQueueRefusesInsteadOfWaiting) {
    TempDir dir;
    const fs::path path = dir.path() / "live.mp4";
    std::string error;
    VideoSettings s{path.string(), VideoFormat::kMp4, {1920, 1440}, true, 3};
    auto w = VideoWriter::start(s, error);
    ASSERT_NE(w, nullptr) << error;
    Flat f;
    uint64_t taken = 0;
    VideoAdd added = VideoAdd::kQueued;
    for (int i = 0; i < 1000 && added == VideoAdd::kQueued; ++i) {
        f.visible.assign(kDisplayBytes, static_cast<uint8_t>(i * 7));  // each frame new
        added = w->add_frame(f.visible.data(), f.dac.data(), {});
        taken += added == VideoAdd::kQueued;
    }
    EXPECT_EQ(added, VideoAdd::kFull);
    EXPECT_EQ(w->frames(), taken);
    ASSERT_TRUE(w->wait(error)) << error;
    const Decoded d = decode_video_file(path.string());
    EXPECT_EQ(d.error, "");
    EXPECT_EQ(d.pictures, static_cast<int64_t>(taken));
}

}  // namespace
}  // namespace korva
