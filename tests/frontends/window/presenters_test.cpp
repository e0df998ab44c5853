// The two presenters in a real window under a virtual X server (whose
// OpenGL is Mesa's llvmpipe, drawn in software): OpenGL and the processor
// show the same pixels, which are the frame as the scaler draws it; auto
// takes the processor there; the on-screen display shows over the picture
// and fades, but never enters a screenshot; the present log says what was
// sent; --paused opens on the first frame; the CRT look needs OpenGL; and
// without the font the window plays on and says so once.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/app/core.h"
#include "player/key_table.h"
#include "player/layout.h"
#include "player/picture.h"
#include "player/seek_bar.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace korva {
namespace {

using namespace korva::testing;

constexpr const char* kTitle = "KORVA DEMO V0.1";
constexpr uint64_t kFrame = 3000;  // the ball object, stars and the scroller

// Frame n of the show without keys: its indices and DAC.
struct Frame {
    std::vector<uint8_t> visible, dac;
};

const Frame& frame_of_show(uint64_t n) {
    static std::optional<Frame> frame;
    if (!frame) {
        auto show = std::make_unique<Show>();
        for (uint64_t f = 0; f < n;) f = step_frame(*show).frame;
        const FrameView v = current_frame(*show);
        frame = Frame{{v.visible, v.visible + kDisplayBytes}, {v.dac, v.dac + kDacEntries * 3}};
    }
    return *frame;
}

// A pixel of the expected window that may be anything: the seek bar's,
// which a paused window shows over the bottom of the picture.
constexpr uint32_t kAny = 0xFF000000u;

// The window's inside as the scaler draws the frame: 0x00RRGGBB, black
// around the picture; with `bar` (paused), the seek bar's band kAny.
std::vector<uint32_t> expected_window(const Frame& f, int w, int h, bool whole_pixels,
                                      bool bar = true) {
    const PictureRect r = whole_pixels ? fit_whole_pixels(w, h) : fit_picture(w, h);
    std::vector<uint32_t> out(static_cast<std::size_t>(w) * h, 0);
    PictureScaler scaler;
    configure_scaler(scaler, r.w, r.h, PixelLayout{16, 8, 0, 0});
    std::vector<RowSpan> spans;
    update_picture(scaler, f.visible.data(), f.dac.data(),
                   reinterpret_cast<uint8_t*>(out.data() + static_cast<std::size_t>(r.y) * w + r.x),
                   w * 4, spans);
    if (bar) {
        const PictureRect band = seek_bar_geometry(r).band;
        for (int y = band.y; y < band.y + band.h; ++y) {
            std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(y) * w + band.x, band.w, kAny);
        }
    }
    return out;
}

// How many pixels of the window on screen differ from `want`.
int differing(const Screenshot& shot, const Geometry& g, const std::vector<uint32_t>& want) {
    int n = 0;
    for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) {
            const Rgb c = shot.at(g.x + x, g.y + y);
            const uint32_t p = want[static_cast<std::size_t>(y) * g.width + x];
            if (p == kAny) continue;
            n += c.r != static_cast<int>((p >> 16) & 255) ||
                 c.g != static_cast<int>((p >> 8) & 255) || c.b != static_cast<int>(p & 255);
        }
    }
    return n;
}

// A window run of the program on a virtual screen.
struct WindowRun {
    VirtualScreen screen;
    TempDir dir;
    pid_t pid = -1;
    std::optional<Geometry> window;

