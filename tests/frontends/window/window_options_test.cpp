// The window's own options, in a real window under a virtual X server: the
// line it prints at start, --volume on a real sound device (SDL's driver
// that writes what the device plays into a file), and --integer-scale with
// the key that switches it.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "player/key_table.h"
#include "player/sound.h"
#include "support/pcm.h"
#include "support/program.h"

namespace {

using namespace korva::testing;

constexpr const char* kTitle = "KORVA DEMO V0.1";

TEST(WindowOptions, VolumeScalesTheDeviceOnlyAndTheStartLineSaysTheKeys) {
    if (!have_window_tools()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
    VirtualScreen screen;
    ASSERT_TRUE(screen.start()) << "could not start Xvfb";
    TempDir dir;
    const fs::path device = dir.path() / "device.raw";
    const fs::path wav = dir.path() / "window.wav";
    // 300 frames hold the welcome line's chirps; the run takes 4.3 s.
    const pid_t demo = spawn({binary(), "--frames", "300", "--volume", "50", "--wav", wav.string()},
                             dir.path() / "out", dir.path() / "err",
                             {"DISPLAY=" + screen.display(), "SDL_AUDIODRIVER=disk",
                              "SDL_DISKAUDIOFILE=" + device.string(), lsan_options()});
    const auto status = wait_for(demo, 30s);
    ASSERT_TRUE(status) << "the window did not end at --frames";
    ASSERT_EQ(*status, 0) << read_text(dir.path() / "err");

    // One line on the terminal, on stderr (stdout is the show's): the keys,
    // and what draws the picture (under Xvfb, OpenGL is drawn in software).
    EXPECT_EQ(read_text(dir.path() / "err"),
              std::string("korva-demo: ") + std::string(korva::start_line()) + "; renderer cpu\n");
    EXPECT_EQ(read_text(dir.path() / "out"), "");

    // The WAV file has the exact samples of a headless run.
    const fs::path headless = dir.path() / "headless.wav";
    const Result h = run({"--headless", "--frames", "300", "--wav", headless.string()});
    ASSERT_EQ(h.status, 0) << h.err;
    const std::string wav_bytes = read_text(wav);
    ASSERT_EQ(wav_bytes, read_text(headless));
    ASSERT_GT(wav_bytes.size(), 44u);
    const std::vector<int16_t> exact = pcm16_samples(wav_bytes.substr(44));

    // The device played those samples at a quarter of their amplitude: every
    // value it got is one of them scaled so, and it got the chirps at that
    // level (a frame's samples may be dropped when the device runs behind,
    // so not necessarily the loudest of all).
    const uint32_t gain = korva::volume_gain(50);
    std::set<int16_t> scaled;
    int16_t loudest = 0;
    for (const int16_t s : exact) {
        int16_t out = 0;
        korva::apply_gain({&s, 1}, gain, {&out, 1});
        scaled.insert(out);
        loudest = std::max(loudest, out);
    }
    ASSERT_GT(loudest, 1000) << "the chirps are missing from the show's sound";
    const std::vector<int16_t> played = pcm16_samples(read_text(device));
    ASSERT_GT(played.size(), 48'000u) << "the sound device played less than a second";
    int16_t played_loudest = 0;
    std::size_t strangers = 0;
    for (const int16_t s : played) {
        strangers += scaled.count(s) == 0;
        played_loudest = std::max(played_loudest, s);
    }
    EXPECT_EQ(strangers, 0u);
    EXPECT_LE(played_loudest, loudest);
    EXPECT_GE(played_loudest, loudest * 9 / 10);
}

// The window's inside in a screenshot.
struct Area {
    int x, y, w, h;
};

bool black(const Rgb& c) {
    return c.r == 0 && c.g == 0 && c.b == 0;
}

// Whether everything outside `picture` (inside the window) is black, and
// every fx x fy block of `picture` is one colour; `lit` counts the
// picture's non-black pixels.
struct Blocks {
    bool borders_black = true;
    int mixed_blocks = 0;
    int lit = 0;
};

Blocks inspect(const Screenshot& s, const Area& window, const Area& picture, int fx, int fy) {
    Blocks b;
    for (int y = 0; y < window.h; ++y) {
        for (int x = 0; x < window.w; ++x) {
            const bool inside = x >= picture.x && x < picture.x + picture.w && y >= picture.y &&
                                y < picture.y + picture.h;
            const Rgb c = s.at(window.x + x, window.y + y);
            if (!inside && !black(c)) b.borders_black = false;
            if (inside && !black(c)) ++b.lit;
        }
    }
    for (int by = picture.y; by < picture.y + picture.h; by += fy) {
        for (int bx = picture.x; bx < picture.x + picture.w; bx += fx) {
            const Rgb first = s.at(window.x + bx, window.y + by);
            bool same = true;
            for (int y = by; y < by + fy && same; ++y) {
                for (int x = bx; x < bx + fx && same; ++x) {
                    const Rgb c = s.at(window.x + x, window.y + y);
                    same = c.r == first.r && c.g == first.g && c.b == first.b;
                }
            }
            b.mixed_blocks += !same;
        }
    }
    return b;
}

TEST(WindowOptions, IntegerScaleDrawsWholePixelBlocksAndF2SwitchesIt) {
    if (!have_window_tools()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
    VirtualScreen screen;
    ASSERT_TRUE(screen.start()) << "could not start Xvfb";
    const std::string& d = screen.display();
    TempDir dir;
    const pid_t demo =
        spawn({binary(), "--scale", "4", "--integer-scale", "--mute"}, dir.path() / "out",
              dir.path() / "err", {"DISPLAY=" + d, lsan_options()});
    const auto window = find_window(d, kTitle);
    ASSERT_TRUE(window) << read_text(dir.path() / "err");
    ASSERT_EQ(window->width, 1280);
    ASSERT_EQ(window->height, 960);
    const Area inside{window->x, window->y, window->width, window->height};
    // 1280 x 960: blocks 3 wide and 4 high (960 x 800, 1.2 : 1), centred.
    const Area whole{160, 80, 960, 800};
    const Area filled{0, 0, 1280, 960};
    ASSERT_TRUE(capture({"xdotool", "windowfocus", "--sync", window->id}, d, 5s));

    // Polls screenshots for up to `limit` until `ok` holds of one; returns
    // the last inspection.
    auto until = [&](const Area& picture, auto ok, std::chrono::milliseconds limit) {
        Blocks b;
        const auto end = std::chrono::steady_clock::now() + limit;
        do {
            const auto shot = screenshot(d, dir.path() / "shot.ppm");
            if (!shot) continue;
            b = inspect(*shot, inside, picture, 3, 4);
            if (ok(b)) break;
        } while (std::chrono::steady_clock::now() < end);
        return b;
    };
    auto whole_pixels = [](const Blocks& b) {
        return b.lit > 0 && b.borders_black && b.mixed_blocks == 0;
    };
    // Filling the window, the picture's 4-pixel columns and 4.8-pixel rows
    // cross the 3 x 4 blocks.
    auto filling = [](const Blocks& b) { return b.lit > 0 && b.mixed_blocks > 0; };

    Blocks b = until(whole, whole_pixels, 10s);
    EXPECT_TRUE(b.borders_black);
    EXPECT_EQ(b.mixed_blocks, 0);
    EXPECT_GT(b.lit, 0) << "nothing drawn";

    ASSERT_TRUE(capture({"xdotool", "key", "F2"}, d, 5s));
    b = until(filled, filling, 5s);
    EXPECT_GT(b.mixed_blocks, 0) << "F2 did not switch to the filled picture";

    ASSERT_TRUE(capture({"xdotool", "key", "F2"}, d, 5s));
    b = until(whole, whole_pixels, 5s);
    EXPECT_TRUE(b.borders_black);
    EXPECT_EQ(b.mixed_blocks, 0) << "F2 did not switch back to whole pixels";

    ASSERT_TRUE(capture({"xdotool", "key", "Escape"}, d, 5s));
    const auto status = wait_for(demo, 5s);
    ASSERT_TRUE(status) << "ESC did not end the show";
    EXPECT_EQ(*status, 0) << read_text(dir.path() / "err");
    EXPECT_EQ(read_text(dir.path() / "out"), "Have Fun - Korva!\n\r");
}

}  // namespace
