// The real program in a window, as a user runs it: no display, then a real
// window under a virtual X server, steered, paused, stepped, seeked and
// branched with real key presses. The tests wait for the window by what it
// shows (its title, its checksum lines, the screen), never by the clock.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/program.h"
#include "support/run_outputs.h"

namespace {

using namespace korva::testing;

constexpr const char* kTitle = "KORVA DEMO V0.1";

TEST(Window, NoDisplayPointsToHeadlessRecording) {
    const Result r = run({"--frames", "5"}, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("--headless --record"), std::string::npos) << r.err;
}

// ---- in a real window ------------------------------------------------------

// Where the 320 x 200 picture lies in a screenshot.
struct Picture {
    int x, y, width, height;
    // The centre of picture pixel (row, column).
    Rgb at(const Screenshot& s, int row, int column) const {
        return s.at(x + (2 * column + 1) * width / 640, y + (2 * row + 1) * height / 400);
    }
};

// Reads one number of the segment-digit readout: its four cells, 5 columns
// apart, from the sign cell at (row, column). Blank cells give nothing,
// the minus sign "-", an unknown pattern "?".
std::string read_readout(const Screenshot& s, const Picture& p, int row, int column) {
    // Segments a b c d e f g: one pixel of each, (row, column) in the cell.
    constexpr int kSegment[7][2] = {{0, 1}, {1, 3}, {4, 3}, {6, 1}, {4, 0}, {1, 0}, {3, 1}};
    const std::pair<int, char> kPatterns[] = {{0b0111111, '0'}, {0b0000110, '1'}, {0b1011011, '2'},
                                              {0b1001111, '3'}, {0b1100110, '4'}, {0b1101101, '5'},
                                              {0b1111101, '6'}, {0b0000111, '7'}, {0b1111111, '8'},
                                              {0b1101111, '9'}, {0b1000000, '-'}};
    std::string text;
    for (int cell = 0; cell < 4; ++cell) {
        int lit = 0;
        for (int seg = 0; seg < 7; ++seg) {
            const Rgb c = p.at(s, row + kSegment[seg][0], column + 5 * cell + kSegment[seg][1]);
            if (c.g > 100) lit |= 1 << seg;  // lit segments are amber, unlit ones dark brown
        }
        if (lit == 0) continue;
        char ch = '?';
        for (const auto& [pattern, digit] : kPatterns) {
            if (pattern == lit) ch = digit;
        }
        text += ch;
    }
    return text;
}

// Pixels of the ball sprite's blues between the readouts.
int ball_pixels(const Screenshot& s, const Picture& p) {
    int n = 0;
    for (int row = 20; row < 180; ++row) {
        for (int column = 60; column < 260; ++column) {
            const Rgb c = p.at(s, row, column);
            n += c.b >= 60 && c.r < 40 && c.b > c.g + 40;
        }
    }
    return n;
}

// The window's title now ("" when it cannot be read).
std::string title_of(const std::string& display, const std::string& wid) {
    const auto name = capture({"xdotool", "getwindowname", wid}, display, 5s);
    return name && !lines(*name).empty() ? lines(*name).at(0) : std::string();
}

TEST(Window, PlaysTheShowSteersTheBallsAndEscapeEndsIt) {
    if (!have_window_tools()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
    VirtualScreen screen;
    ASSERT_TRUE(screen.start()) << "could not start Xvfb";
    const std::string& d = screen.display();
    TempDir dir;
    // From frame 1800 the ball object has grown (25.7 s into the show).
    const pid_t demo = spawn({binary(), "--scale", "3", "--from", "1800"}, dir.path() / "out",
                             dir.path() / "err", {"DISPLAY=" + d, lsan_options()});

    const auto window = find_window(d, kTitle);
    ASSERT_TRUE(window) << read_text(dir.path() / "err");
    const std::string wid = window->id;
    const int x = window->x, y = window->y, w = window->width, h = window->height;
    ASSERT_EQ(w, 960);
    ASSERT_EQ(h, 720);

    // The red bands: the top band's first row is bright red once drawn.
    std::optional<Screenshot> shot;
    const bool red = eventually(
        [&] {
            shot = screenshot(d, dir.path() / "shot.ppm");
            if (!shot) return false;
            const Rgb top = shot->at(x + 4, y + 2);
            return top.r >= 200 && top.g < 40 && top.b < 40;
        },
        30s);
    ASSERT_TRUE(red) << "no red band at the top of the window";
    const Rgb bottom = shot->at(x + 4, y + h - 3);
    EXPECT_GE(bottom.r, 150);
    EXPECT_LT(bottom.g, 40);
    const Rgb middle = shot->at(x + 4, y + h / 2);
    EXPECT_LT(middle.r + middle.g + middle.b, 30) << middle.r << "," << middle.g << "," << middle.b;
    // The band is a smooth gradient: darker towards the middle of the screen.
    EXPECT_LT(shot->at(x + 4, y + 200).r, shot->at(x + 4, y + 2).r);

    ASSERT_TRUE(capture({"xdotool", "windowfocus", "--sync", wid}, d, 5s));

    // 9 speeds up the spin about the first axis and * shows 23 balls: the
    // readout says so and more of the screen is ball. The two pictures are
    // taken paused, two frames apart (a pass takes one key), so that the
    // object has barely turned between them; the title says which frame is
    // on screen, and the picture is drawn before the title changes.
    const Picture picture{x, y, w, h};
    ASSERT_TRUE(capture({"xdotool", "key", "F5"}, d, 5s));
    std::string paused;
    ASSERT_TRUE(eventually(
        [&] {
            paused = title_of(d, wid);
            return paused.find(" - PAUSED - FRAME ") != std::string::npos;
        },
        20s))
        << paused;
    const uint64_t at = std::stoull(paused.substr(paused.find("FRAME ") + 6));
    const auto before = screenshot(d, dir.path() / "before.ppm");
    ASSERT_TRUE(before);
    ASSERT_TRUE(capture({"xdotool", "key", "--delay", "50", "9", "asterisk", "F6", "F6"}, d, 5s));
    const std::string two_on = "FRAME " + std::to_string(at + 2) + " - ";
    EXPECT_TRUE(eventually([&] { return title_of(d, wid).find(two_on) != std::string::npos; }, 20s))
        << title_of(d, wid);
    const auto after = screenshot(d, dir.path() / "after.ppm");
    ASSERT_TRUE(after);
    ASSERT_TRUE(capture({"xdotool", "key", "F5"}, d, 5s));
    EXPECT_EQ(read_readout(*before, picture, 100, 290), "17");
    EXPECT_EQ(read_readout(*before, picture, 90, 5), "1");
    EXPECT_EQ(read_readout(*after, picture, 100, 290), "23");
    EXPECT_EQ(read_readout(*after, picture, 90, 5), "2");
    EXPECT_GT(ball_pixels(*after, picture), ball_pixels(*before, picture));

    ASSERT_TRUE(capture({"xdotool", "key", "Escape"}, d, 5s));
    const auto status = wait_for(demo, 20s);
    ASSERT_TRUE(status) << "ESC did not end the show";
    EXPECT_EQ(*status, 0) << read_text(dir.path() / "err");
    EXPECT_EQ(read_text(dir.path() / "out"), kFarewell);
}

// The program in a window on a virtual screen, its output in `dir`.
struct WindowedRun {
    pid_t pid = -1;
    std::optional<std::string> window;  // the window's id once it is there
};

WindowedRun start_in_window(const VirtualScreen& screen, const TempDir& dir,
                            std::vector<std::string> args) {
    args.insert(args.begin(), binary());
    WindowedRun run;
    run.pid = spawn(args, dir.path() / "out", dir.path() / "err",
                    {"DISPLAY=" + screen.display(), lsan_options()});
    const auto window = find_window(screen.display(), kTitle);
    if (window) run.window = window->id;
    return run;
}

// Pixels of the help panel's heading colour in a screenshot.
int heading_pixels(const Screenshot& s) {
    int n = 0;
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            const Rgb c = s.at(x, y);
            n += c.r == 255 && c.g == 191 && c.b == 38;
        }
    }
    return n;
}

