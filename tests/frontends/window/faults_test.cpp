// The window under real faults: signals, a display that goes away, a
// window destroyed from outside, a closed stderr, a scale larger than the
// desktop and full screen without a window manager. Each time nothing
// already made may be lost or left half-written, and the run must end with
// a status and one line that say what happened.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "player/key_table.h"
#include "support/program.h"
#include "support/run_outputs.h"

namespace {

using namespace korva::testing;

#define SKIP_WITHOUT_WINDOW_TOOLS()                                     \
    if (!have_window_tools()) {                                         \
        GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import"; \
    }

struct WindowRun {
    TempDir dir;
    pid_t pid = -1;
    std::string wid;  // the window's id
    fs::path wav() const { return dir.path() / "sound.wav"; }
    std::string out() const { return read_text(dir.path() / "out"); }
    // What the run said on stderr after the window's start line (the keys,
    // then what draws the picture).
    std::string err() const {
        const std::string all = read_text(dir.path() / "err");
        const std::string start = "korva-demo: " + std::string(korva::start_line()) + "; ";
        const auto end = all.find('\n');
        return all.rfind(start, 0) == 0 && end != std::string::npos ? all.substr(end + 1) : all;
    }
};

// Starts the show in a window (no sound device, checksums and a WAV file)
// and waits until it is on screen.
bool start_window(WindowRun& w, const std::string& display, std::vector<std::string> args = {}) {
    std::vector<std::string> argv = {binary(), "--mute", "--checksums", "--wav", w.wav().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    w.pid = spawn(argv, w.dir.path() / "out", w.dir.path() / "err",
                  {"DISPLAY=" + display, lsan_options()});
    const auto window = find_window(display, "KORVA DEMO V0.1");
    if (!window) return false;
    w.wid = window->id;
    // Some frames in: the WAV file has had a write.
    return eventually([&] { return fs::exists(w.wav()) && fs::file_size(w.wav()) > 44; }, 30s);
}

// The window and its outputs after the run ended: the WAV header matches,
// one checksum line per frame that the line on stderr names.
void expect_outputs_complete(const WindowRun& w, const std::string& why) {
    const auto last = stopped_after(w.err(), why);
    ASSERT_TRUE(last) << w.err();
    expect_checksum_lines(w.out(), *last);
    EXPECT_EQ(consistent_wav(w.wav()), samples_of_frames(*last));
}

TEST(WindowFaults, SignalsEndTheRunWithEveryOutputComplete) {
    SKIP_WITHOUT_WINDOW_TOOLS();
    VirtualScreen screen;
    ASSERT_TRUE(screen.start()) << "could not start Xvfb";
    for (const int signal : {SIGHUP, SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        WindowRun w;
        ASSERT_TRUE(start_window(w, screen.display())) << w.err();
        kill(w.pid, signal);
        const auto status = wait_for(w.pid, 20s);
        ASSERT_TRUE(status) << "the run did not end";
        EXPECT_EQ(*status, 128 + signal);
        expect_outputs_complete(w, "stopped by SIG" + std::string(sigabbrev_np(signal)));
    }
}

TEST(WindowFaults, ALostDisplayEndsTheRunWithEveryOutputComplete) {
    SKIP_WITHOUT_WINDOW_TOOLS();
    VirtualScreen screen;
    ASSERT_TRUE(screen.start()) << "could not start Xvfb";
    WindowRun w;
    ASSERT_TRUE(start_window(w, screen.display())) << w.err();
    screen.stop();
    const auto status = wait_for(w.pid, 20s);
    ASSERT_TRUE(status) << "the run did not end";
    EXPECT_EQ(*status, 1);
    expect_outputs_complete(w, "lost the connection to the display; stopped");
}

// xdotool windowclose destroys the window from outside: the show ends as
// when the window is closed, with the farewell.
TEST(WindowFaults, AWindowDestroyedFromOutsideEndsTheShowAsAClose) {
    SKIP_WITHOUT_WINDOW_TOOLS();
    VirtualScreen screen;
    ASSERT_TRUE(screen.start()) << "could not start Xvfb";
    const std::string& d = screen.display();
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "playing");
        WindowRun w;
        ASSERT_TRUE(start_window(w, d)) << w.err();
        if (paused) {
            ASSERT_TRUE(capture({"xdotool", "key", "--window", w.wid, "F5"}, d, 5s));
            ASSERT_TRUE(eventually(
                [&] {
                    const auto name = capture({"xdotool", "getwindowname", w.wid}, d, 5s);
                    return name && name->find("PAUSED") != std::string::npos;
                },
                5s));
        }
        ASSERT_TRUE(capture({"xdotool", "windowclose", w.wid}, d, 5s));
        const auto status = wait_for(w.pid, 20s);
        ASSERT_TRUE(status) << "the run did not end";
        EXPECT_EQ(*status, 0) << w.err();
        EXPECT_EQ(w.err(), "");
        const std::string out = w.out();
        ASSERT_GT(out.size(), sizeof kFarewell);
        EXPECT_EQ(out.substr(out.size() - sizeof kFarewell + 1), kFarewell);
        const auto frames = lines(out.substr(0, out.size() - sizeof kFarewell + 1)).size();
        const auto samples = consistent_wav(w.wav());
        ASSERT_TRUE(samples);
        // The sound goes on to the exit, within the frame after the last one.
        EXPECT_GE(*samples, samples_of_frames(frames));
        EXPECT_LT(*samples, samples_of_frames(frames + 1));
    }
}

// With fd 2 closed the connection to the X server used to become fd 2, and
// the "no sound device" line went into it: the window hung.
TEST(WindowFaults, AClosedStderrDoesNotHangTheWindow) {
    SKIP_WITHOUT_WINDOW_TOOLS();
    VirtualScreen screen;
    ASSERT_TRUE(screen.start()) << "could not start Xvfb";
    TempDir dir;
    ChildSetup child;
    child.argv = {binary(), "--frames", "100"};
    child.env = {"DISPLAY=" + screen.display(), lsan_options()};
    child.env.push_back("SDL_AUDIODRIVER=no-such-driver");  // no sound device: SDL says so
    child.closed = {2};
    const auto status = wait_for(start(child), 30s);
    ASSERT_TRUE(status) << "the window hung";
    EXPECT_EQ(*status, 0);
}

TEST(WindowFaults, AScaleLargerThanTheDesktopIsBroughtDownToFit) {
    SKIP_WITHOUT_WINDOW_TOOLS();
    VirtualScreen screen;
    ASSERT_TRUE(screen.start("1280x1024x24")) << "could not start Xvfb";
    WindowRun w;
    ASSERT_TRUE(start_window(w, screen.display(), {"--scale", "16"})) << w.err();
    const auto g = window_geometry(screen.display(), w.wid);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->x, 0);
    EXPECT_EQ(g->y, 32);
    EXPECT_EQ(g->width, 1280);
    EXPECT_EQ(g->height, 960);
    kill(w.pid, SIGTERM);
    ASSERT_TRUE(wait_for(w.pid, 20s));
    const auto err = lines(w.err());
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.front(),
              "korva-demo: --scale 16 (5120 x 3840) is larger than the desktop (1280 x 1024); "
              "using --scale 4");
}

