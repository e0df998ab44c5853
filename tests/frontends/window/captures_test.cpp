// The window's captures, in a real window under a virtual X server: a video
// from the first frame, F10 to stop it and start another, F12 for a
// screenshot; the title tells, the paths are printed, and the files play.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/decode.h"
#include "support/program.h"
#include "support/run_outputs.h"
#include "support/temp_dir.h"

namespace korva {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace korva::testing;

std::vector<fs::path> files_in(const fs::path& dir, const std::string& extension) {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().extension() == extension) found.push_back(e.path());
    }
    return found;
}

TEST(WindowCaptures, VideoKeysScreenshotKeysAndTheTitle) {
    if (!have_program("Xvfb") || !have_program("xdotool")) {
        GTEST_SKIP() << "needs Xvfb and xdotool";
    }
    VirtualScreen screen;
    ASSERT_TRUE(screen.start()) << "could not start Xvfb";
    const std::string& d = screen.display();
    TempDir dir;
    const fs::path caps = dir.path() / "captures";
    const fs::path whole = dir.path() / "whole.mkv";
    const pid_t demo = spawn(
        {binary(), "--scale", "1", "--mute", "--checksums", "--video", whole.string(),
         "--capture-dir", caps.string(), "--capture-format", "gif", "--video-size", "320x240"},
        dir.path() / "out", dir.path() / "err", {"DISPLAY=" + d, lsan_options()});
    const auto id =
        capture({"timeout", "10", "xdotool", "search", "--sync", "--name", "KORVA DEMO"}, d, 12s);
    ASSERT_TRUE(id) << read_text(dir.path() / "err");
    const std::string wid = lines(*id).at(0);
    auto title = [&] {
        const auto t = capture({"xdotool", "getwindowname", wid}, d, 5s);
        return t ? *t : std::string();
    };
    EXPECT_TRUE(eventually([&] { return title().find("REC") != std::string::npos; }, 5s))
        << title();
    ASSERT_TRUE(capture({"xdotool", "windowfocus", "--sync", wid}, d, 5s));
    // The window prints each frame's checksum line as it shows the frame.
    const fs::path out = dir.path() / "out";
    auto shown_reaches = [&](uint64_t frame) {
        return eventually([&] { return last_checksum_frame(out) >= frame; }, 60s);
    };
    ASSERT_TRUE(shown_reaches(70));  // a second of the video

    // F12: a 1280 x 960 PNG in the capture directory, named after the frame.
    ASSERT_TRUE(capture({"xdotool", "key", "F12"}, d, 5s));
    ASSERT_TRUE(eventually([&] { return files_in(caps, ".png").size() == 1; }, 5s));
    const fs::path png = files_in(caps, ".png").at(0);
    EXPECT_TRUE(std::regex_match(png.filename().string(),
                                 std::regex(R"(korva-demo-\d{8}-\d{6}-f\d{6}\.png)")))
        << png;
    EXPECT_TRUE(
        eventually([&] { return title().find("saved korva-demo-") != std::string::npos; }, 3s))
        << title();
    const Decoded shot = decode_video_file(png.string());
    ASSERT_EQ(shot.error, "");
    ASSERT_EQ(shot.streams.size(), 1u);
    EXPECT_EQ(shot.streams[0].width, 1280);
    EXPECT_EQ(shot.streams[0].height, 960);

    // F10 stops the video that began with the first frame: it is finished
    // and in place while the show goes on.
    // (Its encoder runs below the show's priority while the show plays: on a
    // busy machine it takes its time, so the wait is long.)
    ASSERT_TRUE(capture({"xdotool", "key", "F10"}, d, 5s));
    ASSERT_TRUE(eventually([&] { return fs::exists(whole); }, 60s));
    EXPECT_TRUE(eventually([&] { return title().find("REC") == std::string::npos; }, 3s))
        << title();
    // F10 again records a GIF into the capture directory until the end.
    ASSERT_TRUE(capture({"xdotool", "key", "F10"}, d, 5s));
    EXPECT_TRUE(eventually([&] { return title().find("REC") != std::string::npos; }, 3s))
        << title();
    ASSERT_TRUE(shown_reaches(last_checksum_frame(out) + 110));  // about 1.5 s of the GIF
    ASSERT_TRUE(capture({"xdotool", "key", "Escape"}, d, 5s));
    const auto status = wait_for(demo, 20s);
    ASSERT_TRUE(status);
    // Where the encoder runs far slower than the show (the sanitizers' build),
    // the GIF still being encoded at the end may be cut after a few seconds:
    // a note says so, the status says frames were lost, and the GIF plays.
    const bool gif_cut = read_text(dir.path() / "err").find("ends after") != std::string::npos;
    EXPECT_EQ(*status, gif_cut ? 1 : 0) << read_text(dir.path() / "err");

    const Decoded mkv = decode_video_file(whole.string());
    ASSERT_EQ(mkv.error, "");
    EXPECT_GT(mkv.pictures, 30);
    EXPECT_EQ(mkv.streams.at(0).width, 320);
    EXPECT_FALSE(mkv.samples.empty()) << "muted, yet the video has the sound";

    const auto gifs = files_in(caps, ".gif");
    ASSERT_EQ(gifs.size(), 1u);
    const Decoded gif = decode_video_file(gifs[0].string());
    ASSERT_EQ(gif.error, "");
    EXPECT_EQ(gif.streams.at(0).width, 320);
    EXPECT_EQ(gif.streams.at(0).height, 240);
    if (!gif_cut) {
        EXPECT_GT(gif.pictures, 50) << "about 1.5 s at 50 frames/s";
    }
    EXPECT_GT(gif.pictures, 0);

    // Each file's path was printed once it was in place.
    const std::string err = read_text(dir.path() / "err");
    for (const fs::path& p : {png, whole, gifs[0]}) {
        if (gif_cut && p == gifs[0]) continue;
        EXPECT_NE(err.find("saved " + p.string()), std::string::npos) << err;
    }
    for (const auto& e : fs::directory_iterator(caps)) {
        EXPECT_NE(e.path().filename().string()[0], '.') << "left behind: " << e.path();
    }
}