// The last checksum line of each frame in a run's output.
std::map<uint64_t, std::string> last_lines(const std::string& out) {
    std::map<uint64_t, std::string> by_frame;
    for (const std::string& l : lines(out)) {
        const auto space = l.find(' ');
        if (l.empty() || l[0] < '0' || l[0] > '9' || l.size() != space + 9) continue;
        by_frame[std::stoull(l.substr(0, space))] = l;
    }
    return by_frame;
}

TEST(Window, PauseStepSeekAndANewBranchReplayHeadlessFrameForFrame) {
    if (!have_window_tools()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
    VirtualScreen screen;
    ASSERT_TRUE(screen.start()) << "could not start Xvfb";
    const std::string& d = screen.display();
    TempDir dir;
    const fs::path out_file = dir.path() / "out";
    const std::string keys = (dir.path() / "take.keys").string();
    // From frame 2500 the ball object is there to steer. Each frame shown
    // prints its checksum line at once: the test follows the window by them.
    const WindowedRun demo_run = start_in_window(
        screen, dir,
        {"--scale", "2", "--mute", "--from", "2500", "--checksums", "--save-keys", keys});
    const pid_t demo = demo_run.pid;
    ASSERT_TRUE(demo_run.window) << read_text(dir.path() / "err");
    const std::string wid = *demo_run.window;
    ASSERT_TRUE(capture({"xdotool", "windowfocus", "--sync", wid}, d, 5s));
    auto keys_to_window = [&](std::vector<std::string> k) {
        k.insert(k.begin(), {"xdotool", "key", "--delay", "15"});
        ASSERT_TRUE(capture(k, d, 10s));
    };
    auto shown_reaches = [&](uint64_t frame) {
        return eventually([&] { return last_checksum_frame(out_file) >= frame; }, 60s);
    };
    auto title_says = [&](const std::string& part) {
        std::string title;
        const bool seen = eventually(
            [&] {
                title = title_of(d, wid);
                return title.find(part) != std::string::npos;
            },
            20s);
        EXPECT_TRUE(seen) << "the title is '" << title << "', not with '" << part << "'";
        return title;
    };

    // Play, steer, and play on well over the 30 frames stepped back below,
    // so that the branch comes after this steering.
    ASSERT_TRUE(shown_reaches(2510));
    keys_to_window({"9", "asterisk"});
    ASSERT_TRUE(shown_reaches(last_checksum_frame(out_file) + 100));
    // Pause, three frames on and one back: the window shows a frame before
    // the one it showed last.
    keys_to_window({"F5", "F6", "F6", "F6", "shift+F6"});
    uint64_t at = 0;
    ASSERT_TRUE(eventually(
        [&] {
            const auto f = checksum_frames(read_text(out_file));
            if (f.size() < 2 || f[f.size() - 1] + 1 != f[f.size() - 2]) return false;
            at = f.back();
            return true;
        },
        20s))
        << "no step back";
    const std::string paused = title_says("FRAME " + std::to_string(at) + " - ");
    EXPECT_NE(paused.find("KORVA DEMO V0.1 - PAUSED - FRAME "), std::string::npos) << paused;
    // Ten seconds back and forward again, then thirty frames back.
    keys_to_window({"F7", "F8"});
    std::vector<std::string> back(30, "shift+F6");
    keys_to_window(back);
    const uint64_t branch = at - 30;
    title_says("FRAME " + std::to_string(branch) + " - ");
    // Steer differently there, and play on past where the first branch was.
    keys_to_window({"7", "slash", "F5"});
    ASSERT_TRUE(shown_reaches(at + 40));
    // The help panel over the picture; its ESC does not end the show.
    // Screenshots until the panel is seen (or not), as the window gets to it.
    auto panel_pixels_become = [&](bool shown) {
        int pixels = -1;
        eventually(
            [&] {
                const auto shot = screenshot(d, dir.path() / "panel.ppm");
                if (!shot) return false;
                pixels = heading_pixels(*shot);
                return shown ? pixels > 100 : pixels < 10;
            },
            20s);
        return pixels;
    };
    keys_to_window({"F1"});
    EXPECT_GT(panel_pixels_become(true), 100) << "no help panel";
    keys_to_window({"Escape"});
    EXPECT_LT(panel_pixels_become(false), 10) << "the help panel stayed";
    EXPECT_EQ(waitpid(demo, nullptr, WNOHANG), 0) << "the panel's ESC ended the show";
    keys_to_window({"Escape"});
    const auto status = wait_for(demo, 20s);
    ASSERT_TRUE(status) << "ESC did not end the show";
    ASSERT_EQ(*status, 0) << read_text(dir.path() / "err");

    // The frames the window showed, in order: 2500 on, the pause and steps,
    // the landings of the seeks, then the new branch played on to the ESC.
    const std::string out = read_text(out_file);
    ASSERT_GT(out.size(), sizeof kFarewell);
    EXPECT_EQ(out.substr(out.size() - sizeof kFarewell + 1), kFarewell);
    const std::vector<uint64_t> shown = checksum_frames(out);
    ASSERT_GT(shown.size(), 100u);
    EXPECT_EQ(shown.front(), 2500u);
    std::size_t i = 1;
    while (i < shown.size() && shown[i] == shown[i - 1] + 1) ++i;
    ASSERT_LT(i + 40, shown.size()) << "no step back";
    ASSERT_EQ(shown[i], at);  // where the steps left it: three on, one back
    EXPECT_EQ(shown[i - 1], at + 1);
    EXPECT_EQ(shown[i - 2], at);
    EXPECT_EQ(shown[i + 1], at - 701);
    EXPECT_EQ(shown[i + 2], at);
    for (uint64_t k = 1; k <= 30; ++k) ASSERT_EQ(shown[i + 2 + k], at - k) << k;
    for (std::size_t k = i + 33; k < shown.size(); ++k) ASSERT_EQ(shown[k], shown[k - 1] + 1);
    EXPECT_GT(shown.back(), at + 20) << "the new branch did not play past the old one";

    // The saved take: the first steering, the new one at the branch, ESC.
    const std::string file = read_text(keys);
    EXPECT_NE(file.find("\n" + std::to_string(branch) + ":7/\n"), std::string::npos) << file;
    EXPECT_NE(file.find(":9"), std::string::npos) << file;
    EXPECT_EQ(file.substr(file.size() - 4), ":\\e\n") << file;

    // Replayed headless, it gives every frame as the window showed it last;
    // the frames after the branch point differ from how the first branch
    // showed them.
    const Result replay = run({"--headless", "--keys", keys, "--checksums"});
    ASSERT_EQ(replay.status, 0) << replay.err;
    const auto headless = last_lines(replay.out);
    const auto window = last_lines(out);
    for (const auto& [frame, line] : window) {
        const auto it = headless.find(frame);
        ASSERT_NE(it, headless.end()) << "frame " << frame << " is not in the replay";
        EXPECT_EQ(it->second, line) << "frame " << frame;
    }
    EXPECT_EQ(headless.rbegin()->first, window.rbegin()->first);
    std::string first_showing;
    for (const std::string& l : lines(out)) {
        if (l.rfind(std::to_string(at) + " ", 0) == 0) {
            first_showing = l;
            break;
        }
    }
    EXPECT_NE(first_showing, window.at(at)) << "steering on the new branch changed nothing";

    // The window's take checks itself: its checks, kept across the seeks and
    // the branch, are those of the replay.
    EXPECT_NE(file.find("\n# check 2103 "), std::string::npos) << file;
    EXPECT_NE(file.find("\n# end " + std::to_string(window.rbegin()->first) + " "),
              std::string::npos)
        << file;
    const Result verified = run({"--verify", keys});
    EXPECT_EQ(verified.status, 0) << verified.err;
}

}  // namespace
