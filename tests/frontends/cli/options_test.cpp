/*
 * Runs tables of command lines through the option parser, and key files through the loader that
 * follows it, then compares the settings or the error text that come out. A ParseResult carries an
 * action, the settings and an error: the accepting table looks into the settings, the rejecting
 * one into the error. Key files are a second step, so their test parses first and then hands the
 * same result's options to load_key_file, which adds to them in place. Arguments travel as string
 * views, so the strings behind them must outlive the calls that use them.
 */
#include "frontends/cli/options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "player/chapters.h"
#include "support/temp_dir.h"

namespace korva {
namespace {

// Takes the list by value so that a test can pass a table row or a list of its own. The vector is
// gone when this returns, but the characters its views point at still belong to the caller, so a
// result can be read afterwards.
ParseResult parse(std::vector<std::string_view> args) {
    return parse_options(args);
}

// One command line that must be accepted. The views point at string literals in the table below,
// which live as long as the program.
struct GoodCase {
    std::vector<std::string_view> args;
    ParseAction action;
    // May be null, for rows where the action alone matters, such as --help; the loop tests it
    // before the call, since calling an empty std::function throws.
    std::function<void(const Settings&)> check;
};

// The rows mix plain values with the edges of the accepted ranges; the value just past an edge is
// usually found in the rejecting table, so a changed limit needs both tables changed.
TEST(Options, AcceptsWellFormedCommandLines) {
    const std::vector<GoodCase> cases = {
        {{},
         ParseAction::kRun,
         [](const Settings& o) {
             EXPECT_FALSE(o.headless);
             // Not given is a state of its own and not the number 0, which the parser refuses for
             // --frames.
             EXPECT_FALSE(o.frames);
             // The default is also the largest value accepted: 641 is refused, while 0 is a valid
             // setting.
             EXPECT_EQ(o.memory_kib, 640u);
             EXPECT_FALSE(o.scale);
             EXPECT_TRUE(o.record_dir.empty());
             EXPECT_TRUE(o.wav_path.empty());
             EXPECT_EQ(o.volume, 100u);
             EXPECT_FALSE(o.integer_scale);
             EXPECT_EQ(o.renderer, Renderer::kAuto);
             EXPECT_EQ(o.look, Look::kSharp);
             EXPECT_FALSE(o.paused);
             EXPECT_TRUE(o.present_log_path.empty());
         }},
        {{"--renderer", "gl", "--look=crt", "--paused", "--present-log", "p.tsv"},
         ParseAction::kRun,
         [](const Settings& o) {
             // This row gives one value as a separate argument and the next after an equals sign;
             // both forms must reach the settings alike.
             EXPECT_EQ(o.renderer, Renderer::kGl);
             EXPECT_EQ(o.look, Look::kCrt);
             EXPECT_TRUE(o.paused);
             EXPECT_EQ(o.present_log_path, "p.tsv");
         }},
        {{"--renderer=cpu", "--look", "sharp"},
         ParseAction::kRun,
         [](const Settings& o) {
             EXPECT_EQ(o.renderer, Renderer::kCpu);
             EXPECT_EQ(o.look, Look::kSharp);
         }},
        {{"--renderer", "auto"},
         ParseAction::kRun,
         [](const Settings& o) { EXPECT_EQ(o.renderer, Renderer::kAuto); }},
        {{"--volume", "0", "--integer-scale"},
         ParseAction::kRun,
         [](const Settings& o) {
             // Zero is the low end of the range and differs from the default of 100, so the row
             // also shows that the option was really applied.
             EXPECT_EQ(o.volume, 0u);
             EXPECT_TRUE(o.integer_scale);
         }},
        {{"--volume=100"}, ParseAction::kRun, [](const Settings& o) { EXPECT_EQ(o.volume, 100u); }},
        {{"--volume", "37"},
         ParseAction::kRun,
         [](const Settings& o) { EXPECT_EQ(o.volume, 37u); }},
        {{"--headless", "--frames", "10"},
         ParseAction::kRun,
         [](const Settings& o) {
             EXPECT_TRUE(o.headless);
             EXPECT_EQ(o.frames, 10u);
         }},
        {{"--headless", "--frames=10000000000"},
         ParseAction::kRun,
         [](const Settings& o) { EXPECT_EQ(o.frames, 10'000'000'000u); }},
        {{"--headless", "--type", "5:\\e"},
         ParseAction::kRun,
         [](const Settings& o) {
             // An ASSERT inside a lambda returns from that lambda alone. That is enough to keep
             // typed[0] from being read out of an empty list, and the loop still goes on to the
             // next row.
             ASSERT_EQ(o.typed.size(), 1u);
             EXPECT_EQ(o.typed[0].frame, 5u);
             // The C++ literal "5:\\e" is the text 5:\e. The part before the colon is the frame,
             // and the two characters \e become the single byte 0x1b.
             EXPECT_EQ(o.typed[0].bytes, "\x1b");
             // A headless run needs something that ends it. Here the typed ESC is enough and no
             // frame count is made up for it; the same command with 3:abc is refused.
             EXPECT_FALSE(o.frames);
         }},
        {{"--type", "3:a\\x41\\\\b", "--type=1:", "--type", "2:x:y"},
         ParseAction::kRun,
         [](const Settings& o) {
             // Repeated --type options add up, whereas a repeated --frames is an error. They stay
             // in the order given, frames 3, 1, 2, and are not sorted by frame.
             ASSERT_EQ(o.typed.size(), 3u);
             // The argument is 3:a\x41\\b once C++ has read the literal: a stays, \x41 becomes A,
             // the double backslash becomes one, and b stays, which makes four bytes.
             EXPECT_EQ(o.typed[0].bytes, "aA\\b");
             EXPECT_EQ(o.typed[1].frame, 1u);
             // Text may be empty as long as the frame and the colon are there; abc without a colon
             // is refused.
             EXPECT_EQ(o.typed[1].bytes, "");
             EXPECT_EQ(o.typed[2].bytes, "x:y");  // only the first colon separates
         }},
        {{"--type", "1:\\xfF\\x00"},
         ParseAction::kRun,
         [](const Settings& o) { EXPECT_EQ(o.typed[0].bytes, std::string("\xff\0", 2)); }},
        {{"--memory", "0"},
         ParseAction::kRun,
         [](const Settings& o) { EXPECT_EQ(o.memory_kib, 0u); }},
        {{"--memory=640", "--scale", "16", "--fullscreen", "--mute"},
         ParseAction::kRun,
         [](const Settings& o) {
             EXPECT_EQ(o.memory_kib, 640u);
             // 16 is the top of the range: 17 and 0 are both refused.
             EXPECT_EQ(o.scale, 16u);
             EXPECT_TRUE(o.fullscreen);
             EXPECT_TRUE(o.mute);
         }},
        {{"--checksums", "--record", "out dir", "--wav", "a.wav", "--headless", "--frames", "1"},
         ParseAction::kRun,
         [](const Settings& o) {
             EXPECT_TRUE(o.checksums);
             // The space is part of the value, because an argument is taken whole and not split
             // again.
             EXPECT_EQ(o.record_dir, "out dir");
             EXPECT_FALSE(o.overwrite);
             EXPECT_EQ(o.wav_path, "a.wav");
         }},
        {{"--record", "d", "--overwrite", "--headless", "--frames", "1"},
         ParseAction::kRun,
         [](const Settings& o) { EXPECT_TRUE(o.overwrite); }},
        {{"--headless", "--scale", "2", "--mute", "--fullscreen", "--frames", "3"},
         ParseAction::kRun,
         [](const Settings& o) { EXPECT_TRUE(o.headless); }},
        {{"--help"}, ParseAction::kHelp, nullptr},
        {{"-h"}, ParseAction::kHelp, nullptr},
        {{"--frames", "3", "--help"}, ParseAction::kHelp, nullptr},
        {{"--record=--checksums", "--frames=2", "--headless"},
         ParseAction::kRun,
         [](const Settings& o) { EXPECT_EQ(o.record_dir, "--checksums"); }},
        {{"--version"}, ParseAction::kVersion, nullptr},
        {{"--keys", "take.keys", "--save-keys=new take.keys", "--from", "2500"},
         ParseAction::kRun,
         [](const Settings& o) {
             EXPECT_EQ(o.keys_path, "take.keys");
             EXPECT_EQ(o.save_keys_path, "new take.keys");
             // A number is taken as a frame; a word in the same place is looked up as a chapter
             // name, as in the rows further down.
             EXPECT_EQ(o.from, 2500u);
             EXPECT_TRUE(o.typed.empty());  // read by load_key_file
         }},
        {{}, ParseAction::kRun, [](const Settings& o) { EXPECT_EQ(o.from, 1u); }},
        {{"--headless", "--frames", "7", "--from", "7"},
         ParseAction::kRun,
         [](const Settings& o) { EXPECT_EQ(o.from, 7u); }},
        // A chapter's name: its first frame, as the show gives it.
        {{"--from", "logo"},
         ParseAction::kRun,
         [](const Settings& o) {
             // The expected frame is looked up and not written as a number, so the row still holds
             // when the show's timing moves. The chapter itself must exist, because the result is
             // dereferenced without a test.
             EXPECT_EQ(o.from, chapter_named(find_chapters(), "logo")->frame);
         }},
        {{"--headless", "--frames=2000", "--from=balls"},
         ParseAction::kRun,
         [](const Settings& o) {
             // With --frames given, the start may not lie beyond the last frame: 7 of 7 passes and
             // 11 of 10 is refused. This row therefore also needs the chapter to begin no later
             // than frame 2000.
             EXPECT_EQ(o.from, chapter_named(find_chapters(), "balls")->frame);
         }},
        {{"--from", "welcome"},
         ParseAction::kRun,
         [](const Settings& o) { EXPECT_EQ(o.from, 1u); }},
        {{"--chapters"}, ParseAction::kChapters, nullptr},
        {{"--chapters", "--headless", "--frames", "3"}, ParseAction::kChapters, nullptr},
        // Whether a key file ends a headless run is known once it is read.
        {{"--headless", "--keys", "take.keys"}, ParseAction::kRun, nullptr},
        {{"--headless", "--frames", "9", "--video", "out/show.MP4", "--quiet"},
         ParseAction::kRun,
         [](const Settings& o) {
             // The ending is matched without regard to case and the path is kept as typed.
             // --capture-format is stricter and refuses MP4 in capitals.
             EXPECT_EQ(o.video_path, "out/show.MP4");
             EXPECT_FALSE(o.video_size);
             EXPECT_TRUE(o.quiet);
         }},
        {{"--video=a.webm", "--video-size", "1920x1080"},
         ParseAction::kRun,
         [](const Settings& o) {
             EXPECT_EQ(o.video_path, "a.webm");
             // The extra parentheses keep the comma inside the braces from splitting the macro's
             // arguments.
             EXPECT_EQ(o.video_size, (VideoSize{1920, 1080}));
         }},
        {{"--video", "a.gif", "--video-size=16X16"},
         ParseAction::kRun,
         [](const Settings& o) {
             // A capital X separates as well as a small one. 16 is the smallest side seen to pass;
             // 14x14 is refused.
             EXPECT_EQ(o.video_size, (VideoSize{16, 16}));
         }},
        {{"--video", "a.mp4", "--video-size", "7680x4320"},
         ParseAction::kRun,
         [](const Settings& o) {
             // The largest size: 7682 wide or 4322 high is refused. Those two are even, so they
             // fail on the limit and not on the rule that turns away 641x480 and 640x481.
             EXPECT_EQ(o.video_size, (VideoSize{7680, 4320}));
         }},
        {{},
         ParseAction::kRun,
         [](const Settings& o) {
             EXPECT_TRUE(o.video_path.empty());
             EXPECT_TRUE(o.capture_dir.empty());
             EXPECT_EQ(o.capture_format, VideoFormat::kMp4);
             EXPECT_FALSE(o.quiet);
         }},
        {{"--capture-dir", "shots", "--capture-format", "gif"},
         ParseAction::kRun,
         [](const Settings& o) {
             EXPECT_EQ(o.capture_dir, "shots");
             EXPECT_EQ(o.capture_format, VideoFormat::kGif);
         }},
        // An exact video has no size, but the window's captures may.
        {{"--video", "a.mkv", "--video-size", "640x480"},
         ParseAction::kRun,
         [](const Settings& o) {
             // The size is accepted because this run has a window, whose captures are MP4 by
             // default. The same video and size with --headless are refused, as nothing would be
             // left to use the size.
             EXPECT_EQ(o.video_size, (VideoSize{640, 480}));
         }},
        {{"--capture-format", "mkv", "--video", "b.mp4", "--video-size", "640x480"},
         ParseAction::kRun,
         nullptr},
        {{"--headless", "--frames", "9", "--video", "a.mkv", "--video-rate", "60"},
         ParseAction::kRun,
         [](const Settings& o) { EXPECT_EQ(o.video_rate, VideoRate::k60); }},
        {{"--video-rate=native", "--video", "a.webm"},
         ParseAction::kRun,
         [](const Settings& o) { EXPECT_EQ(o.video_rate, VideoRate::kNative); }},
        {{"--video", "a.mp4"},
         ParseAction::kRun,
         [](const Settings& o) { EXPECT_FALSE(o.video_rate); }},
        // A GIF plays at 50, but the window's captures may take the rate.
        {{"--video", "a.gif", "--video-rate", "30"},
         ParseAction::kRun,
         [](const Settings& o) { EXPECT_EQ(o.video_rate, VideoRate::k30); }},
        {{"--verify", "take.keys"},
         ParseAction::kRun,
         [](const Settings& o) {
             EXPECT_EQ(o.verify_path, "take.keys");
             // --verify turns this on by itself: --headless is not among the arguments, and no
             // --frames is asked for.
             EXPECT_TRUE(o.headless);
             EXPECT_FALSE(o.frames);  // from the take, by load_key_file
         }},
        {{"--verify", "take.keys", "--headless", "--checksums", "--video", "a.mp4", "--from", "9"},
         ParseAction::kRun,
         nullptr},
    };
    for (const GoodCase& c : cases) {
        // Spells the command line out for the trace, so that a failure deep in the table shows
        // which row it came from.
        std::string joined;
        for (auto a : c.args) joined += std::string(a) + " ";
        SCOPED_TRACE(joined);
        const ParseResult r = parse(c.args);
        // Stops the whole test at the first wrong action, because the settings of a line that was
        // refused mean nothing to the row's check.
        ASSERT_EQ(r.action, c.action) << r.error;
        if (c.check) c.check(r.options);
    }
}

// 131072 digits, far more than a message may repeat. It has static storage because the table holds
// a view of it and not a copy.
const std::string kLongValue(128 * 1024, '7');
// A value that looks like an option, with a line break in it.
const std::string kLongOption = "--x\n" + std::string(128 * 1024, 'o');

// One command line that must be refused. The views do not own their text, so values built at run
// time have to be named strings that outlive the table.
struct BadCase {
    std::vector<std::string_view> args;
    std::string_view named;  // the message must name this
};

TEST(Options, RejectsBadOptionsWithOneLineNamingThem) {
    // A forgotten value before it: cut and escaped, its quote is as long as
    // the bare value's would be, and the hint must not take it for one shown
    // as it is.
    const std::string cut_and_escaped = "--ecord\n" + std::string(58, 'g');
    // Many rows sit one step outside a range, such as 10000000001 for --frames. Others guard
    // against overflow: 4294967296 is 2 to the power 32, which would turn into 0 if cut to 32
    // bits, and 0 is a valid --memory. Rows with several options check rules between them, and
    // there the name expected is that of the option to blame: --verify with --frames 5 must name
    // --frames.
    const std::vector<BadCase> cases = {
        {{"--frames", "0"}, "--frames"},
        {{"--frames", "-1"}, "--frames"},
        {{"--frames", "+5"}, "--frames"},
        {{"--frames", " 5"}, "--frames"},
        {{"--frames", "5x"}, "--frames"},
        {{"--frames", ""}, "--frames"},
        {{"--frames", "abc"}, "--frames"},
        {{"--frames", "10000000001"}, "--frames"},
        {{"--frames", "184467440737095516160000"}, "--frames"},
        {{"--frames"}, "--frames"},
        {{"--frames", "5", "--frames", "6"}, "--frames"},
        {{"--memory", "641"}, "--memory"},
        {{"--memory", "4294967296"}, "--memory"},
        {{"--scale", "0"}, "--scale"},
        {{"--scale", "17"}, "--scale"},
        {{"--volume", "101"}, "--volume"},
        {{"--volume", "-1"}, "--volume"},
        {{"--volume", "50%"}, "--volume"},
        {{"--volume"}, "--volume"},
        {{"--integer-scale=yes"}, "--integer-scale"},
        {{"--integer-scale", "--integer-scale"}, "--integer-scale"},
        {{"--type", "abc"}, "--type"},
        {{"--type", "0:x"}, "--type"},
        {{"--type", ":x"}, "--type"},
        {{"--type", "1:\\q"}, "--type"},
        {{"--type", "1:\\x4"}, "--type"},
        {{"--type", "1:\\xg0"}, "--type"},
        {{"--type", "1:abc\\"}, "--type"},
        {{"--record", ""}, "--record"},
        {{"--wav="}, "--wav"},
        {{"--checksums=yes"}, "--checksums"},
        {{"--headless"}, "--headless"},
        {{"--headless", "--type", "3:abc"}, "--headless"},
        {{"--bogus"}, "--bogus"},
        {{"-x"}, "-x"},
        {{"--help", "--bogus"}, "--bogus"},  // --help does not hide a mistake
        {{"--record", "--checksums"}, "--record"},
        {{"--type", std::string_view(cut_and_escaped)}, "--type"},
        {{"--memory", std::string_view(kLongOption)},
         "--memory"},  // the hint to write --memory=... too
        {{"--frames", std::string_view(kLongValue)}, "--frames"},
        {{"file.txt"}, "file.txt"},
        {{"--video", "show.avi"}, "--video"},
        {{"--video", "show"}, "--video"},
        {{"--video", ""}, "--video"},
        {{"--video", "a.mp4", "--video", "b.mp4"}, "--video"},
        {{"--video", "a.mp4", "--video-size", "641x480"}, "--video-size"},
        {{"--video", "a.mp4", "--video-size", "640x481"}, "--video-size"},
        {{"--video", "a.mp4", "--video-size", "14x14"}, "--video-size"},
        {{"--video", "a.mp4", "--video-size", "7682x480"}, "--video-size"},
        {{"--video", "a.mp4", "--video-size", "640x4322"}, "--video-size"},
        {{"--video", "a.mp4", "--video-size", "640"}, "--video-size"},
        {{"--video", "a.mp4", "--video-size", "640x"}, "--video-size"},
        {{"--video", "a.mp4", "--video-size", "x480"}, "--video-size"},
        {{"--video", "a.mp4", "--video-size", "640x480x2"}, "--video-size"},
        {{"--video", "a.mp4", "--video-size", "-640x480"}, "--video-size"},
        {{"--headless", "--frames", "5", "--video-size", "640x480"}, "--video-size"},
        {{"--headless", "--frames", "5", "--video", "a.mkv", "--video-size", "640x480"},
         "--video-size"},
        {{"--capture-format", "mkv", "--video-size", "640x480"}, "--video-size"},
        {{"--capture-format", "avi"}, "--capture-format"},
        {{"--capture-format", "MP4"}, "--capture-format"},
        {{"--capture-dir", ""}, "--capture-dir"},
        {{"--quiet=1"}, "--quiet"},
        {{"--"}, "--"},
        {{"--from", "0"}, "--from"},
        {{"--from", "10000000001"}, "--from"},
        {{"--headless", "--frames", "10", "--from", "11"}, "--from"},
        {{"--from", "Logo"}, "--from"},
        {{"--from", ""}, "--from"},
        {{"--from", "logo2"}, "--from"},
        {{"--headless", "--frames", "10", "--from", "logo"}, "--from"},
        {{"--chapters=1"}, "--chapters"},
        {{"--keys", ""}, "--keys"},
        {{"--keys", "a", "--keys", "b"}, "--keys"},
        {{"--save-keys"}, "--save-keys"},
        {{"--save-keys", "--checksums"}, "--save-keys"},
        {{"--renderer", "vulkan"}, "--renderer"},
        {{"--renderer", "GL"}, "--renderer"},
        {{"--renderer"}, "--renderer"},
        {{"--look", "crt", "--look", "sharp"}, "--look"},
        {{"--look", "soft"}, "--look"},
        {{"--paused=yes"}, "--paused"},
        {{"--present-log", ""}, "--present-log"},
        {{"--video", "a.mp4", "--video-rate", "24"}, "--video-rate"},
        {{"--video", "a.mp4", "--video-rate", "60.0"}, "--video-rate"},
        {{"--video", "a.mp4", "--video-rate", "Native"}, "--video-rate"},
        {{"--video", "a.mp4", "--video-rate"}, "--video-rate"},
        {{"--headless", "--frames", "5", "--video-rate", "60"}, "--video-rate"},
        {{"--headless", "--frames", "5", "--video", "a.gif", "--video-rate", "60"}, "--video-rate"},
        {{"--capture-format", "gif", "--video-rate", "30"}, "--video-rate"},
        {{"--verify", ""}, "--verify"},
        {{"--verify", "t.keys", "--frames", "5"}, "--frames"},
        {{"--verify", "t.keys", "--keys", "u.keys"}, "--keys"},
        {{"--type", "5:a", "--verify", "t.keys"}, "--type"},
        {{"--verify", "t.keys", "--memory", "500"}, "--memory"},
    };
    for (const BadCase& c : cases) {
        std::string joined;
        for (auto a : c.args) joined += std::string(a) + " ";
        SCOPED_TRACE(joined);
        const ParseResult r = parse(c.args);
        ASSERT_EQ(r.action, ParseAction::kError);
        // Looks for the name anywhere in the message, since the wording around it is free to
        // change.
        EXPECT_NE(r.error.find(c.named), std::string::npos) << r.error;
        // Two rows carry a line break inside their value, so this fails if a value is quoted
        // without escaping.
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
        // Searching backwards from position 0 can match at the start alone, which makes this a
        // test for the prefix.
        EXPECT_EQ(r.error.rfind("korva-demo: ", 0), 0u) << r.error;
        // The limit covers the prefix, the option's name, the quoted value and any hint together,
        // even for the values of 128 KiB.
        EXPECT_LT(r.error.size(), 200u) << "a value is cut, not echoed whole";
    }
}

// A key file on disk, read after the options.
struct KeyFileCase {
    std::string text;               // the file's bytes
    std::vector<std::string> args;  // the options besides --keys FILE
    // Otherwise a part of the expected message, beginning with the end of the path where the file
    // itself is at fault.
    std::string error;              // empty: it loads
};

TEST(Options, KeyFilesAreReadBeforeTheRunAndABadLineIsNamed) {
    testing::TempDir dir;
    // A named string, because the argument lists below hold views of it; a temporary would be gone
    // before the parser read it.
    const std::string path = (dir.path() / "take.keys").string();
    for (const KeyFileCase& c : std::vector<KeyFileCase>{
             {"# take\n1800:9*\n1700:+\n", {"--type", "1800:x"}, ""},
             {"1:a\n\n2:\\z\n", {}, "take.keys': line 3: unknown escape"},
             {"1:a\nnope\n", {}, "take.keys': line 2: 'nope' is not N:TEXT"},
             {"1:\xff\n", {}, "take.keys': line 1: not UTF-8 text"},
             {"5:a\n", {"--headless"}, "--headless needs --frames"},
             {"5:a\\e\n", {"--headless"}, ""},
         }) {
        SCOPED_TRACE(c.text);
        // The stream is a temporary, so the file is emptied, written and closed by the end of this
        // statement, before anything reads it. Binary mode keeps the bytes as they are, among them
        // the lone 0xff of the UTF-8 row.
        std::ofstream(path, std::ios::binary) << c.text;
        std::vector<std::string_view> args(c.args.begin(), c.args.end());
        args.push_back("--keys");
        args.push_back(path);
        ParseResult r = parse(args);
        // Parsing must succeed even in the rows whose file is bad, because the file has not been
        // read at this point.
        ASSERT_EQ(r.action, ParseAction::kRun) << r.error;
        std::string error;
        // The options are passed to be changed: the file's entries join those that --type already
        // put there.
        const bool loaded = load_key_file(r.options, error);
        EXPECT_EQ(loaded, c.error.empty()) << error;
        if (!c.error.empty()) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_EQ(error.rfind("korva-demo: ", 0), 0u) << error;
            EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        }
    }
    // The file's lines come before --type's, so for one frame they enter first.
    std::ofstream(path, std::ios::binary) << "# take\n1800:9*\n1700:+\n";
    std::vector<std::string_view> args = {"--type", "1800:x", "--keys", path};
    ParseResult r = parse(args);
    std::string error;
    ASSERT_TRUE(load_key_file(r.options, error)) << error;
    // --type stands before --keys on this command line, yet its entry comes last. The file's own
    // lines keep their order too, 1800 before 1700, so nothing is sorted by frame.
    EXPECT_EQ(r.options.typed, (std::vector<TypedText>{{1800, "9*"}, {1700, "+"}, {1800, "x"}}));

    // A path that does not exist and one that does but is a directory: testing for existence alone
    // would miss the second.
    for (const std::string& unreadable :
         {(dir.path() / "missing.keys").string(), dir.path().string()}) {
        std::vector<std::string_view> a = {"--keys", unreadable};
        ParseResult m = parse(a);
        EXPECT_FALSE(load_key_file(m.options, error));
        // The whole path must appear, so that the user can tell which file was meant.
        EXPECT_NE(error.find(unreadable), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace korva
