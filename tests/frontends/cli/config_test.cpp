// The configuration file under the command line, the window's state under
// both, and the desktop's folders: what each value means, which lines are
// refused with their file and line, and who wins.
#include "frontends/cli/config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "outputs/window_state.h"
#include "support/temp_dir.h"

namespace korva {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// What one configuration text gave: the settings it changed, the options it named, and the error
// if it was refused. Settings start at their defaults, so a field the text does not mention can be
// checked too.
struct Applied {
    bool ok = false;
    Settings settings;
    // Long option names with their dashes, in the order of the text. Callers need these to tell a
    // value that was given from a default that happens to be equal.
    std::vector<std::string_view> said;
    std::string error;
};

// Applies the text without touching the disk. The path is made up and serves to begin the error
// messages; home is what a leading ~ stands for.
Applied apply(const std::string& text, const std::string& home = "/home/u") {
    Applied a;
    a.ok = apply_config_text(text, "/c/korva-demo.conf", home, a.settings, a.said, a.error);
    return a;
}

TEST(Config, ValuesMeanWhatTheyMeanOnTheCommandLine) {
    struct Case {
        const char* text;
        // A function for each case, since each looks at other fields of the settings.
        std::function<void(const Settings&)> check;
        std::vector<std::string_view> said;
    };
    // Besides the plain values, the paths show the rules: a leading ~/ becomes the home folder, a
    // ~ further in stays, and quotes are taken off while the blank inside them is kept. The empty
    // text is valid and sets nothing.
    const std::vector<Case> cases = {
        {"scale = 2\n", [](const Settings& o) { EXPECT_EQ(o.scale, 2u); }, {"--scale"}},
        {"# mine\n\ninteger-scale = true\nvolume = 60\nmute = false\n",
         [](const Settings& o) {
             EXPECT_TRUE(o.integer_scale);
             EXPECT_EQ(o.volume, 60u);
             EXPECT_FALSE(o.mute);
         },
         {"--integer-scale", "--volume", "--mute"}},
        {"fullscreen = true\ncapture-format = gif\n",
         [](const Settings& o) {
             EXPECT_TRUE(o.fullscreen);
             EXPECT_EQ(o.capture_format, VideoFormat::kGif);
         },
         {"--fullscreen", "--capture-format"}},
        {"capture-dir = ~/Captures\n",
         [](const Settings& o) { EXPECT_EQ(o.capture_dir, "/home/u/Captures"); },
         {"--capture-dir"}},
        {"capture-dir = \"/media/my disk/shots\"\n",
         [](const Settings& o) { EXPECT_EQ(o.capture_dir, "/media/my disk/shots"); },
         {"--capture-dir"}},
        {"capture-dir = relative/~/x\n",
         [](const Settings& o) { EXPECT_EQ(o.capture_dir, "relative/~/x"); },
         {"--capture-dir"}},
        // The presenter's options, as --renderer, --look, --paused and
        // --present-log take them.
        {"renderer = gl\nlook = crt\npaused = true\npresent-log = ~/present.tsv\n",
         [](const Settings& o) {
             EXPECT_EQ(o.renderer, Renderer::kGl);
             EXPECT_EQ(o.look, Look::kCrt);
             EXPECT_TRUE(o.paused);
             EXPECT_EQ(o.present_log_path, "/home/u/present.tsv");
         },
         {"--renderer", "--look", "--paused", "--present-log"}},
        {"renderer = cpu\nlook = sharp\npaused = false\n",
         [](const Settings& o) {
             EXPECT_EQ(o.renderer, Renderer::kCpu);
             EXPECT_EQ(o.look, Look::kSharp);
             EXPECT_FALSE(o.paused);
         },
         {"--renderer", "--look", "--paused"}},
        {"", [](const Settings& o) { EXPECT_FALSE(o.scale); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Applied a = apply(c.text);
        ASSERT_TRUE(a.ok) << a.error;
        c.check(a.settings);
        // Compares the order as well. An option set to false counts as said, just as one set to
        // true does.
        EXPECT_EQ(a.said, c.said);
    }
}

TEST(Config, ABadLineIsRefusedWithItsFileAndLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"scale = 2\nscale = 0\n", "korva-demo: /c/korva-demo.conf:2: scale is set more than once"},
        {"# x\nscale = 0\n",
         "korva-demo: /c/korva-demo.conf:2: scale: '0' is not a whole number from 1 to 16"},
        {"volume = loud\n",
         "korva-demo: /c/korva-demo.conf:1: volume: 'loud' is not a whole number from 0 to 100"},
        {"mute = yes\n", "korva-demo: /c/korva-demo.conf:1: mute: 'yes' is not true or false"},
        {"\n\nscal = 2\n",
         "korva-demo: /c/korva-demo.conf:3: unknown name 'scal' (the window's options by their "
         "long names: scale, volume, ...)"},
        {"--scale = 2\n",
         "korva-demo: /c/korva-demo.conf:1: unknown name '--scale' (names are written without "
         "the dashes: scale)"},
        // Not the window's, or what chooses the file itself.
        {"frames = 5\n", "korva-demo: /c/korva-demo.conf:1: unknown name 'frames'"},
        {"config = /x\n", "korva-demo: /c/korva-demo.conf:1: unknown name 'config'"},
        {"capture-format = avi\n",
         "korva-demo: /c/korva-demo.conf:1: capture-format: 'avi' is not mp4, webm, mkv or gif"},
        {"capture-dir =\n", "korva-demo: /c/korva-demo.conf:1: capture-dir: empty path"},
        {"renderer = vulkan\n",
         "korva-demo: /c/korva-demo.conf:1: renderer: 'vulkan' is not auto, gl or cpu"},
        {"scale = 2\nlook = soft\n",
         "korva-demo: /c/korva-demo.conf:2: look: 'soft' is not sharp or crt"},
        {"paused = 1\n", "korva-demo: /c/korva-demo.conf:1: paused: '1' is not true or false"},
        {"present-log =\n", "korva-demo: /c/korva-demo.conf:1: present-log: empty path"},
        {"scale = 2\nfullscreen\nscale = x\n",
         "korva-demo: /c/korva-demo.conf:2: not NAME = VALUE"},
        {"volume = x\nfullscreen\n", "korva-demo: /c/korva-demo.conf:1: volume: 'x'"},
        {"[window]\nscale = 2\n", "korva-demo: /c/korva-demo.conf:1: sections are not used"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Applied a = apply(c.text);
        EXPECT_FALSE(a.ok);
        // The message has to begin with the expected text; some cases give just its start and
        // leave the rest open.
        EXPECT_EQ(a.error.rfind(c.error, 0), 0u) << a.error;
        // One line without a line break, so that whoever prints the error decides how it ends.
        EXPECT_EQ(a.error.find('\n'), std::string::npos);
    }
}

// Every option of the window is a name of the file, whoever adds it to
// the table: a flag takes true, an option with a value reports what is
// wrong with a bad one rather than its name.
TEST(Config, TakesEveryWindowOptionOfTheTableByItsLongName) {
    // Counts the options really tried. Should the filter below let none through, the loop would
    // pass without testing anything; the bound at the end prevents that.
    int names = 0;
    for (const OptionSpec& o : option_table()) {
        // Options outside the window's scope are no names of the file, nor are the two that choose
        // whether and which file is read.
        if (o.scope != OptionScope::kWindow || o.name == "--config" || o.name == "--no-config") {
            continue;
        }
        // Drops the two dashes: --scale is scale in the file.
        const std::string name(o.name.substr(2));
        SCOPED_TRACE(name);
        ++names;
        // An option without a value description is a flag. It must be accepted and reported under
        // its full name.
        if (o.value.empty()) {
            const Applied a = apply(name + " = true\n");
            EXPECT_TRUE(a.ok) << a.error;
            EXPECT_EQ(a.said, std::vector<std::string_view>{o.name});
        } else {
            // The control character is a bad number or choice, though it may pass as a path. So
            // the test does not ask for a failure, just that any error is not about the name.
            const Applied a = apply(name + " = \x01\n");
            EXPECT_EQ(a.error.find("unknown name"), std::string::npos) << a.error;
        }
    }
    EXPECT_GE(names, 7);
}

// A run with its own folders, as the environment names them.
struct Home {
    TempDir dir;
    Environment env() const {
        Environment e;
        e.home = dir.path().string();
        e.config_home = (dir.path() / "config").string();
        e.state_home = (dir.path() / "state").string();
        return e;
    }
    fs::path config() const { return dir.path() / "config" / "korva-demo" / "korva-demo.conf"; }
    // Creates the folders on the way and replaces the text if the file is there, which lets one
    // test go through several configurations.
    void write(const fs::path& path, const std::string& text) const {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    // Reads the files anew at each call, so a change made with write or remove counts from the
    // next parse on.
    ParseResult parse(std::vector<std::string_view> args) const {
        return parse_command_line(args, env());
    }
};

TEST(Config, TheCommandLineWinsAndChoosesTheFile) {
    Home h;
    h.write(h.config(), "scale = 2\nvolume = 60\ninteger-scale = true\n");
    h.write(h.dir.path() / "other.conf", "scale = 4\n");
    struct Case {
        std::vector<std::string_view> args;
        // Empty when neither the file nor the command line sets a scale.
        std::optional<uint32_t> scale;
        uint32_t volume;
        bool integer_scale;
    };
    const std::string other = (h.dir.path() / "other.conf").string();
    // The rows with --config show that the named file takes the place of the usual one and is not
    // laid over it: volume is back at 100 and integer-scale off, although the usual file sets
    // both. Where an option is given in both places, the command line's value remains.
    const std::vector<Case> cases = {
        {{}, 2u, 60, true},
        {{"--scale", "3"}, 3u, 60, true},
        {{"--volume=10"}, 2u, 10, true},
        {{"--no-config"}, std::nullopt, 100, false},
        {{"--config", other}, 4u, 100, false},
        {{"--config", other, "--scale", "1"}, 1u, 100, false},
    };
    for (const Case& c : cases) {
        const ParseResult r = h.parse(c.args);
        ASSERT_EQ(r.action, ParseAction::kRun) << r.error;
        EXPECT_EQ(r.options.scale, c.scale);
        EXPECT_EQ(r.options.volume, c.volume);
        EXPECT_EQ(r.options.integer_scale, c.integer_scale);
    }
}

// The presenter's options of the file give way to the command line's one
// by one, as the others do.
TEST(Config, ThePresentersOptionsOfTheFileGiveWayToTheCommandLine) {
    Home h;
    h.write(h.config(), "renderer = gl\nlook = crt\npaused = true\n");
    struct Case {
        std::vector<std::string_view> args;
        Renderer renderer;
        Look look;
    };
    // Each row overrides one option at most and expects the other to keep the file's value.
    // --no-config gives the defaults: auto and sharp.
    const std::vector<Case> cases = {
        {{}, Renderer::kGl, Look::kCrt},
        {{"--renderer", "cpu"}, Renderer::kCpu, Look::kCrt},
        {{"--look=sharp"}, Renderer::kGl, Look::kSharp},
        {{"--no-config"}, Renderer::kAuto, Look::kSharp},
    };
    for (const Case& c : cases) {
        const ParseResult r = h.parse(c.args);
        ASSERT_EQ(r.action, ParseAction::kRun) << r.error;
        EXPECT_EQ(r.options.renderer, c.renderer);
        EXPECT_EQ(r.options.look, c.look);
        // No row sets paused on the command line, so it follows the file: on, except with
        // --no-config. Whether args is empty is asked first, as args[0] must not be read then.
        EXPECT_EQ(r.options.paused, c.args.empty() || c.args[0] != "--no-config");
    }
}

TEST(Config, ABadFileStopsAWindowBeforeItStartsButNeverAHeadlessRun) {
    Home h;
    h.write(h.config(), "scale = 2\nvolume = 101\n");
    const ParseResult r = h.parse({});
    EXPECT_EQ(r.action, ParseAction::kError);
    EXPECT_EQ(r.error, "korva-demo: " + h.config().string() +
                           ":2: volume: '101' is not a whole number from 0 to 100");
    EXPECT_EQ(h.parse({"--no-config"}).action, ParseAction::kRun);
    // What a headless run writes depends on its command line alone.
    const ParseResult headless = h.parse({"--headless", "--frames", "1"});
    EXPECT_EQ(headless.action, ParseAction::kRun) << headless.error;
    // The good first line has no effect on a headless run either: the file is not applied in part.
    EXPECT_FALSE(headless.options.scale);
    // A file named on the command line must be there; the usual one need not.
    const std::string missing = (h.dir.path() / "missing.conf").string();
    const ParseResult named = h.parse({"--config", missing});
    EXPECT_EQ(named.action, ParseAction::kError);
    EXPECT_EQ(named.error, "korva-demo: --config '" + missing + "': No such file or directory");
    // The bad file goes away, which also frees its path for the directory made below.
    fs::remove(h.config());
    EXPECT_EQ(h.parse({}).action, ParseAction::kRun);
    // One that cannot be read is not taken for missing.
    fs::create_directories(h.config());
    const ParseResult folder = h.parse({});
    EXPECT_EQ(folder.action, ParseAction::kError);
    EXPECT_NE(folder.error.find("Is a directory"), std::string::npos) << folder.error;
    // A command line error comes first, as it did before there was a file.
    EXPECT_EQ(h.parse({"--scale", "0"}).error.rfind("korva-demo: --scale", 0), 0u);
    // The named file is missing too, yet the contradiction is what gets reported: the options are
    // judged before a file is opened.
    EXPECT_EQ(h.parse({"--config", missing, "--no-config"}).error,
              "korva-demo: --config and --no-config contradict each other");
}

TEST(Config, TheWindowsStateFillsInWhatNeitherSays) {
    Home h;
    const std::string state_path =
        (h.dir.path() / "state" / "korva-demo" / "window.state").string();
    std::string error;
    // Saves a window at 10, 20 of 800 by 600, fullscreen and muted at volume 30, all different
    // from the defaults, so that each value taken from the state can be recognised.
    ASSERT_TRUE(save_window_state(
        state_path, {WindowPosition{10, 20}, WindowSize{800, 600}, true, 30u, true}, error));
    struct Case {
        std::string config;
        std::vector<std::string_view> args;
        std::optional<WindowSize> size;
        bool fullscreen;
        uint32_t volume;
        bool mute;
    };
    // A scale from either the command line or the file sets the saved size aside, while the
    // position stays in all rows. A false in the file also beats a true in the state, so what
    // counts is that the option was said and not its value.
    const std::vector<Case> cases = {
        {"", {}, WindowSize{800, 600}, true, 30, true},
        {"", {"--scale", "2", "--volume", "70"}, std::nullopt, true, 70, true},
        {"scale = 1\nfullscreen = false\nmute = false\n", {}, std::nullopt, false, 30, false},
        {"volume = 90\n", {"--fullscreen"}, WindowSize{800, 600}, true, 90, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        // Written for each case, even when empty, so that nothing of the case before remains.
        h.write(h.config(), c.config);
        const ParseResult r = h.parse(c.args);
        ASSERT_EQ(r.action, ParseAction::kRun) << r.error;
        EXPECT_EQ(r.options.state_path, state_path);
        EXPECT_EQ(r.options.window_size, c.size);
        // The extra parentheses are needed: the preprocessor does not respect braces and would
        // take the comma between 10 and 20 for one between macro arguments.
        EXPECT_EQ(r.options.window_position, (WindowPosition{10, 20}));
        EXPECT_EQ(r.options.fullscreen, c.fullscreen);
        EXPECT_EQ(r.options.volume, c.volume);
        EXPECT_EQ(r.options.mute, c.mute);
    }
}

TEST(Config, FilesAreWhereTheEnvironmentSays) {
    struct Case {
        Environment env;
        std::string config, state;
    };
    // The three strings are the home, configuration and state folders. The last two win when they
    // are absolute; when empty or relative they give way to .config and .local/state under home.
    const std::vector<Case> cases = {
        {{"/home/u", "", ""},
         "/home/u/.config/korva-demo/korva-demo.conf",
         "/home/u/.local/state/korva-demo/window.state"},
        {{"/home/u", "/xdg/c", "/xdg/s"},
         "/xdg/c/korva-demo/korva-demo.conf",
         "/xdg/s/korva-demo/window.state"},
        // A relative folder is to be ignored.
        {{"/home/u", "rel/c", "rel/s"},
         "/home/u/.config/korva-demo/korva-demo.conf",
         "/home/u/.local/state/korva-demo/window.state"},
        {{"", "", ""}, "", ""},
    };
    // With no folder known at all the paths are empty, and not relative ones that would land in
    // the current directory.
    for (const Case& c : cases) {
        EXPECT_EQ(default_config_path(c.env), c.config);
        EXPECT_EQ(window_state_path(c.env), c.state);
    }
}

TEST(UserDirs, ThePicturesAndVideosFoldersOfUserDirsDirs) {
    struct Case {
        const char* text;
        std::string pictures, videos;
    };
    // $HOME counts only as a whole first part, so $HOMEWORK is passed over, and a value must be in
    // quotes. Blanks before a name, a carriage return at the end and escaped quotes are coped
    // with, and a slash at the end is dropped. A folder that is not given comes back empty.
    const std::vector<Case> cases = {
        {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
         "XDG_PICTURES_DIR=\"$HOME/Bilder\"\nXDG_VIDEOS_DIR=\"$HOME/Videos\"\n",
         "/home/u/Bilder", "/home/u/Videos"},
        {"XDG_PICTURES_DIR=\"/srv/shots/\"\n  XDG_VIDEOS_DIR=\"$HOME/My \\\"Films\\\"\"\r\n",
         "/srv/shots", "/home/u/My \"Films\""},
        {"XDG_PICTURES_DIR=\"$HOME\"\n", "/home/u", ""},
        // Forms the file is not meant to hold are passed over.
        {"XDG_PICTURES_DIR=relative\nXDG_VIDEOS_DIR=\"relative/v\"\n", "", ""},
        {"XDG_PICTURES_DIR=\"$HOMEWORK/x\"\nXDG_VIDEOS_DIR=$HOME/v\n", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const UserDirs dirs = parse_user_dirs(c.text, "/home/u");
        EXPECT_EQ(dirs.pictures, c.pictures);
        EXPECT_EQ(dirs.videos, c.videos);
    }
    // The same through the whole command line: the file lies directly in the configuration folder,
    // not in the program's own folder there, and $HOME is the home of the environment passed in.
    Home h;
    h.write(h.dir.path() / "config" / "user-dirs.dirs",
            "XDG_PICTURES_DIR=\"$HOME/P\"\nXDG_VIDEOS_DIR=\"$HOME/V\"\n");
    const ParseResult r = h.parse({});
    EXPECT_EQ(r.options.pictures_dir, (h.dir.path() / "P").string());
    EXPECT_EQ(r.options.videos_dir, (h.dir.path() / "V").string());
}

}  // namespace
}  // namespace korva
