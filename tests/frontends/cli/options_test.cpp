#include "frontends/cli/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korva {
namespace {

ParseResult parse(std::vector<std::string_view> args) {
    return parse_options(args);
}

struct GoodCase {
    std::vector<std::string_view> args;
    ParseAction action;
    std::function<void(const Options&)> check;
};

TEST(Options, AcceptsWellFormedCommandLines) {
    const std::vector<GoodCase> cases = {
        {{},
         ParseAction::kRun,
         [](const Options& o) {
             EXPECT_FALSE(o.headless);
             EXPECT_FALSE(o.frames);
             EXPECT_EQ(o.memory_kib, 640u);
             EXPECT_FALSE(o.scale);
             EXPECT_TRUE(o.record_dir.empty());
             EXPECT_TRUE(o.wav_path.empty());
         }},
        {{"--headless", "--frames", "10"},
         ParseAction::kRun,
         [](const Options& o) {
             EXPECT_TRUE(o.headless);
             EXPECT_EQ(o.frames, 10u);
         }},
        {{"--headless", "--frames=10000000000"},
         ParseAction::kRun,
         [](const Options& o) { EXPECT_EQ(o.frames, 10'000'000'000u); }},
        {{"--headless", "--type", "5:\\e"},
         ParseAction::kRun,
         [](const Options& o) {
             ASSERT_EQ(o.typed.size(), 1u);
             EXPECT_EQ(o.typed[0].frame, 5u);
             EXPECT_EQ(o.typed[0].bytes, "\x1b");
             EXPECT_FALSE(o.frames);
         }},
        {{"--type", "3:a\\x41\\\\b", "--type=1:", "--type", "2:x:y"},
         ParseAction::kRun,
         [](const Options& o) {
             ASSERT_EQ(o.typed.size(), 3u);
             EXPECT_EQ(o.typed[0].bytes, "aA\\b");
             EXPECT_EQ(o.typed[1].frame, 1u);
             EXPECT_EQ(o.typed[1].bytes, "");
             EXPECT_EQ(o.typed[2].bytes, "x:y");  // only the first colon separates
         }},
        {{"--type", "1:\\xfF\\x00"},
         ParseAction::kRun,
         [](const Options& o) { EXPECT_EQ(o.typed[0].bytes, std::string("\xff\0", 2)); }},
        {{"--memory", "0"},
         ParseAction::kRun,
         [](const Options& o) { EXPECT_EQ(o.memory_kib, 0u); }},
        {{"--memory=640", "--scale", "16", "--fullscreen", "--mute"},
         ParseAction::kRun,
         [](const Options& o) {
             EXPECT_EQ(o.memory_kib, 640u);
             EXPECT_EQ(o.scale, 16u);
             EXPECT_TRUE(o.fullscreen);
             EXPECT_TRUE(o.mute);
         }},
        {{"--checksums", "--record", "out dir", "--wav", "a.wav", "--headless", "--frames", "1"},
         ParseAction::kRun,
         [](const Options& o) {
             EXPECT_TRUE(o.checksums);
             EXPECT_EQ(o.record_dir, "out dir");
             EXPECT_EQ(o.wav_path, "a.wav");
         }},
        {{"--headless", "--scale", "2", "--mute", "--fullscreen", "--frames", "3"},
         ParseAction::kRun,
         [](const Options& o) { EXPECT_TRUE(o.headless); }},
        {{"--help"}, ParseAction::kHelp, nullptr},
        {{"-h"}, ParseAction::kHelp, nullptr},
        {{"--frames", "3", "--help"}, ParseAction::kHelp, nullptr},
        {{"--record=--checksums", "--frames=2", "--headless"},
         ParseAction::kRun,
         [](const Options& o) { EXPECT_EQ(o.record_dir, "--checksums"); }},
        {{"--version"}, ParseAction::kVersion, nullptr},
        {{"--headless", "--frames", "9", "--video", "out/show.MP4", "--quiet"},
         ParseAction::kRun,
         [](const Options& o) {
             EXPECT_EQ(o.video_path, "out/show.MP4");
             EXPECT_FALSE(o.video_size);
             EXPECT_TRUE(o.quiet);
         }},
        {{"--video=a.webm", "--video-size", "1920x1080"},
         ParseAction::kRun,
         [](const Options& o) {
             EXPECT_EQ(o.video_path, "a.webm");
             EXPECT_EQ(o.video_size, (VideoSize{1920, 1080}));
         }},
        {{"--video", "a.gif", "--video-size=16X16"},
         ParseAction::kRun,
         [](const Options& o) {
             EXPECT_EQ(o.video_size, (VideoSize{16, 16}));
         }},
        {{"--video", "a.mp4", "--video-size", "7680x4320"},
         ParseAction::kRun,
         [](const Options& o) {
             EXPECT_EQ(o.video_size, (VideoSize{7680, 4320}));
         }},
        {{},
         ParseAction::kRun,
         [](const Options& o) {
             EXPECT_TRUE(o.video_path.empty());
             EXPECT_TRUE(o.capture_dir.empty());
             EXPECT_EQ(o.capture_format, VideoFormat::kMp4);
             EXPECT_FALSE(o.quiet);
         }},
        {{"--capture-dir", "shots", "--capture-format", "gif"},
         ParseAction::kRun,
         [](const Options& o) {
             EXPECT_EQ(o.capture_dir, "shots");
             EXPECT_EQ(o.capture_format, VideoFormat::kGif);
         }},
        // An exact video has no size, but the window's captures may.
        {{"--video", "a.mkv", "--video-size", "640x480"},
         ParseAction::kRun,
         [](const Options& o) {
             EXPECT_EQ(o.video_size, (VideoSize{640, 480}));
         }},
        {{"--capture-format", "mkv", "--video", "b.mp4", "--video-size", "640x480"},
         ParseAction::kRun,
         nullptr},
    };
    for (const GoodCase& c : cases) {
        std::string joined;
        for (auto a : c.args) joined += std::string(a) + " ";
        SCOPED_TRACE(joined);
        const ParseResult r = parse(c.args);
        ASSERT_EQ(r.action, c.action) << r.error;
        if (c.check) c.check(r.options);
    }
}

const std::string kLongValue(128 * 1024, '7');

struct BadCase {
    std::vector<std::string_view> args;
    std::string_view named;  // the message must name this
};

TEST(Options, RejectsBadOptionsWithOneLineNamingThem) {
    const std::vector<BadCase> cases = {
        {{"--frames", "0"}, "--frames"},
        {{"--frames", "-1"}, "--frames"},
        {{"--frames", "+5"}, "--frames"},
        {{"--frames", " 5"}, "--frames"},
        {{"--frames", "5x"}, "--frames"},
        {{"--frames", ""}, "--frames"},
        {{"--frames", "abc"}, "--frames"},
        {{"--frames", "10000000001"}, "--frames"},
        {{"--frames", "184467440737095516160000"}, "--frames"},
        {{"--frames"}, "--frames"},
        {{"--frames", "5", "--frames", "6"}, "--frames"},
        {{"--memory", "641"}, "--memory"},
        {{"--memory", "4294967296"}, "--memory"},
        {{"--scale", "0"}, "--scale"},
        {{"--scale", "17"}, "--scale"},
        {{"--type", "abc"}, "--type"},
        {{"--type", "0:x"}, "--type"},
        {{"--type", ":x"}, "--type"},
        {{"--type", "1:\\q"}, "--type"},
        {{"--type", "1:\\x4"}, "--type"},
        {{"--type", "1:\\xg0"}, "--type"},
        {{"--type", "1:abc\\"}, "--type"},
        {{"--record", ""}, "--record"},
        {{"--wav="}, "--wav"},
        {{"--checksums=yes"}, "--checksums"},
        {{"--headless"}, "--headless"},
        {{"--headless", "--type", "3:abc"}, "--headless"},
        {{"--bogus"}, "--bogus"},
        {{"-x"}, "-x"},
        {{"--help", "--bogus"}, "--bogus"},  // --help does not hide a mistake
        {{"--record", "--checksums"}, "--record"},
        {{"--frames", std::string_view(kLongValue)}, "--frames"},
        {{"file.txt"}, "file.txt"},
        {{"--video", "show.avi"}, "--video"},
        {{"--video", "show"}, "--video"},
        {{"--video", ""}, "--video"},
        {{"--video", "a.mp4", "--video", "b.mp4"}, "--video"},
        {{"--video", "a.mp4", "--video-size", "641x480"}, "--video-size"},
        {{"--video", "a.mp4", "--video-size", "640x481"}, "--video-size"},
        {{"--video", "a.mp4", "--video-size", "14x14"}, "--video-size"},
        {{"--video", "a.mp4", "--video-size", "7682x480"}, "--video-size"},
        {{"--video", "a.mp4", "--video-size", "640x4322"}, "--video-size"},
        {{"--video", "a.mp4", "--video-size", "640"}, "--video-size"},
        {{"--video", "a.mp4", "--video-size", "640x"}, "--video-size"},
        {{"--video", "a.mp4", "--video-size", "x480"}, "--video-size"},
        {{"--video", "a.mp4", "--video-size", "640x480x2"}, "--video-size"},
        {{"--video", "a.mp4", "--video-size", "-640x480"}, "--video-size"},
        {{"--headless", "--frames", "5", "--video-size", "640x480"}, "--video-size"},
        {{"--headless", "--frames", "5", "--video", "a.mkv", "--video-size", "640x480"},
         "--video-size"},
        {{"--capture-format", "mkv", "--video-size", "640x480"}, "--video-size"},
        {{"--capture-format", "avi"}, "--capture-format"},
        {{"--capture-format", "MP4"}, "--capture-format"},
        {{"--capture-dir", ""}, "--capture-dir"},
        {{"--quiet=1"}, "--quiet"},
        {{"--"}, "--"},
    };
    for (const BadCase& c : cases) {
        std::string joined;
        for (auto a : c.args) joined += std::string(a) + " ";
        SCOPED_TRACE(joined);
        const ParseResult r = parse(c.args);
        ASSERT_EQ(r.action, ParseAction::kError);
        EXPECT_NE(r.error.find(c.named), std::string::npos) << r.error;
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
        EXPECT_EQ(r.error.rfind("korva-demo: ", 0), 0u) << r.error;
        EXPECT_LT(r.error.size(), 200u) << "a value is cut, not echoed whole";
    }
}

}  // namespace
}  // namespace korva