    // `prefix`: what runs the program (it gets the program and `args`);
    // `env`: more of its environment.
    bool start(const std::vector<std::string>& args, std::vector<std::string> prefix = {},
               const std::vector<std::string>& env = {}) {
        if (!screen.start()) return false;
        std::vector<std::string> argv = std::move(prefix);
        argv.push_back(binary());
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> vars = {"DISPLAY=" + screen.display(), lsan_options()};
        vars.insert(vars.end(), env.begin(), env.end());
        pid = spawn(argv, dir.path() / "out", dir.path() / "err", vars);
        window = find_window(screen.display(), kTitle);
        return window &&
               capture({"xdotool", "windowfocus", "--sync", window->id}, screen.display(), 5s);
    }
    std::string title() const {
        const auto t = capture({"xdotool", "getwindowname", window->id}, screen.display(), 5s);
        return t ? *t : std::string();
    }
    bool key(const std::string& name) const {
        return capture({"xdotool", "key", name}, screen.display(), 5s).has_value();
    }
    // Takes screenshots until `ok` holds of one (or `limit` is up); returns
    // the last one.
    template <typename Ok>
    std::optional<Screenshot> until(Ok ok, std::chrono::milliseconds limit) {
        std::optional<Screenshot> shot;
        const auto end = std::chrono::steady_clock::now() + limit;
        do {
            shot = screenshot(screen.display(), dir.path() / "shot.ppm");
            if (shot && ok(*shot)) break;
        } while (std::chrono::steady_clock::now() < end);
        return shot;
    }
    std::string err() const { return read_text(dir.path() / "err"); }
    std::string out() const { return read_text(dir.path() / "out"); }
    // ESC ends the show, paused or not (it resumes as it goes to the
    // show); returns its status.
    std::optional<int> end() {
        key("Escape");
        return wait_for(pid, 10s);
    }
};

TEST(Presenters, OpenGlAndTheProcessorShowTheSamePixelsOfTheFrame) {
    if (!have_window_tools()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
    const Frame& frame = frame_of_show(kFrame);
    struct Case {
        std::vector<std::string> args;
        int w, h;
        bool whole;
    };
    const std::vector<Case> cases = {
        {{"--scale", "3"}, 960, 720, false},
        {{"--fullscreen"}, 1280, 1024, false},
        {{"--scale", "3", "--integer-scale"}, 960, 720, true},
    };
    for (const Case& c : cases) {
        const std::vector<uint32_t> want = expected_window(frame, c.w, c.h, c.whole);
        for (const char* renderer : {"gl", "cpu"}) {
            SCOPED_TRACE(std::string(renderer) + " " + c.args.back());
            WindowRun run;
            std::vector<std::string> args = {"--renderer",           renderer, "--paused", "--from",
                                             std::to_string(kFrame), "--mute"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            ASSERT_TRUE(run.start(args)) << run.err();
            ASSERT_EQ(run.window->width, c.w);
            ASSERT_EQ(run.window->height, c.h);
            ASSERT_TRUE(eventually(
                [&] { return run.title().find("PAUSED - FRAME 3000") != std::string::npos; }, 15s))
                << run.title();
            // Once the on-screen display has faded, the window holds the
            // frame and nothing else.
            const auto shot = run.until(
                [&](const Screenshot& s) { return differing(s, *run.window, want) == 0; }, 15s);
            ASSERT_TRUE(shot);
            EXPECT_EQ(differing(*shot, *run.window, want), 0) << "pixels unlike the frame";
            const auto status = run.end();
            ASSERT_TRUE(status) << "ESC did not end the show";
            EXPECT_EQ(*status, 0) << run.err();
            EXPECT_NE(run.err().find(std::string("renderer ") + renderer), std::string::npos)
                << run.err();
        }
    }
}

// The PNG's pixels as 0x00RRGGBB; empty when it cannot be read.
std::vector<uint32_t> read_png(const fs::path& path, int& w, int& h) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
    w = static_cast<int>(image.width);
    h = static_cast<int>(image.height);
    std::vector<uint32_t> out(rgb.size() / 3);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = uint32_t{rgb[i * 3]} << 16 | uint32_t{rgb[i * 3 + 1]} << 8 | rgb[i * 3 + 2];
    }
    return out;
}

