// What the window shows, pixel for pixel, in a real window under a virtual
// X server: paused, its inside is exactly the F12 screenshot of the same
// frame, which the program makes apart from the window, in memory. The
// window's pixels are SDL's surface, which SDL hands the server in shared
// memory, or sends over the connection when the server has none (Xvfb
// -extension MIT-SHM). Either way nothing may be missing, late, shifted or
// of other colours: the streamed stores, the changed blocks and the
// rectangles sent are all checked here at once. Paused, the window shows
// its seek bar over the bottom of the picture, which no screenshot holds:
// its band is left out of the comparison.
#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "player/layout.h"
#include "player/seek_bar.h"
#include "support/program.h"
#include "support/run_outputs.h"
#include "support/temp_dir.h"

namespace korva {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace korva::testing;

constexpr const char* kTitle = "KORVA DEMO V0.1";

// The PNG's pixels as RGB rows; empty when it cannot be read.
std::vector<uint8_t> read_rgb(const fs::path& path, int& width, int& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return rgb;
}

std::optional<fs::path> only_png(const fs::path& dir) {
    std::vector<fs::path> found;
    if (fs::exists(dir)) {
        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.path().extension() == ".png") found.push_back(e.path());
        }
    }
    if (found.size() != 1) return std::nullopt;
    return found[0];
}

// Pauses the show in its ball phase, takes the F12 screenshot, and
// compares the window's inside with it.
void expect_window_shows_the_screenshot(const std::vector<std::string>& xvfb_options) {
    VirtualScreen screen;
    ASSERT_TRUE(screen.start("1280x1024x24", xvfb_options)) << "could not start Xvfb";
    const std::string& d = screen.display();
    TempDir dir;
    const fs::path caps = dir.path() / "captures";
    const pid_t demo =
        spawn({binary(), "--scale", "4", "--mute", "--from", "3000", "--checksums", "--capture-dir",
               caps.string()},
              dir.path() / "out", dir.path() / "err", {"DISPLAY=" + d, lsan_options()});
    const auto window = find_window(d, kTitle);
    ASSERT_TRUE(window) << read_text(dir.path() / "err");
    ASSERT_EQ(window->width, 1280);
    ASSERT_EQ(window->height, 960);
    ASSERT_TRUE(capture({"xdotool", "windowfocus", "--sync", window->id}, d, 5s));
    // Twenty frames of balls, stars and scroller moving: the window has
    // drawn changed blocks over the first whole picture.
    ASSERT_TRUE(eventually([&] { return last_checksum_frame(dir.path() / "out") >= 3020; }, 60s));

    ASSERT_TRUE(capture({"xdotool", "key", "Pause"}, d, 5s));
    auto title = [&] {
        const auto t = capture({"xdotool", "getwindowname", window->id}, d, 5s);
        return t ? *t : std::string();
    };
    ASSERT_TRUE(eventually([&] { return title().find("PAUSED") != std::string::npos; }, 20s))
        << title();
    ASSERT_TRUE(capture({"xdotool", "key", "F12"}, d, 5s));
    ASSERT_TRUE(eventually([&] { return only_png(caps).has_value(); }, 5s));
    int w = 0, h = 0;
    std::vector<uint8_t> want;
    ASSERT_TRUE(eventually(
        [&] {
            want = read_rgb(*only_png(caps), w, h);  // once it is written in whole
            return !want.empty();
        },
        5s));
    ASSERT_EQ(w, 1280);
    ASSERT_EQ(h, 960);

    // The screen shows the paused frame once the server has drawn it, the
    // seek bar's band apart.
    const PictureRect band = seek_bar_geometry(fit_picture(w, h)).band;
    const auto under_bar = [&](int x, int y) {
        return x >= band.x && x < band.x + band.w && y >= band.y && y < band.y + band.h;
    };
    int differing = 0;
    bool lit = false;
    const auto end = std::chrono::steady_clock::now() + 20s;
    do {
        const auto shot = screenshot(d, dir.path() / "shot.ppm");
        if (!shot) continue;
        differing = 0;
        lit = false;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                if (under_bar(x, y)) continue;
                const Rgb c = shot->at(window->x + x, window->y + y);
                const uint8_t* p = &want[(std::size_t(y) * w + x) * 3];
                differing += c.r != p[0] || c.g != p[1] || c.b != p[2];
                lit = lit || c.r != 0 || c.g != 0 || c.b != 0;
            }
        }
    } while (differing != 0 && std::chrono::steady_clock::now() < end);
    EXPECT_TRUE(lit) << "nothing drawn";
    EXPECT_EQ(differing, 0) << "pixels of the window unlike the screenshot";

    // ESC reaches the show even while paused: it resumes and ends it, so a
    // second key could find no window left to go to.
    ASSERT_TRUE(capture({"xdotool", "key", "Escape"}, d, 5s));
    const auto status = wait_for(demo, 20s);
    ASSERT_TRUE(status) << "ESC did not end the show";
    EXPECT_EQ(*status, 0) << read_text(dir.path() / "err");
}

TEST(ShownPicture, TheWindowShowsTheScreenshotOfItsFrame) {
    if (!have_window_tools()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
    {
        SCOPED_TRACE("shared memory");
        expect_window_shows_the_screenshot({});
    }
    {
        SCOPED_TRACE("no shared memory");
        expect_window_shows_the_screenshot({"-extension", "MIT-SHM"});
    }
}

}  // namespace
}  // namespace korva
