// The ways through the show in a real window under a virtual X server:
// PageDown and PageUp from chapter to chapter, F8 and F7 held down, the speed
// keys, the silence off the show's own speed and the take they leave alone.
// The tests follow the window by its title and by the checksum line each
// frame it lands on prints; each landing is checked against the headless
// program's frame. Holding a key is the only wait by the clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "player/chapters.h"
#include "player/layout.h"
#include "player/pacing.h"
#include "player/seek_bar.h"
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

    // Starts the program with `args` and the checksum lines on, without
    // sound unless `env` names a sound device.
    ::testing::AssertionResult open(std::vector<std::string> args,
                                    std::vector<std::string> env = {}) {
        if (!screen.start()) return ::testing::AssertionFailure() << "could not start Xvfb";
        if (std::find(args.begin(), args.end(), "--scale") == args.end()) {
            args.insert(args.begin(), {"--scale", "1"});
        }
        if (env.empty()) args.insert(args.begin(), "--mute");
        args.insert(args.begin(), {binary(), "--checksums"});
        env.insert(env.end(), {"DISPLAY=" + display(), lsan_options()});
        pid = spawn(args, out(), dir.path() / "err", env);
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

TEST(WindowNavigationRun, TheSeekBarShowsPausedAndAClickOrADragLandsExactly) {
    if (!have_window_tools()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
    PausedWindow w;
    ASSERT_TRUE(w.open({"--paused", "--from", "2000", "--scale", "3", "--renderer", "cpu"}));
    ASSERT_EQ(w.title_frame(" - PAUSED - FRAME 2000 - "), 2000u);
    const auto window = window_geometry(w.display(), w.wid);
    ASSERT_TRUE(window);
    ASSERT_EQ(window->width, 960);
    // The bar as the player has it: the take so far to 2000, reaching past
    // the last chapter.
    const std::vector<korva::Chapter> chapters = korva::find_chapters();
    korva::SeekBar bar;
    bar.reached = bar.frame = 2000;
    bar.end = std::max<uint64_t>(2000, chapters.back().frame + korva::kSeekBarLead);
    bar.marks = chapters;
    const korva::SeekBarGeometry g = korva::seek_bar_geometry(korva::fit_picture(960, 720));
    const auto mark_x = [&](uint64_t frame) {
        return g.track.x + static_cast<int>(korva::seek_bar_position(bar, frame, g.track.w));
    };
    const int middle = g.band.y + g.band.h / 2;
    // Paused, it shows: a mark in amber where each chapter begins.
    const auto shot = [&](const Screenshot& s) {
        for (const korva::Chapter& c : chapters) {
            const Rgb p = s.at(window->x + mark_x(c.frame), window->y + middle);
            if (p.r != 255 || p.g != 204 || p.b != 102) return false;
        }
        return true;
    };
    std::optional<Screenshot> seen;
    EXPECT_TRUE(eventually(
        [&] {
            seen = screenshot(w.display(), w.dir.path() / "bar.ppm");
            return seen && shot(*seen);
        },
        20s))
        << "no chapter marks on the bar";

    // A click on a mark: that chapter's first frame, exactly.
    const korva::Chapter& stars = *korva::chapter_named(chapters, "stars");
    const auto move = [&](int x, int y) {
        return capture({"xdotool", "mousemove", "--window", w.wid, std::to_string(x),
                        std::to_string(y)},
                       w.display(), 5s)
            .has_value();
    };
    const auto button = [&](const char* what) {
        return capture({"xdotool", what, "1"}, w.display(), 5s).has_value();
    };
    ASSERT_TRUE(move(mark_x(stars.frame), middle));
    ASSERT_TRUE(button("click"));
    EXPECT_EQ(w.title_frame(" - PAUSED - FRAME " + std::to_string(stars.frame) + " - "),
              stars.frame);
    const auto straight = headless_lines(bar.end);
    EXPECT_EQ(w.line_of(stars.frame), straight.at(stars.frame));

    // Pressed between the marks, dragged along and let go above the bar.
    const int from_x = g.track.x + g.track.w * 7 / 10;
    const int to_x = g.track.x + g.track.w / 5;
    const uint64_t pressed = korva::seek_bar_target(bar, from_x - g.track.x, g.track.w);
    const uint64_t dragged = korva::seek_bar_target(bar, to_x - g.track.x, g.track.w);
    ASSERT_TRUE(move(from_x, middle));
    ASSERT_TRUE(button("mousedown"));
    EXPECT_EQ(w.title_frame(" - FRAME " + std::to_string(pressed) + " - "), pressed);
    ASSERT_TRUE(move(to_x, g.band.y - 100));
    EXPECT_EQ(w.title_frame(" - FRAME " + std::to_string(dragged) + " - "), dragged);
    ASSERT_TRUE(button("mouseup"));
    EXPECT_EQ(w.title_frame(" - PAUSED - FRAME " + std::to_string(dragged) + " - "), dragged);
    EXPECT_EQ(w.line_of(pressed), straight.at(pressed));
    EXPECT_EQ(w.line_of(dragged), straight.at(dragged));
    w.close();
}

// The present log's lines: frame and wall time.
std::vector<std::pair<uint64_t, int64_t>> present_log(const fs::path& file) {
    std::vector<std::pair<uint64_t, int64_t>> out;
    std::istringstream in(read_text(file));
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        uint64_t frame = 0;
        int64_t wall = 0;
        if (fields >> frame >> wall) out.emplace_back(frame, wall);
    }
    return out;
}

// The pace the log shows from frame `first` to frame `last`: frames over
// wall time, in times the show's own rate.
double pace_between(const std::vector<std::pair<uint64_t, int64_t>>& log, uint64_t first,
                    uint64_t last) {
    std::optional<std::pair<uint64_t, int64_t>> a, b;
    for (const auto& l : log) {
        if (l.first >= first && !a) a = l;
        if (l.first <= last) b = l;
    }
    if (!a || !b || b->first <= a->first) return 0;
    return double(b->first - a->first) * double(korva::kFramePeriodNs) /
           double(b->second - a->second);
}

TEST(WindowNavigationRun, BracketsPlayTwiceAndHalfAsFastAndSaySo) {
    if (!have_window_tools()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
    PausedWindow w;
    const fs::path log = w.dir.path() / "present.tsv";
    ASSERT_TRUE(
        w.open({"--paused", "--from", "100", "--renderer", "cpu", "--present-log", log.string()}));
    // The speed keys act at once and say so; the frames played print their
    // checksum lines as they go, which is how the test follows them. The
    // pace is the program's own: its present log, read once it has ended.
    const auto says = [&](const std::string& part) {
        std::string title;
        EXPECT_TRUE(eventually(
            [&] {
                title = title_of(w.display(), w.wid);
                return title.find(part) != std::string::npos;
            },
            20s))
            << title;
    };
    const auto played_to = [&](uint64_t frame) {
        EXPECT_TRUE(eventually([&] { return last_checksum_frame(w.out()) >= frame; }, 60s))
            << "only to " << last_checksum_frame(w.out());
    };
    w.keys({"bracketright"});
    says(" - SPEED 2\u00d7 - PAUSED");
    w.keys({"F5"});
    played_to(460);
    w.keys({"bracketleft", "bracketleft"});
    says(" - SPEED 1/2\u00d7");
    const uint64_t slow_from = last_checksum_frame(w.out()) + 2;
    played_to(slow_from + 70);
    w.keys({"backslash"});
    says(kTitle);
    const uint64_t own_from = last_checksum_frame(w.out()) + 2;
    played_to(own_from + 140);
    EXPECT_EQ(title_of(w.display(), w.wid).find("SPEED"), std::string::npos);
    const uint64_t own_to = last_checksum_frame(w.out());
    w.close();
    const auto lines = present_log(log);
    const double twice = pace_between(lines, 150, 440);
    const double half = pace_between(lines, slow_from, slow_from + 70);
    const double own = pace_between(lines, own_from, own_to);
    EXPECT_GT(twice, 1.7);
    EXPECT_LT(twice, 2.3);
    EXPECT_GT(half, 0.4);
    EXPECT_LT(half, 0.6);
    EXPECT_GT(own, 0.85);
    EXPECT_LT(own, 1.15);
}

// The sound SDL's file device wrote (16-bit mono); empty when there is none.
std::vector<int16_t> device_samples(const fs::path& file) {
    const std::string bytes = read_text(file);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

TEST(WindowNavigationRun, OffItsOwnSpeedItIsSilentAndWhateverItDoesTheTakeKeepsItsKeys) {
    if (!have_window_tools()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
    // SDL's file device writes what a speaker would have played, silence
    // included, as the device runs. The credits are typed with a chirp
    // for each letter from frame 327 on.
    PausedWindow w;
    const fs::path sound = w.dir.path() / "sound.raw";
    const fs::path take = w.dir.path() / "take.keys";
    ASSERT_TRUE(w.open({"--paused", "--from", "title", "--type", "400:7", "--type", "450:8",
                        "--save-keys", take.string()},
                       {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + sound.string()}));
    const uint64_t title = korva::chapter_named(korva::find_chapters(), "title")->frame;
    ASSERT_EQ(w.title_frame(" - PAUSED - FRAME "), title);
    const auto says = [&](const std::string& part) {
        return eventually(
            [&] { return title_of(w.display(), w.wid).find(part) != std::string::npos; }, 20s);
    };
    const auto plays_to = [&](uint64_t frame) {
        return eventually([&] { return last_checksum_frame(w.out()) >= frame; }, 60s);
    };
    // Twice as fast through thirty chirps: nothing but silence reaches the
    // device, which has been running since the first frame showed.
    w.keys({"bracketright", "F5"});
    ASSERT_TRUE(plays_to(title + 200)) << "only to " << last_checksum_frame(w.out());
    w.keys({"F5"});
    ASSERT_TRUE(says(" - SPEED 2\u00d7 - PAUSED"));
    const std::vector<int16_t> fast = device_samples(sound);
    EXPECT_GT(fast.size(), 4'800u) << "the sound device did not run";
    EXPECT_EQ(std::count(fast.begin(), fast.end(), 0), std::ptrdiff_t(fast.size()))
        << "sound at twice the speed";
    // At the show's own speed the chirps are heard again.
    w.keys({"backslash", "F5"});
    const uint64_t from = last_checksum_frame(w.out());
    ASSERT_TRUE(plays_to(from + 60));
    // A chapter jump, winding forward, ten seconds back, faster again.
    w.keys({"Next"});
    ASSERT_TRUE(capture({"xdotool", "keydown", "F8"}, w.display(), 5s));
    EXPECT_TRUE(says(" - FORWARD"));
    ASSERT_TRUE(capture({"xdotool", "keyup", "F8"}, w.display(), 5s));
    w.keys({"F7", "bracketright"});
    EXPECT_TRUE(says(" - SPEED 2\u00d7"));
    const uint64_t last = last_checksum_frame(w.out());
    ASSERT_TRUE(plays_to(last + 20));
    w.close();
    const std::vector<int16_t> all = device_samples(sound);
    ASSERT_GT(all.size(), fast.size());
    EXPECT_NE(std::count(all.begin() + std::ptrdiff_t(fast.size()), all.end(), 0),
              std::ptrdiff_t(all.size() - fast.size()))
        << "no sound at the show's own speed";

    // The take holds the keys that entered where they entered, and the ESC
    // that ended it; its checks hold in a straight run.
    std::vector<std::string> keys;
    for (const std::string& line : lines(read_text(take))) {
        if (!line.empty() && line[0] != '#') keys.push_back(line);
    }
    ASSERT_EQ(keys.size(), 3u) << read_text(take);
    EXPECT_EQ(keys[0], "400:7");
    EXPECT_EQ(keys[1], "450:8");
    EXPECT_EQ(keys[2].substr(keys[2].find(':')), ":\\e");
    const auto verified = run({"--headless", "--verify", take.string()});
    EXPECT_EQ(verified.status, 0) << verified.err;
}

}  // namespace