// Without a window manager nobody makes the window full screen: the
// program makes it cover the screen itself, and the whole picture is
// scaled to it (not the top-left part of a larger one).
TEST(WindowFaults, FullScreenWithoutAWindowManagerShowsTheWholePicture) {
    SKIP_WITHOUT_WINDOW_TOOLS();
    VirtualScreen screen;
    ASSERT_TRUE(screen.start("1280x1024x24")) << "could not start Xvfb";
    const std::string& d = screen.display();
    WindowRun w;
    ASSERT_TRUE(start_window(w, d, {"--fullscreen", "--scale", "2"})) << w.err();
    ASSERT_TRUE(eventually(
        [&] {
            const auto g = window_geometry(d, w.wid);
            return g && g->x == 0 && g->y == 0 && g->width == 1280 && g->height == 1024;
        },
        5s))
        << "the window does not cover the screen";

    // The welcome line is typed in green on picture rows 130 to 134, its
    // cursor on row 135: on a 1280 x 960 picture 32 rows down, screen rows
    // 656 to 685.
    std::optional<Screenshot> shot;
    int top = -1, bottom = -1;
    ASSERT_TRUE(eventually(
        [&] {
            shot = screenshot(d, w.dir.path() / "shot.ppm");
            if (!shot) return false;
            top = bottom = -1;
            for (int y = 0; y < shot->height; ++y) {
                for (int x = 0; x < shot->width; ++x) {
                    const Rgb c = shot->at(x, y);
                    if (c.g > 100 && c.r < 60 && c.b < 60) {
                        if (top < 0) top = y;
                        bottom = y;
                        break;
                    }
                }
            }
            return top >= 0;
        },
        10s))
        << "no typed text on the screen";
    EXPECT_GE(top, 655);
    EXPECT_LE(bottom, 685);  // the cursor's underline is on row 135

    // F11 gives the window back its size.
    ASSERT_TRUE(capture({"xdotool", "key", "--window", w.wid, "F11"}, d, 5s));
    EXPECT_TRUE(eventually(
        [&] {
            const auto g = window_geometry(d, w.wid);
            return g && g->width == 640 && g->height == 480;
        },
        5s));
    kill(w.pid, SIGTERM);
    EXPECT_EQ(wait_for(w.pid, 20s), 128 + SIGTERM);
}

}  // namespace
