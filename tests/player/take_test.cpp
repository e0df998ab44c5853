// Takes that verify themselves: the header a take's key file starts with,
// written and read back, skipped by readers of plain key files, and refused
// where a line of it is bad.
#include "player/take.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/version.h"

namespace korva {
namespace {

// A round trip: format_take writes the header and the keys as one text, then parse_take_header and
// parse_key_file each read that same text, so neither reader may trip over the other's lines.
TEST(Take, HeaderIsWrittenBeforeTheKeysAndReadBack) {
    const KeyLog log = {{1700, "9*"}, {2000, "+"}};
    TakeHeader header;
    header.memory_kib = 512;
    // The frames rise and stay below the end frame 2500, an order the parser insists on. The
    // checksums cover a leading zero, all bits set and zero, so 0 must come out as 00000000,
    // padded to 8 digits.
    header.checks = {{701, 0x0123abcd}, {1402, 0xffffffff}, {2103, 0}};
    header.end = {2500, 0x89abcdef};
    const std::string text = format_take(log, header);
    // rfind with position 0 can match at the very start alone, which makes this a prefix test. The
    // last '#' expected shows that another comment line follows the end line.
    EXPECT_EQ(text.rfind(std::string("# korva-demo ") + version_string() +
                             " take\n# memory 512\n# check 701 0123abcd\n# check 1402 ffffffff\n"
                             "# check 2103 00000000\n# end 2500 89abcdef\n#",
                         0),
              0u)
        << text;
    KeyFileError error;
    const auto back = parse_take_header(text, error);
    ASSERT_TRUE(back.has_value()) << error.line << ": " << error.what;
    // The header was passed in without a version; format_take writes the program's own, so the one
    // read back differs from the input in that field.
    TakeHeader want = header;
    want.version = version_string();
    EXPECT_EQ(*back, want);
    EXPECT_TRUE(take_has_checks(*back));
    // A reader of plain key files takes the keys and skips the rest.
    const auto keys = parse_key_file(text, error);
    ASSERT_TRUE(keys.has_value());
    EXPECT_EQ(*keys, (std::vector<TypedText>{{1700, "9*"}, {2000, "+"}}));
}

// A missing header is no error: parsing succeeds with memory at 640 and no checks, even for a
// comment that merely begins with "# korva-demo".
TEST(Take, AKeyFileWithoutAHeaderHasNothingToCheck) {
    KeyFileError error;
    for (const char* text : {"", "1700:9\n", "# steer it\n1700:9\n", "# korva-demo keys: ...\n"}) {
        const auto header = parse_take_header(text, error);
        ASSERT_TRUE(header.has_value()) << text;
        EXPECT_FALSE(take_has_checks(*header)) << text;
        EXPECT_EQ(header->memory_kib, 640u);
    }
    // CR LF lines and a byte order mark, as a key file may have.
    const auto header =
        parse_take_header("\xEF\xBB\xBF# korva-demo 9.9 take\r\n# end 5 0000000a\r\n", error);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->version, "9.9");
    // The frame is read as decimal and the checksum as hex, so 0000000a is 10.
    EXPECT_EQ(header->end, (TakeCheck{5, 10}));
}

TEST(Take, ABadHeaderLineIsNamed) {
    struct Case {
        const char* text;
        // Counted from 1. Where two lines clash, the second is blamed, since the first was valid
        // when read.
        std::size_t line;
        const char* what;
    };
    // Frames must strictly rise, so a repeated 701 is refused like a falling one, and a repeated
    // end or memory line is refused even when identical.
    const Case cases[] = {
        {"# check 701\n", 1, "check needs a frame and a checksum"},
        {"# check 701 abc\n", 1, "check: 'abc' is not 8 hex digits"},
        {"# check 701 0123456g\n", 1, "check: '0123456g' is not 8 hex digits"},
        {"# end 0 00000000\n", 1, "end: frame '0' is not a whole number"},
        {"# end x 00000000\n", 1, "end: frame 'x' is not a whole number"},
        {"# check 1402 00000000\n# check 701 00000000\n", 2, "checks out of order"},
        {"# check 701 00000000\n# check 701 00000000\n", 2, "checks out of order"},
        {"# end 700 00000000\n# check 701 00000000\n", 2, "check of frame 701 past the end"},
        {"# check 701 00000000\n# end 700 00000000\n", 2, "end before the check of frame 701"},
        {"# end 700 00000000\n# end 700 00000000\n", 2, "a second end line"},
        {"# memory 641\n", 1, "memory needs KiB from 0 to 640"},
        {"# memory\n", 1, "memory needs KiB"},
        {"# memory 64 0\n", 1, "memory needs KiB"},
        {"# memory 64\n# memory 64\n", 2, "a second memory line"},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so no line number or message carries over from the one before.
        KeyFileError error;
        EXPECT_FALSE(parse_take_header(c.text, error).has_value()) << c.text;
        EXPECT_EQ(error.line, c.line) << c.text;
        // Compares the start of the message, which may go on with more detail.
        EXPECT_EQ(error.what.rfind(c.what, 0), 0u) << c.text << " gave: " << error.what;
    }
}

TEST(Take, TheDifferenceLineNamesTheFrameAndBothChecksums) {
    EXPECT_EQ(take_difference({2804, 0xe4b1e7a1}, 0x6da8daff),
              "frame 2804 differs (wanted e4b1e7a1, got 6da8daff)");
}

}  // namespace
}  // namespace korva
