// Keys typed by the command line or a key file: the text syntax of
// `N:TEXT`, key files, and how scripted bytes enter the console's 15-byte
// buffer without ever being lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korva {

struct Show;

// Frame numbers are limited so that every emulated time stays far inside
// 64 bits (ten billion frames are more than four years of the show).
inline constexpr uint64_t kMaxFrameNumber = 10'000'000'000;

// A frame number from 1 to kMaxFrameNumber in decimal digits. On failure
// returns nothing and sets `error` to "'TEXT' is not a whole number from 1
// to ...".
std::optional<uint64_t> parse_frame_number(std::string_view text, std::string& error);

// Bytes that enter the keyboard buffer when frame `frame` begins.
struct TypedText {
    uint64_t frame = 0;
    std::string bytes;
    friend bool operator==(const TypedText&, const TypedText&) = default;
};

// Decodes TEXT: `\e` is 1Bh, `\\` a backslash, `\xHH` the byte HH (two hex
// digits); every other byte stands for itself. Returns nothing and sets
// `error` for any other backslash sequence.
std::optional<std::string> decode_typed_text(std::string_view text, std::string& error);

// Encodes bytes so that decode_typed_text gives them back: printable ASCII
// but the backslash as itself, ESC as `\e`, everything else as `\xHH`.
std::string encode_typed_text(std::string_view bytes);

// Parses one `N:TEXT` (N from 1 to kMaxFrameNumber). On failure returns
// nothing and sets `error` to what is wrong, without naming the source.
std::optional<TypedText> parse_typed_text(std::string_view line, std::string& error);

// A value quoted for an error line: control bytes escaped, and cut with
// "..." past `limit` bytes so that a line stays a line.
std::string quote_value(std::string_view text, std::size_t limit = 60);

// A path quoted for an error line the same way; a long one keeps its
// beginning and its end (the file's name) around "...". Cuts fall between
// UTF-8 characters.
std::string quote_path(std::string_view path, std::size_t limit = 120);

// Key files: UTF-8 text, one `N:TEXT` a line as parse_typed_text reads it;
// blank lines and lines starting with '#' are ignored, a line may end in
// CR LF, and the file may start with a UTF-8 byte order mark. Lines may
// come in any order; those of one frame keep their order in the file.
// A key file holds at most this many bytes (16 MB); a larger one, or a
// stream that gives more without ending, is refused.
inline constexpr std::size_t kMaxKeyFileBytes = std::size_t{16} << 20;

struct KeyFileError {
    std::size_t line = 0;  // from 1
    std::string what;      // one line, without the file's name
};

// Parses a whole key file. On the first bad line returns nothing and says
// which line and what is wrong.
std::optional<std::vector<TypedText>> parse_key_file(std::string_view text, KeyFileError& error);

// What entered the keyboard buffer, one entry per frame that had input,
// frames ascending.
using KeyLog = std::vector<TypedText>;

// Adds bytes that entered when `frame` began; `frame` is never below the
// last entry's. Empty `bytes` add nothing.
void log_keys(KeyLog& log, uint64_t frame, std::string_view bytes);

// The key file of a log: a comment line saying what it is, then one line
// per entry, which parse_key_file reads back as the same log.
std::string format_key_file(const KeyLog& log);

// Where a feed stands: the entries due so far, and of those the bytes
// that still wait for room in the buffer (from byte `offset` of entry
// `entry` to the end of entry `next` - 1). The bytes are read where they
// stand in the script, never copied, so bytes waiting cost nothing however
// many wait, and a place is three numbers to keep in a snapshot.
struct KeyFeedPlace {
    std::size_t next = 0;    // the first entry not yet due
    std::size_t entry = 0;   // the first entry with bytes still waiting (next: none)
    std::size_t offset = 0;  // its first byte still waiting
    friend bool operator==(const KeyFeedPlace&, const KeyFeedPlace&) = default;
};

// Scripted bytes in the order they enter: by frame, and for one frame in
// the order they were given. Frames of 0 or past kMaxFrameNumber never come.
struct KeyFeed {
    std::vector<TypedText> script;  // sorted by frame, stable
    KeyFeedPlace place;
};

KeyFeed make_key_feed(std::vector<TypedText> typed);

// When frame n begins: first the bytes still waiting, then those of frame
// n, each while the buffer has room; the rest wait for the next frame.
// Appends the bytes that entered to `entered` when it is given.
void feed_keys(KeyFeed& feed, Show& show, uint64_t frame, std::string* entered = nullptr);

}  // namespace korva
