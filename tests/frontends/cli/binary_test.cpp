// The real program, run as a user runs it: headless, and once in a real
// window under a virtual X server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontends/program.h"
#include "frontends/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace korva::testing;

const char kFarewell[] = "Have Fun - Korva!\n\r";

TEST(Headless, ChecksumsOneLinePerFrameAndTheSameEveryRun) {
    const Result r = run({"--headless", "--frames", "300", "--checksums"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto l = lines(r.out);
    ASSERT_EQ(l.size(), 300u);
    for (std::size_t i = 0; i < l.size(); ++i) {
        const std::string number = std::to_string(i + 1) + " ";
        ASSERT_EQ(l[i].size(), number.size() + 8) << l[i];
        EXPECT_EQ(l[i].substr(0, number.size()), number);
        EXPECT_EQ(l[i].find_first_not_of("0123456789abcdef", number.size()), std::string::npos)
            << l[i];
    }
    EXPECT_EQ(run({"--headless", "--frames", "300", "--checksums"}).out, r.out);
}

TEST(Headless, TypedEscapeSaysFarewell) {
    const Result r = run({"--headless", "--type", "40:\\e"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kFarewell);

    // With checksums the farewell comes after the last frame's line.
    const Result c = run({"--headless", "--checksums", "--type", "3:ab\\e", "--frames", "100"});
    EXPECT_EQ(c.status, 0) << c.err;
    const auto l = lines(c.out);
    ASSERT_FALSE(l.empty());
    EXPECT_LT(l.size(), 100u);
    EXPECT_EQ(c.out.substr(c.out.size() - sizeof kFarewell + 1), kFarewell);
}

TEST(Headless, TooLittleMemory) {
    const Result r = run({"--headless", "--frames", "10", "--memory", "64"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\n\rcan't allocate memory...\n\r");
}

TEST(Headless, BadOptionsStopBeforeAnythingStarts) {
    TempDir dir;
    const std::string wav = (dir.path() / "x.wav").string();
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--frobnicate"},
             {"--headless"},
             {"--headless", "--frames", "0", "--wav", wav},
             {"--headless", "--frames", "99999999999999999999999999"},
             {"--type", "1:\\z"}}) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find(args[0] == "--headless" && args.size() > 1 ? args[1] : args[0]),
                  std::string::npos)
            << r.err;
    }
    EXPECT_FALSE(fs::exists(wav));
}

TEST(Headless, UnwritablePathsFailBeforeTheShow) {
    TempDir dir;
    const fs::path file = dir.path() / "plain-file";
    std::ofstream(file) << "x";
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--record", (file / "frames").string()},
             {"--record", file.string()},
             {"--wav", (dir.path() / "no-such-dir" / "a.wav").string()}}) {
        std::vector<std::string> full = {"--headless", "--frames", "5", "--checksums"};
        full.insert(full.end(), args.begin(), args.end());
        const Result r = run(full);
        EXPECT_EQ(r.status, 1) << args[1];
        EXPECT_EQ(r.out, "");  // not a single frame
        EXPECT_NE(r.err.find(args[1]), std::string::npos) << r.err;
    }
}