TEST(Presenters, TheDisplayShowsOverThePictureButNeverInAScreenshot) {
    if (!have_window_tools()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
    const Frame& frame = frame_of_show(kFrame);
    const std::vector<uint32_t> want = expected_window(frame, 1280, 960, false);
    for (const char* renderer : {"gl", "cpu"}) {
        SCOPED_TRACE(renderer);
        WindowRun run;
        const fs::path caps = run.dir.path() / "captures";
        ASSERT_TRUE(run.start({"--renderer", renderer, "--paused", "--from", std::to_string(kFrame),
                               "--mute", "--scale", "4", "--capture-dir", caps.string()}))
            << run.err();
        // "Paused · frame 3000 · 0:42.80" in the top-left corner: pixels
        // unlike the frame there, and only there.
        const auto in_corner = [&](const Screenshot& s, int& outside) {
            int inside = 0;
            outside = 0;
            for (int y = 0; y < 960; ++y) {
                for (int x = 0; x < 1280; ++x) {
                    const Rgb c = s.at(run.window->x + x, run.window->y + y);
                    const uint32_t p = want[static_cast<std::size_t>(y) * 1280 + x];
                    if (p == kAny) continue;
                    const bool same = c.r == static_cast<int>(p >> 16) &&
                                      c.g == static_cast<int>((p >> 8) & 255) &&
                                      c.b == static_cast<int>(p & 255);
                    if (same) continue;
                    (x < 640 && y < 160 ? inside : outside) += 1;
                }
            }
            return inside;
        };
        int outside = 0;
        const auto shot = run.until(
            [&](const Screenshot& s) { return in_corner(s, outside) > 500 && outside == 0; }, 10s);
        ASSERT_TRUE(shot);
        EXPECT_GT(in_corner(*shot, outside), 500) << "no on-screen display";
        EXPECT_EQ(outside, 0);
        // The screenshot taken while it shows is the frame alone.
        ASSERT_TRUE(run.key("F12"));
        std::vector<uint32_t> png;
        int w = 0, h = 0;
        ASSERT_TRUE(eventually(
            [&] {
                if (!fs::exists(caps)) return false;
                for (const auto& e : fs::directory_iterator(caps)) {
                    if (e.path().extension() == ".png") png = read_png(e.path(), w, h);
                }
                return !png.empty();
            },
            5s));
        ASSERT_EQ(w, 1280);
        ASSERT_EQ(h, 960);
        // (The seek bar shows over the paused window; never in a screenshot.)
        EXPECT_TRUE(png == expected_window(frame, 1280, 960, false, false))
            << "the screenshot is not the frame";
        // "Saved korva-demo-....png" shows, then everything fades.
        const auto faded = run.until(
            [&](const Screenshot& s) { return differing(s, *run.window, want) == 0; }, 10s);
        ASSERT_TRUE(faded);
        EXPECT_EQ(differing(*faded, *run.window, want), 0) << "the display did not fade";
        const auto status = run.end();
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 0) << run.err();
    }
}

// How many pixels of the window on screen are `colour` where the frame
// alone is not (the seek bar's band apart).
int coloured(const Screenshot& shot, const Geometry& g, const std::vector<uint32_t>& want,
             Rgb colour) {
    int n = 0;
    const uint32_t packed = uint32_t(colour.r) << 16 | uint32_t(colour.g) << 8 | uint32_t(colour.b);
    for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) {
            const Rgb c = shot.at(g.x + x, g.y + y);
            const uint32_t p = want[static_cast<std::size_t>(y) * g.width + x];
            n += c.r == colour.r && c.g == colour.g && c.b == colour.b && p != packed && p != kAny;
        }
    }
    return n;
}

