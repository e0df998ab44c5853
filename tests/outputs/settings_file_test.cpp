// Files of `name = value` lines (the configuration file, the window's
// state): what a line means, which lines are refused and where, and the
// state written whole and read back leniently.
#include "outputs/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "outputs/window_state.h"
#include "support/temp_dir.h"
#include "support/tiny_disk.h"

namespace korva {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::TinyDisk;

// The fields of a NameValue with an equality of its own, so that a whole result can be compared
// with a list written in the test.
struct Pair {
    int line;
    std::string name, value;
    friend bool operator==(const Pair&, const Pair&) = default;
};

std::vector<Pair> pairs(const std::vector<NameValue>& entries) {
    std::vector<Pair> out;
    for (const NameValue& e : entries) out.push_back({e.line, e.name, e.value});
    return out;
}

TEST(SettingsFile, ReadsNamesAndValuesWithTheirLines) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<Pair> entries;
    };
    const std::vector<Case> cases = {
        {"blank lines, comments and spaces around both sides",
         "# a comment\n\n  scale   =   2  \n\t# another\nmute=true\n",
         {{3, "scale", "2"}, {5, "mute", "true"}}},
        {"a value keeps its inner spaces, '#' and ';' (no comments after a value)",
         "capture-dir = /home/me/My Pictures #1 ; old\n",
         {{1, "capture-dir", "/home/me/My Pictures #1 ; old"}}},
        {"a line starting with ';' is no comment here: it is read as a name",
         "; scale = 2\n",
         {{1, "; scale", "2"}}},
        {"a byte order mark and CR LF line ends",
         "\xEF\xBB\xBFscale = 2\r\nvolume = 40\r\n",
         {{1, "scale", "2"}, {2, "volume", "40"}}},
        {"an indented line is a line of its own, not more of the value above",
         "look = crt\n  volume = 5\n",
         {{1, "look", "crt"}, {2, "volume", "5"}}},
        {"an empty value", "capture-dir =\n", {{1, "capture-dir", ""}}},
        {"no newline at the end", "scale = 3", {{1, "scale", "3"}}},
        {"the first '=' splits", "a = b = c\n", {{1, "a", "b = c"}}},
        {"a line as long as allowed",
         "capture-dir = " + std::string(kMaxSettingsLine - 14, 'x') + "\n",
         {{1, "capture-dir", std::string(kMaxSettingsLine - 14, 'x')}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<NameValue> entries;
        SettingsFileError error;
        EXPECT_TRUE(parse_settings_text(c.text, entries, error))
            << error.line << ": " << error.what;
        EXPECT_EQ(pairs(entries), c.entries);
    }
}

TEST(SettingsFile, RefusesTheFirstBadLineAndKeepsWhatCameBefore) {
    struct Case {
        const char* name;
        std::string text;
        int line;
        std::string what;
    };
    const std::vector<Case> cases = {
        {"no '='", "scale = 2\nfullscreen\n", 2, "not NAME = VALUE"},
        {"a section", "scale = 2\n\n[window]\nvolume = 3\n", 3, "sections are not used"},
        {"an empty name", "# x\n = 4\n", 2, "no name before '='"},
        {"a line too long, not cut into two",
         "a = 1\ncapture-dir = " + std::string(kMaxSettingsLine, 'x') + "\nb = 2\n", 2,
         "line longer than"},
        {"a NUL byte", std::string("a = 1\nb = x\0y\n", 13), 2, "a NUL byte"},
        {"the earlier of a refused line and one without '='", "a = 1\n[s]\nnothing\n", 2,
         "sections"},
        {"the earlier of a line without '=' and a refused one", "a = 1\nnothing\n[s]\n", 2,
         "not NAME"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<NameValue> entries;
        SettingsFileError error;
        EXPECT_FALSE(parse_settings_text(c.text, entries, error));
        EXPECT_EQ(error.line, c.line);
        // Only a part of the message is compared, so its wording around that part may change.
        EXPECT_NE(error.what.find(c.what), std::string::npos) << error.what;
        for (const NameValue& e : entries) EXPECT_LT(e.line, c.line) << e.name;
    }
}

TEST(WindowState, IsWrittenWholeAndReadBack) {
    TempDir dir;
    const std::string path = (dir.path() / "state" / "korva-demo" / "window.state").string();
    // The fields are position, size, fullscreen, volume and mute, in this order. The negative x
    // checks that the sign survives the file.
    const WindowState state{WindowPosition{-20, 35}, WindowSize{800, 600}, true, 40u, false};
    std::string error;
    ASSERT_TRUE(save_window_state(path, state, error)) << error;  // the folders are made
    EXPECT_EQ(load_window_state(path), state);
    // Written again: replaced, and nothing left beside it.
    const WindowState other{std::nullopt, WindowSize{320, 240}, std::nullopt, std::nullopt, true};
    ASSERT_TRUE(save_window_state(path, other, error)) << error;
    EXPECT_EQ(load_window_state(path), other);
    // One entry in the folder: the state file itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path).parent_path()),
                            fs::directory_iterator()),
              1);
    // A file that does not exist is no error for the reader; it gives a default state.
    EXPECT_EQ(load_window_state((dir.path() / "none").string()), WindowState{});
}

