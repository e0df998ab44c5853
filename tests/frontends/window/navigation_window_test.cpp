// The ways through the show in a real window under a virtual X server:
// PageDown and PageUp from chapter to chapter, F8 and F7 held down, the speed
// keys. The tests follow the window by its title and by the checksum line
// each frame it lands on prints; each landing is checked against the
// headless program's frame. Holding a key is the only wait by the clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/program.h"
#include "support/run_outputs.h"

namespace {

using namespace korva::testing;

constexpr const char* kTitle = "KORVA DEMO V0.1";

struct Listed {
    uint64_t frame;
    std::string name;
};

// The chapters as --chapters lists them.
std::vector<Listed> listed_chapters() {
    std::vector<Listed> chapters;
    for (const std::string& line : lines(run({"--chapters"}).out)) {
        std::istringstream in(line);
        Listed c{};
        std::string time;
        in >> c.frame >> time >> c.name;
        chapters.push_back(c);
    }
    return chapters;
}

// The headless program's checksum lines, by frame.
std::map<uint64_t, std::string> headless_lines(uint64_t frames) {
    std::map<uint64_t, std::string> by_frame;
    for (const std::string& l :
         lines(run({"--headless", "--checksums", "--frames", std::to_string(frames)}).out)) {
        by_frame[std::stoull(l.substr(0, l.find(' ')))] = l;
    }
    return by_frame;
}

std::string title_of(const std::string& display, const std::string& wid) {
    const auto name = capture({"xdotool", "getwindowname", wid}, display, 5s);
    return name && !lines(*name).empty() ? lines(*name).at(0) : std::string();
}

// The frame a title names ("... - FRAME 321 - 0:04.58"), or 0.
uint64_t frame_in(const std::string& title) {
    const auto at = title.find("FRAME ");
    return at == std::string::npos ? 0 : std::stoull(title.substr(at + 6));
}

// A window of the program, paused, on a virtual screen.
struct PausedWindow {
    VirtualScreen screen;
    TempDir dir;
    pid_t pid = -1;
    std::string wid;

    std::string display() const { return screen.display(); }
    fs::path out() const { return dir.path() / "out"; }

    // Starts the program with `args` and the checksum lines on.
    ::testing::AssertionResult open(std::vector<std::string> args) {
        if (!screen.start()) return ::testing::AssertionFailure() << "could not start Xvfb";
        args.insert(args.begin(), {binary(), "--scale", "1", "--mute", "--checksums"});
        pid = spawn(args, out(), dir.path() / "err",
                    {"DISPLAY=" + display(), lsan_options(dir.path())});
        const auto window = find_window(display(), kTitle);
        if (!window) return ::testing::AssertionFailure() << read_text(dir.path() / "err");
        wid = window->id;
        if (!capture({"xdotool", "windowfocus", "--sync", wid}, display(), 5s)) {
            return ::testing::AssertionFailure() << "no focus";
        }
        return ::testing::AssertionSuccess();
    }

    void keys(std::vector<std::string> k) {
        k.insert(k.begin(), {"xdotool", "key", "--delay", "30"});
        ASSERT_TRUE(capture(k, display(), 10s));
    }

    // Waits until the title holds `part` and says a frame; returns it.
    uint64_t title_frame(const std::string& part) {
        std::string title;
        const bool seen = eventually(
            [&] {
                title = title_of(display(), wid);
                return title.find(part) != std::string::npos && frame_in(title) != 0;
            },
            30s);
        EXPECT_TRUE(seen) << "the title is '" << title << "', not with '" << part << "'";
        return frame_in(title);
    }

    // The last checksum line printed for `frame` (waits for it).
    std::string line_of(uint64_t frame) {
        std::string line;
        eventually(
            [&] {
                const auto all = last_lines(read_text(out()));
                const auto it = all.find(frame);
                if (it == all.end()) return false;
                line = it->second;
                return true;
            },
            20s);
        return line;
    }

    void close() {
        keys({"Escape"});
        const auto status = wait_for(pid, 20s);
        EXPECT_TRUE(status) << "ESC did not end the show";
    }

    // The last checksum line of each frame in the output.
    static std::map<uint64_t, std::string> last_lines(const std::string& text) {
        std::map<uint64_t, std::string> by_frame;
        for (const std::string& l : lines(text)) {
            const auto space = l.find(' ');
            if (l.empty() || l[0] < '0' || l[0] > '9' || l.size() != space + 9) continue;
            by_frame[std::stoull(l.substr(0, space))] = l;
        }
        return by_frame;
    }
};

TEST(WindowNavigationRun, PageDownPageDownPageUpLandOnTheSecondThirdAndSecondChapter) {
    if (!have_window_tools()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
    const std::vector<Listed> chapters = listed_chapters();
    ASSERT_GE(chapters.size(), 6u);
    const auto straight = headless_lines(chapters[3].frame);
    PausedWindow w;
    ASSERT_TRUE(w.open({"--paused"}));
    ASSERT_EQ(w.title_frame(" - PAUSED - FRAME 1 - "), 1u);
    const std::pair<const char*, uint64_t> steps[] = {
        {"Next", chapters[1].frame}, {"Next", chapters[2].frame}, {"Prior", chapters[1].frame}};
    for (const auto& [key, frame] : steps) {
        w.keys({key});
        const std::string want = " - PAUSED - FRAME " + std::to_string(frame) + " - ";
        EXPECT_EQ(w.title_frame(want), frame) << key;
        EXPECT_EQ(w.line_of(frame), straight.at(frame)) << key;
    }
    w.close();
    EXPECT_EQ(read_text(w.out()).find("Have Fun"), read_text(w.out()).rfind("Have Fun"));
}

TEST(WindowNavigationRun, HoldingF8TwoSecondsWindsFifteenHundredFramesAndF7AsFarBack) {
    if (!have_window_tools()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
    PausedWindow w;
    ASSERT_TRUE(w.open({"--from", "100", "--paused"}));
    const uint64_t start = w.title_frame(" - PAUSED - FRAME ");
    EXPECT_EQ(start, 100u);
    const auto hold = [&](const char* key, const char* shown) {
        ASSERT_TRUE(capture({"xdotool", "keydown", key}, w.display(), 5s));
        // Winding has begun once the title says so; holding the key is what
        // takes the time (how far it goes follows from how long it was held).
        w.title_frame(shown);
        std::this_thread::sleep_for(2s);
        ASSERT_TRUE(capture({"xdotool", "keyup", key}, w.display(), 5s));
    };
    hold("F8", " - FORWARD");
    const uint64_t far = w.title_frame(" - PAUSED - FRAME ");
    EXPECT_GE(far, start + 1500);
    hold("F7", " - BACK");
    const uint64_t back = w.title_frame(" - PAUSED - FRAME ");
    EXPECT_TRUE(back + 1500 <= far || back == 1) << back << " after " << far;
    const auto straight = headless_lines(far);
    EXPECT_EQ(w.line_of(far), straight.at(far));
    EXPECT_EQ(w.line_of(back), straight.at(back));
    // A tap is still ten seconds.
    w.keys({"F8"});
    EXPECT_EQ(w.title_frame(" - FRAME " + std::to_string(back + 701) + " - "), back + 701);
    w.close();
}

}  // namespace
