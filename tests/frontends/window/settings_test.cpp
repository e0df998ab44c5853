// What the window keeps from one run to the next, in a real window under a
// virtual X server: the configuration file under the command line, the
// window's size and place, the volume and mute keys' level, and captures
// in the desktop's Pictures and Videos folders (user-dirs.dirs), among them
// the take of Ctrl+S, which replays, and the show's own frame of
// Shift+F12, byte for byte what --record writes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "outputs/png_frame.h"
#include "player/sound.h"
#include "support/decode.h"
#include "support/pcm.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace korva {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace korva::testing;

constexpr const char* kTitle = "KORVA DEMO V0.1";

// A user's home with its configuration and state folders.
struct Home {
    TempDir dir;
    fs::path config_home() const { return dir.path() / "config"; }
    fs::path state_home() const { return dir.path() / "state"; }
    fs::path config_file() const { return config_home() / "korva-demo" / "korva-demo.conf"; }
    fs::path state_file() const { return state_home() / "korva-demo" / "window.state"; }
    void write(const fs::path& path, const std::string& text) const {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    std::vector<std::string> env(const std::string& display) const {
        return {"DISPLAY=" + display, "HOME=" + dir.path().string(),
                "XDG_CONFIG_HOME=" + config_home().string(),
                "XDG_STATE_HOME=" + state_home().string(), lsan_options()};
    }
};

// A window run: started, found, and ended with ESC.
struct WindowRun {
    pid_t pid = -1;
    fs::path out, err;
    std::optional<Geometry> window;
    std::string display;