// Videos of a window session that seeks, pauses and steps: the run's own
// video and an F10 capture each decode with no word from FFmpeg's program,
// and the archival one converts to as many images as it has frames.
TEST(WindowCaptures, VideosAcrossSeeksAndPausesDecodeWithoutAWord) {
    if (!have_program("Xvfb") || !have_program("xdotool") || !have_program("ffmpeg")) {
        GTEST_SKIP() << "needs Xvfb, xdotool and ffmpeg";
    }
    VirtualScreen screen;
    ASSERT_TRUE(screen.start()) << "could not start Xvfb";
    const std::string& d = screen.display();
    TempDir dir;
    const fs::path caps = dir.path() / "captures";
    const fs::path whole = dir.path() / "whole.webm";
    const fs::path out = dir.path() / "out";
    const pid_t demo = spawn({binary(), "--scale", "1", "--mute", "--from", "2400", "--checksums",
                              "--video", whole.string(), "--video-size", "320x240", "--capture-dir",
                              caps.string(), "--capture-format", "mkv"},
                             out, dir.path() / "err", {"DISPLAY=" + d, lsan_options()});
    // Waits until the window has shown `n` frames more (a checksum line
    // each), however slowly a busy machine lets it play.
    auto shows = [&](std::size_t n) {
        const auto shown = [&] { return lines(read_text(out)).size(); };
        const std::size_t from = shown();
        return eventually([&] { return shown() >= from + n; }, 60s);
    };
    const auto id =
        capture({"timeout", "10", "xdotool", "search", "--sync", "--name", "KORVA DEMO"}, d, 12s);
    ASSERT_TRUE(id) << read_text(dir.path() / "err");
    const std::string wid = lines(*id).at(0);
    ASSERT_TRUE(capture({"xdotool", "windowfocus", "--sync", wid}, d, 5s));
    auto keys = [&](std::vector<std::string> k) {
        k.insert(k.begin(), {"xdotool", "key", "--delay", "40"});
        ASSERT_TRUE(capture(k, d, 10s));
    };
    auto title = [&] {
        const auto t = capture({"xdotool", "getwindowname", wid}, d, 5s);
        return t ? *t : std::string();
    };
    ASSERT_TRUE(shows(40));
    // Back, forward, paused with steps, on again; then F10 ends the run's
    // video and F10 starts a capture, which goes through the same.
    keys({"F7", "9", "F8", "F5", "F6", "F6", "shift+F6", "F5"});
    ASSERT_TRUE(shows(40));
    keys({"F10"});
    ASSERT_TRUE(eventually([&] { return fs::exists(whole); }, 60s));
    keys({"F10"});
    ASSERT_TRUE(eventually([&] { return title().find("REC") != std::string::npos; }, 5s));
    ASSERT_TRUE(shows(35));
    keys({"F7", "F5", "F6", "shift+F6", "F5", "F8", "6"});
    ASSERT_TRUE(shows(40));
    keys({"Escape"});
    const auto status = wait_for(demo, 20s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0) << read_text(dir.path() / "err");

    const auto mkvs = files_in(caps, ".mkv");
    ASSERT_EQ(mkvs.size(), 1u);
    for (const fs::path& video : {whole, mkvs[0]}) {
        SCOPED_TRACE(video.filename().string());
        const Decoded v = decode_video_file(video.string());
        ASSERT_EQ(v.error, "");
        EXPECT_GT(v.pictures, 30);
        const Result decoded = run_command(
            {"ffmpeg", "-nostdin", "-v", "warning", "-i", video.string(), "-f", "null", "-"});
        EXPECT_EQ(decoded.status, 0);
        EXPECT_EQ(decoded.out + decoded.err, "");
        if (video.extension() == ".mkv") {
            const fs::path images = dir.path() / "images";
            fs::create_directories(images);
            const Result converted = run_command({"ffmpeg", "-nostdin", "-v", "warning", "-i",
                                                  video.string(), (images / "f%06d.png").string()});
            EXPECT_EQ(converted.err, "");
            EXPECT_EQ(std::distance(fs::directory_iterator(images), fs::directory_iterator()),
                      v.pictures);
        }
    }
}

}  // namespace
}  // namespace korva