// The volume keys and a capture that fails say so on the display as well
// as in the title: a white line at the top left for the volume, and one in
// the errors' red for the screenshot that could not be saved (its
// Pictures folder lies under a plain file), each fading as the others do;
// sound turned on where there is no device says that there is none.
TEST(Presenters, TheVolumeKeysAndAFailedCaptureShowOnTheDisplay) {
    if (!have_window_tools()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
    const std::vector<uint32_t> want = expected_window(frame_of_show(kFrame), 960, 720, false);
    WindowRun run;
    const fs::path home = run.dir.path() / "home";
    fs::create_directories(home / "config");
    std::ofstream(home / "plain") << "a file, not a folder\n";
    std::ofstream(home / "config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/plain/P\"\n";
    ASSERT_TRUE(run.start({"--renderer", "cpu", "--paused", "--from", std::to_string(kFrame),
                           "--mute", "--scale", "3"},
                          {},
                          {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                           "SDL_AUDIODRIVER=no-such-driver"}))
        << run.err();
    const Geometry& g = *run.window;
    ASSERT_EQ(g.width, 960);
    const auto alone = [&](const Screenshot& s) { return differing(s, g, want) == 0; };
    // Where the display's lines are: the top left (a line may be long); the
    // seek bar of the paused window is at the bottom.
    const auto only_in_corner = [&](const Screenshot& s) {
        int inside = 0, outside = 0;
        for (int y = 0; y < g.height; ++y) {
            for (int x = 0; x < g.width; ++x) {
                const Rgb c = s.at(g.x + x, g.y + y);
                const uint32_t p = want[static_cast<std::size_t>(y) * g.width + x];
                if (p == kAny) continue;
                if (c.r == int(p >> 16) && c.g == int((p >> 8) & 255) && c.b == int(p & 255))
                    continue;
                (x < g.width * 3 / 4 && y < g.height / 6 ? inside : outside) += 1;
            }
        }
        return inside > 300 && outside == 0;
    };
    constexpr Rgb kWhite{255, 255, 255}, kErrorRed{255, 130, 115};
    // The pause line fades first.
    ASSERT_TRUE(run.until(alone, 15s).has_value());

    ASSERT_TRUE(run.key("ctrl+Down"));
    const auto level = run.until(
        [&](const Screenshot& s) { return only_in_corner(s) && coloured(s, g, want, kWhite) > 50; },
        10s);
    ASSERT_TRUE(level);
    EXPECT_TRUE(only_in_corner(*level)) << "no volume line on the display";
    EXPECT_GT(coloured(*level, g, want, kWhite), 50);
    EXPECT_EQ(coloured(*level, g, want, kErrorRed), 0);
    EXPECT_NE(run.title().find("volume 90 (sound off)"), std::string::npos) << run.title();
    ASSERT_TRUE(run.until(alone, 10s).has_value()) << "the volume line did not fade";
    // M turns the sound on, but there is no device to play it on: the
    // line says so rather than promising sound.
    ASSERT_TRUE(run.key("m"));
    EXPECT_TRUE(eventually(
        [&] {
            return run.title().find("sound on, volume 90 (no sound device)") != std::string::npos;
        },
        5s))
        << run.title();
    ASSERT_TRUE(run.until(alone, 10s).has_value()) << "the sound line did not fade";

    ASSERT_TRUE(run.key("F12"));
    // The title says why for two seconds, the display as long and then fades.
    EXPECT_TRUE(eventually(
        [&] { return run.title().find("screenshot failed: Not a directory") != std::string::npos; },
        5s))
        << run.title();
    const auto failed = run.until(
        [&](const Screenshot& s) {
            return only_in_corner(s) && coloured(s, g, want, kErrorRed) > 50;
        },
        10s);
    ASSERT_TRUE(failed);
    EXPECT_GT(coloured(*failed, g, want, kErrorRed), 50) << "no error line on the display";
    ASSERT_TRUE(run.until(alone, 10s).has_value()) << "the error line did not fade";
    const auto status = run.end();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 1) << "a failed capture ends the run with status 1: " << run.err();
}

struct LogLine {
    uint64_t frame = 0;
    int64_t wall_ns = 0;
    std::string refreshes;
    uint64_t bytes = 0;
};

std::vector<LogLine> read_log(const std::string& text, std::string& header) {
    std::vector<LogLine> out;
    std::istringstream in(text);
    std::getline(in, header);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        LogLine l;
        fields >> l.frame >> l.wall_ns >> l.refreshes >> l.bytes;
        if (!fields) return {};
        out.push_back(l);
    }
    return out;
}