    WindowRun(const Home& home, const std::string& display, std::vector<std::string> args,
              std::vector<std::string> more_env = {}, const std::string& name = "run")
        : display(display) {
        out = home.dir.path() / (name + ".out");
        err = home.dir.path() / (name + ".err");
        args.insert(args.begin(), binary());
        std::vector<std::string> env = home.env(display);
        env.insert(env.end(), more_env.begin(), more_env.end());
        pid = spawn(args, out, err, env);
    }
    bool find() {
        window = find_window(display, kTitle);
        return window.has_value();
    }
    std::string title() const {
        const auto t = capture({"xdotool", "getwindowname", window->id}, display, 5s);
        return t ? *t : std::string();
    }
    bool title_has(const std::string& text, std::chrono::milliseconds limit = 10s) const {
        return eventually([&] { return title().find(text) != std::string::npos; }, limit);
    }
    bool focus() const {
        return capture({"xdotool", "windowfocus", "--sync", window->id}, display, 5s).has_value();
    }
    bool keys(std::vector<std::string> names) const {
        names.insert(names.begin(), {"xdotool", "key", "--delay", "30"});
        return capture(names, display, 10s).has_value();
    }
    // ESC ends it; the status.
    int end() {
        if (window) keys({"Escape"});
        const auto status = wait_for(pid, 20s);
        pid = -1;
        return status.value_or(-1);
    }
    ~WindowRun() {
        if (pid > 0) wait_for(pid, 0ms);
    }
};

TEST(WindowSettings, TheConfigurationFileSizesTheWindowAndTheCommandLineWins) {
    if (!have_window_tools()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
    VirtualScreen screen;
    ASSERT_TRUE(screen.start()) << "could not start Xvfb";
    Home home;
    home.write(home.config_file(), "# my settings\nscale = 2\nmute = true\n");
    struct Case {
        std::vector<std::string> args;
        int width, height;
    };
    for (const Case& c : std::vector<Case>{{{}, 640, 480}, {{"--scale", "3"}, 960, 720}}) {
        WindowRun run(home, screen.display(), c.args);
        ASSERT_TRUE(run.find()) << read_text(run.err);
        EXPECT_EQ(run.window->width, c.width);
        EXPECT_EQ(run.window->height, c.height);
        EXPECT_EQ(run.end(), 0) << read_text(run.err);
    }

    // A bad line: refused before any window opens, with its file and line.
    home.write(home.config_file(), "scale = 2\n\nvolume = loud\n");
    const Result bad = run({}, home.env(screen.display()), 20s);
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "korva-demo: " + home.config_file().string() +
                           ":3: volume: 'loud' is not a whole number from 0 to 100\n");
    EXPECT_EQ(bad.out, "");
    // --no-config reads none: the window opens, at the size nothing else says
    // (the largest that fits 1280 x 1024: scale 4), its state aside.
    fs::remove_all(home.state_home());
    WindowRun plain(home, screen.display(), {"--no-config", "--mute"});
    ASSERT_TRUE(plain.find()) << read_text(plain.err);
    EXPECT_EQ(plain.window->width, 1280);
    EXPECT_EQ(plain.window->height, 960);
    EXPECT_EQ(plain.end(), 0) << read_text(plain.err);
}

TEST(WindowSettings, AWindowReopensAsItWasLeftAndWholeOnADesktopThatShrank) {
    if (!have_window_tools()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
    Home home;
    {
        VirtualScreen screen;
        ASSERT_TRUE(screen.start()) << "could not start Xvfb";
        WindowRun first(home, screen.display(), {"--mute"});
        ASSERT_TRUE(first.find()) << read_text(first.err);
        const std::string& d = screen.display();
        ASSERT_TRUE(
            capture({"xdotool", "windowsize", "--sync", first.window->id, "800", "600"}, d, 5s));
        ASSERT_TRUE(
            capture({"xdotool", "windowmove", "--sync", first.window->id, "200", "150"}, d, 5s));
        ASSERT_TRUE(first.focus());
        EXPECT_EQ(first.end(), 0) << read_text(first.err);
        const std::string state = read_text(home.state_file());
        EXPECT_NE(state.find("width = 800\nheight = 600\n"), std::string::npos) << state;

        WindowRun second(home, d, {"--mute"}, {}, "second");
        ASSERT_TRUE(second.find()) << read_text(second.err);
        EXPECT_EQ(second.window->width, 800);
        EXPECT_EQ(second.window->height, 600);
        EXPECT_EQ(second.window->x, 200);
        EXPECT_EQ(second.window->y, 150);
        // Left in full screen, it opens so, and F11 gives back its size and place.
        ASSERT_TRUE(second.focus());
        ASSERT_TRUE(second.keys({"F11"}));
        auto geometry_is = [&](const WindowRun& w, int x, int y, int width, int height) {
            return eventually(
                [&] {
                    const auto g = window_geometry(d, w.window->id);
                    return g && g->x == x && g->y == y && g->width == width && g->height == height;
                },
                5s);
        };
        ASSERT_TRUE(geometry_is(second, 0, 0, 1280, 1024));
        EXPECT_EQ(second.end(), 0) << read_text(second.err);
        EXPECT_NE(read_text(home.state_file()).find("fullscreen = true"), std::string::npos);

        WindowRun full(home, d, {"--mute"}, {}, "full");
        ASSERT_TRUE(full.find()) << read_text(full.err);
        EXPECT_TRUE(geometry_is(full, 0, 0, 1280, 1024));
        ASSERT_TRUE(full.focus());
        ASSERT_TRUE(full.keys({"F11"}));
        EXPECT_TRUE(geometry_is(full, 200, 150, 800, 600));
        EXPECT_EQ(full.end(), 0) << read_text(full.err);
        EXPECT_NE(read_text(home.state_file()).find("fullscreen = false"), std::string::npos);
    }
    // On a desktop of 640 x 480 it is brought down to fit, its shape kept.
    VirtualScreen small;
    ASSERT_TRUE(small.start("640x480x24")) << "could not start Xvfb";
    WindowRun third(home, small.display(), {"--mute"}, {}, "third");
    ASSERT_TRUE(third.find()) << read_text(third.err);
    EXPECT_EQ(third.window->width, 640);
    EXPECT_EQ(third.window->height, 480);
    EXPECT_EQ(third.window->x, 0);
    EXPECT_EQ(third.window->y, 0);
    ASSERT_TRUE(third.focus());
    EXPECT_EQ(third.end(), 0) << read_text(third.err);
}

// Under a window manager, which puts a window's frame where the window was
// asked to open: the window opens where it was left, run after run, not
// moved by the frame's borders each time.
TEST(WindowSettings, UnderAWindowManagerItReopensWhereItWasLeft) {
    if (!have_window_tools() || !have_program("openbox") || !have_program("xprop")) {
        GTEST_SKIP() << "needs Xvfb, xdotool, import, openbox and xprop";
    }
    VirtualScreen screen;
    ASSERT_TRUE(screen.start()) << "could not start Xvfb";
    const std::string& d = screen.display();
    Home home;
    const pid_t wm = spawn({"openbox", "--sm-disable"}, home.dir.path() / "wm.out",
                           home.dir.path() / "wm.err", {"DISPLAY=" + d});
    const bool managed = eventually(
        [&] {
            const auto p = capture({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, d, 5s);
            return p && p->find("window id") != std::string::npos;
        },
        10s);
    ASSERT_TRUE(managed) << read_text(home.dir.path() / "wm.err");
    std::optional<Geometry> left;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        WindowRun w(home, d, {"--mute"}, {}, "run" + std::to_string(run));
        ASSERT_TRUE(w.find()) << read_text(w.err);
        if (run == 0) {
            ASSERT_TRUE(
                capture({"xdotool", "windowsize", "--sync", w.window->id, "800", "600"}, d, 5s));
            ASSERT_TRUE(eventually(
                [&] {
                    w.window = window_geometry(d, w.window->id);
                    return w.window && w.window->width == 800;
                },
                5s));
            left = w.window;
        } else {
            EXPECT_EQ(w.window->width, 800);
            EXPECT_EQ(w.window->height, 600);
            EXPECT_EQ(w.window->x, left->x);
            EXPECT_EQ(w.window->y, left->y);
        }
        ASSERT_TRUE(capture({"xdotool", "windowactivate", "--sync", w.window->id}, d, 5s));
        EXPECT_EQ(w.end(), 0) << read_text(w.err);
    }
    kill(wm, SIGTERM);
    wait_for(wm, 5s);
}

std::vector<fs::path> files_in(const fs::path& dir, const std::string& extension) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == extension) found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The checksum lines of frames `first` to `last` in a run's output.
std::vector<std::string> checksum_lines(const std::string& out, uint64_t first, uint64_t last) {
    std::vector<std::string> found;
    static const std::regex line(R"((\d+) [0-9a-f]{8})");
    for (const std::string& l : lines(out)) {
        std::smatch m;
        if (!std::regex_match(l, m, line)) continue;
        const uint64_t n = std::stoull(m[1]);
        if (n >= first && n <= last) found.push_back(l);
    }
    return found;
}

uint64_t last_checksum_frame(const fs::path& out) {
    const auto all = checksum_lines(read_text(out), 0, ~uint64_t{0});
    return all.empty() ? 0 : std::stoull(all.back());
}

TEST(WindowSettings, CapturesGoToTheDesktopsFoldersAndTheSavedTakeReplays) {
    if (!have_window_tools()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
    VirtualScreen screen;
    ASSERT_TRUE(screen.start()) << "could not start Xvfb";
    Home home;
    const fs::path pictures = home.dir.path() / "Bilder";
    const fs::path videos = home.dir.path() / "Filme";
    home.write(home.config_home() / "user-dirs.dirs",
               "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
               "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n");
    // In the sanitizer build, LeakSanitizer's own tracer now and then
    // crashes as this short run exits ("Tracer caught signal 11"), which
    // says nothing of the program; its leaks are looked for in the other
    // window runs.
    WindowRun run(home, screen.display(),
                  {"--scale", "2", "--mute", "--from", "1700", "--checksums"},
                  {"LSAN_OPTIONS=detect_leaks=0"});
    ASSERT_TRUE(run.find()) << read_text(run.err);
    ASSERT_TRUE(run.focus());
    // The ball object answers from about frame 1690 on.
    ASSERT_TRUE(eventually([&] { return last_checksum_frame(run.out) >= 1720; }, 20s));
    // M and the player's keys among the show's: only 9, * and 6 enter.
    ASSERT_TRUE(run.keys({"9", "m", "asterisk", "F1", "F1", "6", "m"}));
    ASSERT_TRUE(run.keys({"F5"}));
    ASSERT_TRUE(run.title_has("PAUSED")) << run.title();
    // The frame on screen, as the title says it.
    const std::string paused = run.title();
    std::smatch at;
    ASSERT_TRUE(std::regex_search(paused, at, std::regex(R"(FRAME (\d+))"))) << paused;
    const uint64_t n = std::stoull(at[1]);
    ASSERT_TRUE(run.keys({"F12", "shift+F12"}));
    ASSERT_TRUE(eventually([&] { return files_in(pictures, ".png").size() == 2; }, 10s));
    // The title names the file saved and its folder (for two seconds).
    ASSERT_TRUE(run.keys({"ctrl+s"}));
    EXPECT_TRUE(run.title_has(".keys in Filme")) << run.title();
    ASSERT_TRUE(eventually([&] { return files_in(videos, ".keys").size() == 1; }, 10s));
    EXPECT_EQ(run.end(), 0) << read_text(run.err);

    // Named after the frame on screen, each where the desktop keeps them.
    const std::regex name(R"(korva-demo-\d{8}-\d{6}-f(\d{6})(-2)?\.(png|keys))");
    const fs::path take = files_in(videos, ".keys").at(0);
    std::vector<fs::path> shots = files_in(pictures, ".png");
    shots.push_back(take);
    for (const fs::path& p : shots) {
        std::smatch m;
        const std::string file = p.filename().string();
        ASSERT_TRUE(std::regex_match(file, m, name)) << p;
        EXPECT_EQ(std::stoull(m[1]), n) << p;
        EXPECT_NE(read_text(run.err).find("saved " + p.string()), std::string::npos);
    }
    // One screenshot as shown, 1280 x 960, and one of the show's own frame,
    // the very file --record writes of that frame.
    const fs::path recorded = home.dir.path() / "recorded";
    const Result r =
        run_command({binary(), "--headless", "--keys", take.string(), "--from", std::to_string(n),
                     "--frames", std::to_string(n), "--record", recorded.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string frame_file = read_text(recorded / frame_file_name(n));
    ASSERT_FALSE(frame_file.empty());
    int sizes = 0;
    for (const fs::path& p : files_in(pictures, ".png")) {
        const Decoded d = decode_video_file(p.string());
        ASSERT_EQ(d.error, "") << p;
        if (d.streams.at(0).width == 1280) {
            EXPECT_EQ(d.streams.at(0).height, 960);
            sizes |= 1;
        } else {
            EXPECT_EQ(read_text(p), frame_file) << p << " is not the recorded frame";
            sizes |= 2;
        }
    }
    EXPECT_EQ(sizes, 3);

    // The take holds what entered, and no m; replayed headless it makes
    // every frame the window made up to where it was saved.
    const std::string keys = read_text(take);
    std::string typed;
    for (const std::string& l : lines(keys)) {
        if (!l.empty() && l[0] != '#') typed += l.substr(l.find(':') + 1);
    }
    EXPECT_EQ(typed, "9*6") << keys;
    // It is a take as --save-keys writes it: it verifies itself, up to the
    // frame it was saved at.
    EXPECT_NE(keys.find("# end " + std::to_string(n) + " "), std::string::npos) << keys;
    const Result verified = testing::run({"--verify", take.string()});
    EXPECT_EQ(verified.status, 0) << verified.err;
    const Result replay = run_command({binary(), "--headless", "--keys", take.string(), "--from",
                                       "1700", "--frames", std::to_string(n), "--checksums"});
    ASSERT_EQ(replay.status, 0) << replay.err;
    const auto window_lines = checksum_lines(read_text(run.out), 1700, n);
    EXPECT_EQ(window_lines.size(), n - 1700 + 1);
    EXPECT_EQ(checksum_lines(replay.out, 1700, n), window_lines);
}

// A desktop folder that cannot be made stops no show: the capture says why
// in the title and on stderr, and the run ends with status 1.
TEST(WindowSettings, ACaptureIntoAFolderThatCannotBeMadeSaysWhy) {
    if (!have_window_tools()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
    VirtualScreen screen;
    ASSERT_TRUE(screen.start()) << "could not start Xvfb";
    Home home;
    home.write(home.dir.path() / "plain", "a file, not a folder\n");
    home.write(home.config_home() / "user-dirs.dirs",
               "XDG_PICTURES_DIR=\"$HOME/plain/Pictures\"\n");
    WindowRun run(home, screen.display(), {"--scale", "1", "--mute"});
    ASSERT_TRUE(run.find()) << read_text(run.err);
    ASSERT_TRUE(run.focus());
    ASSERT_TRUE(run.keys({"F12"}));
    EXPECT_TRUE(run.title_has("screenshot failed: Not a directory")) << run.title();
    EXPECT_EQ(run.end(), 1);
    const std::string err = read_text(run.err);
    EXPECT_NE(err.find("cannot create '" + (home.dir.path() / "plain" / "Pictures").string() +
                       "': Not a directory"),
              std::string::npos)
        << err;
}

TEST(WindowSettings, TheVolumeKeysActOnTheDeviceOnlyAndAreRemembered) {
    if (!have_window_tools()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
    VirtualScreen screen;
    ASSERT_TRUE(screen.start()) << "could not start Xvfb";
    Home home;
    const fs::path wav = home.dir.path() / "window.wav";
    const fs::path video = home.dir.path() / "window.mkv";
    const fs::path device = home.dir.path() / "device.raw";
    const std::vector<std::string> disk = {"SDL_AUDIODRIVER=disk",
                                           "SDL_DISKAUDIOFILE=" + device.string()};
    bool cut = false;
    {
        // 420 frames hold the welcome line's chirps; the run takes 6 s.
        WindowRun first(
            home, screen.display(),
            {"--scale", "1", "--frames", "420", "--wav", wav.string(), "--video", video.string()},
            disk);
        ASSERT_TRUE(first.find()) << read_text(first.err);
        ASSERT_TRUE(first.focus());
        ASSERT_TRUE(first.keys({"ctrl+Down", "ctrl+Down", "ctrl+Down", "ctrl+Down", "ctrl+Down"}));
        EXPECT_TRUE(first.title_has("volume 50", 3s)) << first.title();
        ASSERT_TRUE(first.keys({"m"}));
        EXPECT_TRUE(first.title_has("sound off", 3s)) << first.title();
        const auto status = wait_for(first.pid, 20s);
        first.pid = -1;
        // The recording is live: where the encoder cannot keep up (a busy
        // machine), it ends there, complete up to that frame, and the run
        // says so with status 1.
        cut = read_text(first.err).find("could not keep up") != std::string::npos;
        ASSERT_EQ(status, cut ? 1 : 0) << read_text(first.err);
    }
    // The state remembers what the keys left; the WAV has the exact samples,
    // and the video (the exact frames and samples) is the headless run's.
    const std::string state = read_text(home.state_file());
    EXPECT_NE(state.find("volume = 50\nmute = true\n"), std::string::npos) << state;
    const fs::path headless = home.dir.path() / "headless.wav";
    const fs::path headless_video = home.dir.path() / "headless.mkv";
    const Result h = run({"--headless", "--frames", "420", "--wav", headless.string(), "--video",
                          headless_video.string()});
    ASSERT_EQ(h.status, 0) << h.err;
    ASSERT_EQ(read_text(wav), read_text(headless));
    // Each picture of a video, summed (FNV-1a), and the sound.
    struct Contents {
        std::vector<uint64_t> pictures;
        std::vector<int16_t> sound;
    };
    const auto contents_of = [](const fs::path& file) {
        Contents c;
        Decoded d = decode_video_file(file.string(), [&](const Picture& p) {
            uint64_t sum = 1469598103934665603u;
            for (std::size_t i = 0; i < std::size_t(p.width) * p.height * 3; ++i) {
                sum = (sum ^ p.rgb[i]) * 1099511628211u;
            }
            c.pictures.push_back(sum);
        });
        EXPECT_EQ(d.error, "") << file;
        c.sound = std::move(d.samples);
        return c;
    };
    const Contents window_contents = contents_of(video);
    const Contents headless_contents = contents_of(headless_video);
    ASSERT_EQ(headless_contents.pictures.size(), 420u);
    if (!cut) {
        EXPECT_EQ(window_contents.pictures.size(), 420u);
    }
    ASSERT_GT(window_contents.pictures.size(), 0u);
    ASSERT_LE(window_contents.pictures.size(), 420u);
    ASSERT_FALSE(window_contents.sound.empty());
    ASSERT_LE(window_contents.sound.size(), headless_contents.sound.size());
    EXPECT_TRUE(std::equal(window_contents.pictures.begin(), window_contents.pictures.end(),
                           headless_contents.pictures.begin()))
        << "the video's pictures differ";
    EXPECT_TRUE(std::equal(window_contents.sound.begin(), window_contents.sound.end(),
                           headless_contents.sound.begin()))
        << "the video's sound differs";
    if (!cut) {
        EXPECT_EQ(window_contents.sound.size(), headless_contents.sound.size());
    }

    // The next run plays at that volume; the file unmutes it (what it says
    // wins over what was remembered).
    home.write(home.config_file(), "mute = false\n");
    fs::remove(device);
    const Result second = run(
        {"--scale", "1", "--frames", "300"},
        [&] {
            std::vector<std::string> env = home.env(screen.display());
            env.insert(env.end(), disk.begin(), disk.end());
            return env;
        }(),
        30s);
    ASSERT_EQ(second.status, 0) << second.err;
    const std::vector<int16_t> exact = pcm16_samples(read_text(headless).substr(44));
    const uint32_t gain = volume_gain(50);
    std::set<int16_t> scaled;
    int16_t loudest = 0;
    for (const int16_t s : exact) {
        int16_t out = 0;
        apply_gain({&s, 1}, gain, {&out, 1});
        scaled.insert(out);
        loudest = std::max(loudest, out);
    }
    const std::vector<int16_t> played = pcm16_samples(read_text(device));
    ASSERT_GT(played.size(), 48'000u) << "the sound device played less than a second";
    int16_t played_loudest = 0;
    std::size_t strangers = 0;
    for (const int16_t s : played) {
        strangers += scaled.count(s) == 0;
        played_loudest = std::max(played_loudest, s);
    }
    EXPECT_EQ(strangers, 0u);
    EXPECT_GE(played_loudest, loudest * 9 / 10);
    EXPECT_LE(played_loudest, loudest);
}

}  // namespace
}  // namespace korva