TEST(WindowState, ValuesThatCannotBeUsedAreLeftOut) {
    struct Case {
        const char* text;
        WindowState state;
    };
    // A position needs both x and y, and a size is dropped whole when one side is unusable, as
    // with height 0. Volume 0 is a value to keep, while 101 and -3 are left out; the 7 that
    // follows -3 still counts. Switches take "true" and "false", not "yes" or "1". Reading ends at
    // a line without '=', as in parse_settings_text: the size before "nothing here" is kept, the
    // volume after it is not. An unknown name is passed over.
    const std::vector<Case> cases = {
        {"x = 5\ny = 6\nwidth = 700\nheight = 500\nfullscreen = false\nvolume = 0\nmute = true\n",
         {WindowPosition{5, 6}, WindowSize{700, 500}, false, 0u, true}},
        {"x = 5\nwidth = 700\nheight = 0\n", {}},  // half a place, no size
        {"width = 99999999\nheight = 10\nvolume = 101\nmute = yes\nfullscreen = 1\n", {}},
        {"width = 640\nheight = 480\nnothing here\nvolume = 5\n",
         {std::nullopt, WindowSize{640, 480}, std::nullopt, std::nullopt, std::nullopt}},
        {"volume = -3\nvolume = 7\nunknown = 1\n",
         {std::nullopt, std::nullopt, std::nullopt, 7u, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_window_state(c.text), c.state);
    }
}

TEST(WindowState, AFailedWriteSaysWhyAndLeavesTheOldFile) {
    TinyDisk disk(64);
    // Without the small disk there is no way here to run out of space, so the test is skipped, not
    // failed.
    if (!disk.mounted()) GTEST_SKIP() << "needs a tmpfs (root): " << disk.why();
    const std::string path = (disk.path() / "window.state").string();
    const WindowState state{std::nullopt, WindowSize{800, 600}, false, 50u, false};
    std::string error;
    ASSERT_TRUE(save_window_state(path, state, error)) << error;
    // The disk full: a new state cannot be written, the old one stays whole.
    {
        // The stream lives in a block of its own, so it is closed before the next save is tried.
        std::ofstream fill(disk.path() / "fill", std::ios::binary);
        const std::string block(4096, 'x');
        // write returns the stream, which tests false once the disk takes no more; that ends the
        // loop.
        while (fill.write(block.data(), block.size())) {
        }
    }
    // Every field differs from the state saved before, so a file that was partly overwritten could
    // not compare equal to the old one below.
    const WindowState bigger{WindowPosition{1, 2}, WindowSize{1024, 768}, true, 60u, true};
    EXPECT_FALSE(save_window_state(path, bigger, error));
    EXPECT_NE(error.find("window.state"), std::string::npos) << error;
    // The system's own text for ENOSPC: the message must give the cause as well as the file.
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    EXPECT_EQ(load_window_state(path), state);
    // A folder in its place is not written through.
    fs::remove(disk.path() / "fill");
    // The filler is gone by now, so there is space again, and the failure expected next comes from
    // the folder standing at the path, not from a full disk.
    fs::remove(path);
    fs::create_directories(path);
    EXPECT_FALSE(save_window_state(path, state, error));
    // The failed save must not have removed the folder or put a file in its place.
    EXPECT_TRUE(fs::is_directory(path));
}

}  // namespace
}  // namespace korva
