#include "player/keys.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/app/core.h"
#include "core/pc/pc.h"
#include "support/heap.h"

namespace korva {
namespace {

std::string drain(Show& show) {
    std::string got;
    while (key_available(show.pc)) got += static_cast<char>(read_key(show.pc));
    return got;
}

// The bytes a feed holds back for room in the buffer, read from where it stands.
std::string waiting(const KeyFeed& feed) {
    std::string bytes;
    for (std::size_t e = feed.place.entry; e < feed.place.next; ++e) {
        bytes += feed.script[e].bytes.substr(e == feed.place.entry ? feed.place.offset : 0);
    }
    return bytes;
}

// Whether anything is still to be typed.
bool pending(const KeyFeed& feed) {
    return feed.place.entry < feed.place.next || feed.place.next < feed.script.size();
}

TEST(KeyFeed, BytesThatFindTheBufferFullWaitInsteadOfBeingLost) {
    auto show = std::make_unique<Show>(64);
    KeyFeed feed = make_key_feed({{4, "later"}, {3, "abcdefghij"}, {3, "KLMNOPQRST"}, {5, "\x1b"}});
    std::string entered;

    feed_keys(feed, *show, 2, &entered);
    EXPECT_EQ(key_room(*show), kKeyBufferSize);
    feed_keys(feed, *show, 3, &entered);
    EXPECT_EQ(key_room(*show), 0u);  // 20 bytes typed, 15 fit
    EXPECT_EQ(entered, "abcdefghijKLMNO");
    EXPECT_EQ(drain(*show), "abcdefghijKLMNO");

    // Frame 4: the five still waiting go first, then frame 4's own.
    entered.clear();
    feed_keys(feed, *show, 4, &entered);
    EXPECT_EQ(entered, "PQRSTlater");
    // Frame 5 finds room only for what it can take; ESC is never dropped.
    for (int i = 0; i < 5; ++i) read_key(show->pc);
    type_key(*show, 'x');
    for (int i = 0; i < 14; ++i) type_key(*show, 'y');
    entered.clear();
    feed_keys(feed, *show, 5, &entered);
    EXPECT_EQ(entered, "");
    EXPECT_EQ(waiting(feed), "\x1b");  // still to come, not dropped
    read_key(show->pc);
    feed_keys(feed, *show, 6, &entered);
    EXPECT_EQ(entered, "\x1b");
    EXPECT_EQ(waiting(feed), "");
    EXPECT_FALSE(pending(feed));  // nothing left to type
}

// A long line waits where it stands in the script: taking a frame's keys
// costs what enters, never what waits (no copy of the waiting bytes, none
// moved along), and every byte still enters, in order.
TEST(KeyFeed, ALongLineWaitsWithoutACopyAndEntersWhole) {
    std::string line(4 << 20, '\0');
    for (std::size_t i = 0; i < line.size(); ++i) line[i] = static_cast<char>(i * 7 + i / 251);
    auto show = std::make_unique<Show>(64);
    KeyFeed feed = make_key_feed({{1, line}, {2, "tail"}});
    const std::size_t before = testing::heap_bytes();
    feed_keys(feed, *show, 1);
    ASSERT_LT(testing::heap_bytes() - before, std::size_t{1} << 20)
        << "the waiting bytes were copied";
    std::string got = drain(*show);
    for (uint64_t frame = 2; pending(feed); ++frame) {
        feed_keys(feed, *show, frame);
        got += drain(*show);
        ASSERT_LT(frame, 400'000u) << "the feed does not move on";
    }
    EXPECT_EQ(got.size(), line.size() + 4);
    EXPECT_TRUE(got == line + "tail") << "bytes lost or out of order";
}

TEST(KeyFeed, AFullBufferOfKeysBeforeAnEscapeStillEndsTheShow) {
    // Fifteen keys fill the buffer at frame 1; the show takes one a pass, so
    // the ESC typed with them enters later and ends the run.
    auto show = std::make_unique<Show>();
    KeyFeed feed = make_key_feed({{1, std::string(15, 'a') + "\x1b"}});
    Step step;
    for (int guard = 0; guard < 100; ++guard) {
        step = step_frame(*show);
        if (step.kind == StepKind::kExit) break;
        feed_keys(feed, *show, step.frame);
    }
    ASSERT_EQ(step.kind, StepKind::kExit);
    EXPECT_EQ(step.status, 0);
    EXPECT_EQ(step.console, "Have Fun - Korva!\n\r");
    // Passes 1 to 15 take the a's; the ESC, which found room at frame 2, is
    // taken by pass 16.
    EXPECT_EQ(show->script.pass, 16u);
}

TEST(TypedText, EscapesDecodeAndEncodeBack) {
    std::string error;
    EXPECT_EQ(decode_typed_text("\\e\\\\\\x7f\\x0A", error), std::string("\x1b\\\x7f\n"));
    for (const char* bad : {"\\n", "\\x4", "\\xg0", "abc\\"}) {
        EXPECT_FALSE(decode_typed_text(bad, error)) << bad;
    }
    EXPECT_NE(error.find("backslash"), std::string::npos) << error;

    std::string every;
    for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
    const std::string encoded = encode_typed_text(every);
    EXPECT_EQ(decode_typed_text(encoded, error), every);
    for (const char c : encoded) {
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "unprintable in the encoded text";
    }
    EXPECT_EQ(encode_typed_text("9*\x1b\\"), "9*\\e\\\\");
}

TEST(TypedText, FrameAndTextParse) {
    std::string error;
    const auto ok = parse_typed_text("1700:9*:x", error);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(*ok, (TypedText{1700, "9*:x"}));
    for (const char* bad : {"abc", "0:x", ":x", "-1:x", "10000000001:x", "1:\\q"}) {
        EXPECT_FALSE(parse_typed_text(bad, error)) << bad;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

TEST(KeyFile, ReadsLinesInAnyOrderAndSkipsCommentsAndBlankLines) {
    KeyFileError error;
    const auto entries = parse_key_file(
        "\xEF\xBB\xBF# a take\n"
        "1800:9*\r\n"
        "\n"
        "   \t\n"
        "1700:+\n"
        "#1:not a key\n"
        "1800:\\e\n"
        "1801:caf\xC3\xA9:\x01\n"
        // After the colon everything is text: a '#', spaces, or nothing.
        "8:#not a comment\n"
        "7: spaced text \n"
        "9:",
        error);
    ASSERT_TRUE(entries) << error.line << ": " << error.what;
    EXPECT_EQ(*entries, (std::vector<TypedText>{{1800, "9*"},
                                                {1700, "+"},
                                                {1800, "\x1b"},
                                                {1801, "caf\xC3\xA9:\x01"},
                                                {8, "#not a comment"},
                                                {7, " spaced text "},
                                                {9, ""}}));
    // In the feed, lines of one frame keep their order in the file.
    KeyFeed feed = make_key_feed(*entries);
    ASSERT_EQ(feed.script[4].frame, 1800u);
    EXPECT_EQ(feed.script[4].bytes, "9*");
    EXPECT_EQ(feed.script[5].bytes, "\x1b");
    EXPECT_TRUE(parse_key_file("", error)->empty());
}

TEST(KeyFile, ABadLineIsNamedWithWhatIsWrong) {
    struct Case {
        const char* text;
        std::size_t line;
        const char* says;
    };
    for (const Case& c : std::vector<Case>{
             {"1:a\nx\n", 2, "is not N:TEXT"},
             {"# c\n\n0:a\n", 3, "frame '0'"},
             {"5:a\n 5:a\n", 2, "frame ' 5'"},
             {"10000000001:a", 1, "1 to 10000000000"},
             {"1:\\q\n", 1, "unknown escape"},
             {"1:ok\n2:\xC3\x28\n", 2, "not UTF-8"},
             {"1:\xED\xA0\x80\n", 1, "not UTF-8"},              // a surrogate
             {"1:\xC0\xAF\n", 1, "not UTF-8"},                  // an overlong slash
             {"1:a\n2:b\n3:\xF4\x90\x80\x80", 3, "not UTF-8"},  // past U+10FFFF
             {"\n\n\n1:\\", 4, "backslash at the end"},
         }) {
        KeyFileError error;
        EXPECT_FALSE(parse_key_file(c.text, error)) << c.text;
        EXPECT_EQ(error.line, c.line) << c.text;
        EXPECT_NE(error.what.find(c.says), std::string::npos) << error.what;
        EXPECT_EQ(error.what.find('\n'), std::string::npos);
    }
}

TEST(KeyFile, ALogWrittenAndReadBackIsTheSameLog) {
    KeyLog log;
    log_keys(log, 3, "a");
    log_keys(log, 3, "");
    log_keys(log, 3, "\x1b");
    log_keys(log, 9, "");
    log_keys(log, 17, "\\x41 + - * /");  // a backslash that reads like an escape
    log_keys(log, 10'000'000'000, std::string("\0\\\n\r#:\xff", 7));
    EXPECT_EQ(log, (KeyLog{{3, "a\x1b"},
                           {17, "\\x41 + - * /"},
                           {10'000'000'000, std::string("\0\\\n\r#:\xff", 7)}}));
    const std::string text = format_key_file(log);
    EXPECT_EQ(text.substr(0, 1), "#");
    EXPECT_NE(text.find("\n3:a\\e\n"), std::string::npos) << text;
    KeyFileError error;
    const auto back = parse_key_file(text, error);
    ASSERT_TRUE(back) << error.what;
    EXPECT_EQ(*back, log);
    // Every line but the comments is one entry: nothing a byte holds can
    // break a line.
    std::size_t lines = 0;
    for (const char c : text) lines += c == '\n';
    EXPECT_EQ(lines, 2u + log.size());
}

TEST(Quoting, ControlBytesAreEscapedAndLongValuesCut) {
    EXPECT_EQ(quote_value("a\nb\x7f"), "'a\\x0ab\\x7f'");
    const std::string long_value(128 * 1024, 'x');
    const std::string q = quote_value(long_value);
    EXPECT_LT(q.size(), 80u);
    EXPECT_EQ(q.substr(q.size() - 4), "'...");
}

// A long path keeps its beginning and its file name; cuts never split a
// UTF-8 character.
TEST(Quoting, LongPathsKeepBothEnds) {
    EXPECT_EQ(quote_path("/a/b\n.wav"), "'/a/b\\x0a.wav'");
    EXPECT_EQ(quote_path("/a\x1b[2J/x.wav"), "'/a\\x1b[2J/x.wav'");
    const std::string path = "/home/" + std::string(100000, 'd') + "/frames/frame-000001.png";
    const std::string q = quote_path(path);
    EXPECT_LT(q.size(), 130u);
    EXPECT_EQ(q.substr(0, 12), "'/home/ddddd");
    EXPECT_EQ(q.substr(q.size() - 25), "/frames/frame-000001.png'");
    EXPECT_NE(q.find("..."), std::string::npos);

    // Two-byte characters all along: whichever byte a cut falls on, the
    // quoted text holds whole characters only.
    std::string umlauts;
    for (int i = 0; i < 200; ++i) umlauts += "\xc3\xa4";
    for (std::size_t limit = 100; limit < 104; ++limit) {
        const std::string u = quote_path(umlauts, limit);
        const std::size_t dots = u.find("...");
        ASSERT_NE(dots, std::string::npos);
        EXPECT_EQ((dots - 1) % 2, 0u) << limit;                   // after the opening quote
        EXPECT_EQ((u.size() - 1 - (dots + 3)) % 2, 0u) << limit;  // before the closing one
        EXPECT_LE(u.size(), limit + 8) << limit;
    }
}

}  // namespace
}  // namespace korva