TEST(Presenters, AutoTakesTheProcessorOnSoftwareOpenGlAndThePresentLogSaysWhatWasSent) {
    if (!have_window_tools()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
    struct Case {
        std::vector<std::string> args;
        std::string renderer;  // as the start line says it
        uint64_t most_bytes;   // a frame's at most
    };
    // 960 x 720: the whole window surface at most, or the indices and the DAC.
    for (const Case& c :
         std::vector<Case>{{{}, "renderer cpu", 960u * 720 * 4},
                           {{"--renderer", "gl"}, "renderer gl (llvmpipe", 64768}}) {
        SCOPED_TRACE(c.renderer);
        VirtualScreen screen;
        ASSERT_TRUE(screen.start());
        TempDir dir;
        const fs::path log = dir.path() / "present.tsv";
        std::vector<std::string> args = {"--frames", "300",           "--mute",    "--scale",
                                         "3",        "--present-log", log.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = run(args, {"DISPLAY=" + screen.display(), lsan_options()}, 60s);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.rfind("korva-demo: " + std::string(start_line()) + "; " + c.renderer, 0),
                  0u)
            << r.err;
        EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
        std::string header;
        const std::vector<LogLine> shown = read_log(read_text(log), header);
        EXPECT_EQ(header, "frame\twall_ns\trefreshes\tbytes");
        ASSERT_GT(shown.size(), 30u);
        // From the first frame to the last (or nearly: a frame that is due
        // while the one before is still being drawn is not shown at all).
        EXPECT_EQ(shown.front().frame, 1u);
        EXPECT_LE(shown.back().frame, 300u);
        EXPECT_GT(shown.back().frame, 280u);
        uint64_t total = 0;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (i > 0) {
                EXPECT_GT(shown[i].frame, shown[i - 1].frame) << i;
                EXPECT_GE(shown[i].wall_ns, shown[i - 1].wall_ns) << i;
            }
            EXPECT_LE(shown[i].bytes, c.most_bytes) << "frame " << shown[i].frame;
            EXPECT_EQ(shown[i].refreshes, "-") << "no vsync under Xvfb";
            total += shown[i].bytes;
        }
        // The first frame whole; then far less than a whole frame each.
        EXPECT_GE(shown.front().bytes, 64768u);
        EXPECT_LT(total / shown.size(), c.most_bytes / 4);
    }
}

TEST(Presenters, PausedOpensOnTheFirstFrameWithItsOutputs) {
    if (!have_window_tools()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
    for (const auto& [from, first] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{}, "1"}, {{"--from", "50"}, "50"}}) {
        SCOPED_TRACE(first);
        WindowRun run;
        std::vector<std::string> args = {"--paused", "--checksums", "--mute", "--renderer", "cpu"};
        args.insert(args.end(), from.begin(), from.end());
        ASSERT_TRUE(run.start(args)) << run.err();
        ASSERT_TRUE(eventually(
            [&] { return run.title().find("PAUSED - FRAME " + first + " ") != std::string::npos; },
            10s))
            << run.title();
        // Its checksum line, and no other.
        ASSERT_TRUE(eventually([&] { return !lines(run.out()).empty(); }, 5s));
        EXPECT_EQ(lines(run.out()).size(), 1u) << run.out();
        EXPECT_EQ(lines(run.out()).at(0).rfind(first + " ", 0), 0u) << run.out();
        // One step on.
        const std::string next = std::to_string(std::stoull(first) + 1);
        ASSERT_TRUE(run.key("F6"));
        ASSERT_TRUE(eventually(
            [&] { return run.title().find("PAUSED - FRAME " + next + " ") != std::string::npos; },
            5s))
            << run.title();
        const auto status = run.end();
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 0) << run.err();
        EXPECT_EQ(lines(run.out()).at(1).rfind(next + " ", 0), 0u) << run.out();
    }
}

TEST(Presenters, TheCrtLookNeedsOpenGlAndF3SwitchesIt) {
    if (!have_window_tools()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
    {
        // The processor's presenter says so once, whatever F3 asks for.
        WindowRun cpu;
        ASSERT_TRUE(cpu.start({"--renderer", "cpu", "--look", "crt", "--mute"})) << cpu.err();
        ASSERT_TRUE(cpu.key("F3"));
        ASSERT_TRUE(cpu.key("F3"));
        ASSERT_TRUE(cpu.key("F5"));
        ASSERT_TRUE(
            eventually([&] { return cpu.title().find("PAUSED") != std::string::npos; }, 5s));
        const auto status = cpu.end();
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 0) << cpu.err();
        const auto said = lines(cpu.err());
        ASSERT_EQ(said.size(), 2u) << cpu.err();
        EXPECT_EQ(said[0],
                  "korva-demo: the CRT look needs the OpenGL presenter (--renderer gl); the "
                  "picture stays sharp");
    }
    const std::vector<uint32_t> want = expected_window(frame_of_show(kFrame), 960, 720, false);
    WindowRun run;
    ASSERT_TRUE(run.start({"--renderer", "gl", "--paused", "--from", std::to_string(kFrame),
                           "--mute", "--scale", "3"}))
        << run.err();
    const auto sharp = [&](const Screenshot& s) { return differing(s, *run.window, want) == 0; };
    ASSERT_TRUE(run.until(sharp, 15s).has_value());
    // The CRT look: most pixels other than the sharp picture's.
    ASSERT_TRUE(run.key("F3"));
    const int pixels = 960 * 720;
    const auto crt = run.until(
        [&](const Screenshot& s) { return differing(s, *run.window, want) > pixels / 2; }, 10s);
    ASSERT_TRUE(crt);
    EXPECT_GT(differing(*crt, *run.window, want), pixels / 2);
    // And back.
    ASSERT_TRUE(run.key("F3"));
    const auto back = run.until(sharp, 10s);
    ASSERT_TRUE(back);
    EXPECT_EQ(differing(*back, *run.window, want), 0);
    const auto status = run.end();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0) << run.err();
}