TEST(Headless, RecordsFramesAndSound) {
    TempDir dir;
    const fs::path frames = dir.path() / "new" / "frames";
    const fs::path wav = dir.path() / "sound.wav";
    const Result r =
        run({"--headless", "--frames", "700", "--record", frames.string(), "--wav", wav.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(frames)) {
        (void)entry;
        ++count;
    }
    EXPECT_EQ(count, 700u);
    EXPECT_TRUE(fs::exists(frames / "frame-000001.png"));
    EXPECT_TRUE(fs::exists(frames / "frame-000700.png"));

    // Every sample up to retrace 700: 700 x 14,268,123 ns at 48 kHz.
    const std::string b = read_text(wav);
    const uint64_t samples = 700ull * 14'268'123 * 48'000 / 1'000'000'000;
    ASSERT_EQ(b.size(), 44 + 2 * samples);
    auto le32 = [&b](std::size_t at) {
        return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
               uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
    };
    EXPECT_EQ(le32(4), b.size() - 8);
    EXPECT_EQ(le32(40), b.size() - 44);
    // The welcome line's chirps are in there.
    bool sound = false;
    for (std::size_t i = 44; i + 1 < b.size(); i += 2) sound = sound || b[i] != 0 || b[i + 1] != 0;
    EXPECT_TRUE(sound);

    // Ended by ESC, the header is right too.
    const Result e = run({"--headless", "--type", "90:\\e", "--wav", wav.string()});
    ASSERT_EQ(e.status, 0) << e.err;
    const std::string h = read_text(wav);
    ASSERT_GT(h.size(), 44u);
    EXPECT_EQ(
        uint32_t(uint8_t(h[40])) | uint32_t(uint8_t(h[41])) << 8 | uint32_t(uint8_t(h[42])) << 16,
        h.size() - 44);
}

TEST(Window, NoDisplayPointsToHeadlessRecording) {
    const Result r = run({"--frames", "5"}, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("--headless --record"), std::string::npos) << r.err;
}

// ---- in a real window ------------------------------------------------------

struct Rgb {
    int r, g, b;
};

// A binary PPM screenshot of the whole screen.
struct Screenshot {
    int width = 0, height = 0;
    std::string pixels;
    Rgb at(int x, int y) const {
        const std::size_t i = (std::size_t(y) * width + x) * 3;
        return {uint8_t(pixels[i]), uint8_t(pixels[i + 1]), uint8_t(pixels[i + 2])};
    }
};

std::optional<Screenshot> screenshot(const std::string& display, const fs::path& file) {
    if (!capture({"import", "-window", "root", "-depth", "8", "ppm:" + file.string()}, display, 5s))
        return {};
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    Screenshot s;
    int maxval = 0;
    in >> magic >> s.width >> s.height >> maxval;
    if (magic != "P6" || maxval != 255) return {};
    in.get();
    s.pixels.resize(std::size_t(s.width) * s.height * 3);
    in.read(s.pixels.data(), static_cast<std::streamsize>(s.pixels.size()));
    if (!in) return {};
    return s;
}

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

TEST(Window, PlaysTheShowSteersTheBallsAndEscapeEndsIt) {
    if (!have_program("Xvfb") || !have_program("xdotool") || !have_program("import")) {
        GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
    }
    VirtualScreen screen;
    ASSERT_TRUE(screen.start()) << "could not start Xvfb";
    const std::string& d = screen.display();
    TempDir dir;
    // In a sanitizer build: the system's D-Bus library, which SDL uses, keeps
    // a buffer to the end; that is not ours to report.
    const fs::path suppressions = dir.path() / "lsan.supp";
    std::ofstream(suppressions) << "leak:libdbus-1.so\n";
    const auto start = std::chrono::steady_clock::now();
    const pid_t demo = spawn({binary(), "--scale", "3"}, dir.path() / "out", dir.path() / "err",
                             {"DISPLAY=" + d, "LSAN_OPTIONS=suppressions=" + suppressions.string() +
                                                  ":print_suppressions=0"});

    const auto id = capture(
        {"timeout", "10", "xdotool", "search", "--sync", "--name", "KORVA DEMO V0.1"}, d, 12s);
    ASSERT_TRUE(id) << read_text(dir.path() / "err");
    const std::string wid = lines(*id).at(0);
    const auto geometry = capture({"xdotool", "getwindowgeometry", "--shell", wid}, d, 5s);
    ASSERT_TRUE(geometry);
    int x = -1, y = -1, w = 0, h = 0;
    for (const std::string& l : lines(*geometry)) {
        if (l.rfind("X=", 0) == 0) x = std::stoi(l.substr(2));
        if (l.rfind("Y=", 0) == 0) y = std::stoi(l.substr(2));
        if (l.rfind("WIDTH=", 0) == 0) w = std::stoi(l.substr(6));
        if (l.rfind("HEIGHT=", 0) == 0) h = std::stoi(l.substr(7));
    }
    ASSERT_EQ(w, 960);
    ASSERT_EQ(h, 720);

    // Wait for the red fade-in: the top band's first row reaches bright red.
    std::optional<Screenshot> shot;
    bool red = false;
    while (!red && std::chrono::steady_clock::now() - start < 20s) {
        std::this_thread::sleep_for(300ms);
        shot = screenshot(d, dir.path() / "shot.ppm");
        if (!shot) continue;
        const Rgb top = shot->at(x + 4, y + 2);
        red = top.r >= 200 && top.g < 40 && top.b < 40;
    }
    ASSERT_TRUE(red) << "no red band at the top of the window";
    const Rgb bottom = shot->at(x + 4, y + h - 3);
    EXPECT_GE(bottom.r, 150);
    EXPECT_LT(bottom.g, 40);
    const Rgb middle = shot->at(x + 4, y + h / 2);
    EXPECT_LT(middle.r + middle.g + middle.b, 30) << middle.r << "," << middle.g << "," << middle.b;
    // The band is a smooth gradient: darker towards the middle of the screen.
    EXPECT_LT(shot->at(x + 4, y + 200).r, shot->at(x + 4, y + 2).r);

    ASSERT_TRUE(capture({"xdotool", "windowfocus", "--sync", wid}, d, 5s));

    // Once the ball object has grown (frame 1800, 25.7 s in), 9 speeds up
    // the spin about the first axis and * shows 23 balls: the readout says
    // so and more of the screen is ball.
    const Picture picture{x, y, w, h};
    std::this_thread::sleep_for(26s - (std::chrono::steady_clock::now() - start));
    const auto before = screenshot(d, dir.path() / "before.ppm");
    ASSERT_TRUE(before);
    ASSERT_TRUE(capture({"xdotool", "key", "9", "asterisk"}, d, 5s));
    std::this_thread::sleep_for(300ms);
    const auto after = screenshot(d, dir.path() / "after.ppm");
    ASSERT_TRUE(after);
    EXPECT_EQ(read_readout(*before, picture, 100, 290), "17");
    EXPECT_EQ(read_readout(*before, picture, 90, 5), "1");
    EXPECT_EQ(read_readout(*after, picture, 100, 290), "23");
    EXPECT_EQ(read_readout(*after, picture, 90, 5), "2");
    EXPECT_GT(ball_pixels(*after, picture), ball_pixels(*before, picture));

    ASSERT_TRUE(capture({"xdotool", "key", "Escape"}, d, 5s));
    const auto status = wait_for(demo, 5s);
    ASSERT_TRUE(status) << "ESC did not end the show";
    EXPECT_EQ(*status, 0) << read_text(dir.path() / "err");
    EXPECT_EQ(read_text(dir.path() / "out"), kFarewell);
}

}  // namespace