// OpenGL that cannot start, made real: Mesa pointed at a folder without its
// drivers. Its failed requests used to reach Xlib's handler, which ended
// the program with status 1 and no word.
TEST(Presenters, WhenOpenGlCannotStartOneLineSaysWhyAndTheProcessorDraws) {
    if (!have_program("Xvfb")) GTEST_SKIP() << "needs Xvfb";
    VirtualScreen screen;
    ASSERT_TRUE(screen.start());
    TempDir dir;
    for (const char* renderer : {"gl", "auto"}) {
        SCOPED_TRACE(renderer);
        const Result r = run({"--renderer", renderer, "--frames", "20", "--mute"},
                             {"DISPLAY=" + screen.display(),
                              "LIBGL_DRIVERS_PATH=" + dir.path().string(), lsan_options()});
        if (r.err.find("renderer gl") != std::string::npos) {
            GTEST_SKIP() << "OpenGL here does not take its drivers from LIBGL_DRIVERS_PATH";
        }
        EXPECT_EQ(r.status, 0) << r.err;
        const auto said = lines(r.err);
        ASSERT_EQ(said.size(), 2u) << r.err;
        EXPECT_EQ(said[0].rfind("korva-demo: OpenGL could not start (", 0), 0u) << said[0];
        EXPECT_NE(said[0].find("); the processor draws the picture"), std::string::npos);
        EXPECT_EQ(said[1], "korva-demo: " + std::string(start_line()) + "; renderer cpu");
    }
}

// A font that is not there, made real: a mount namespace of its own in which
// an empty file system lies over /usr/share/fonts. The help and the display
// are asked for, and the show plays on.
TEST(Presenters, WithoutTheFontTheWindowSaysSoOnceAndPlays) {
    if (!have_window_tools() || !have_program("unshare")) {
        GTEST_SKIP() << "needs Xvfb, xdotool, ImageMagick's import and unshare";
    }
    const std::vector<std::string> no_fonts = {
        "unshare", "-m", "sh", "-c", "mount -t tmpfs tmpfs /usr/share/fonts && exec \"$0\" \"$@\""};
    const Result probe = run_command(
        {"unshare", "-m", "sh", "-c", "mount -t tmpfs tmpfs /usr/share/fonts && echo ok"});
    if (probe.out != "ok\n")
        GTEST_SKIP() << "cannot mount in a namespace of its own: " << probe.err;
    for (const char* renderer : {"cpu", "gl"}) {
        SCOPED_TRACE(renderer);
        WindowRun run;
        ASSERT_TRUE(run.start({"--renderer", renderer, "--mute"}, no_fonts)) << run.err();
        ASSERT_TRUE(run.key("F1"));
        ASSERT_TRUE(run.key("F5"));
        ASSERT_TRUE(eventually([&] { return run.title().find("PAUSED") != std::string::npos; }, 5s))
            << "the title says what the display cannot";
        ASSERT_TRUE(run.key("F1"));
        const auto status = run.end();
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 0) << run.err();
        const auto said = lines(run.err());
        ASSERT_EQ(said.size(), 2u) << run.err();
        EXPECT_EQ(said[0],
                  "korva-demo: no help panel and no on-screen display: DejaVu Sans is not "
                  "installed (fonts-dejavu-core); the title bar shows the frame and the captures");
    }
}

}  // namespace
}  // namespace korva
