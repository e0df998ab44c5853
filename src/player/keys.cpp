/*
 * Turns scripted keys from text into bytes, plays them into the show frame by frame, and writes
 * what entered back out as text. A key file is split into lines, each line into a frame number and
 * escaped text, and the resulting entries are in the form make_key_feed takes and sorts. feed_keys
 * is then to be called with rising frame numbers, since its place in the script only moves
 * forward. The bytes it reports can be gathered with log_keys, and format_key_file encodes that
 * log with the escapes the decoder understands. Parsers return nothing on failure and put the
 * reason in `error`.
 */
#include "player/keys.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "core/app/core.h"

namespace korva {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr char kHex[] = "0123456789abcdef";

// Whether `text` is well-formed UTF-8: no stray continuation bytes, no
// overlong forms, no surrogates, nothing past U+10FFFF.
bool valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        uint32_t code = 0;
        // The smallest code point that needs this many bytes; a lower result is an overlong form.
        // C0 80, for example, decodes to 0, which is below 80h, and is refused.
        uint32_t least = 0;
        if ((b & 0xE0) == 0xC0) {
            length = 2;
            code = b & 0x1F;
            least = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            length = 3;
            code = b & 0x0F;
            least = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            length = 4;
            code = b & 0x07;
            least = 0x10000;
        } else {
            return false;
        }
        // A character cut short by the end of the text is refused here, before the loop below
        // could read past it.
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            code = (code << 6) | (c & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

bool blank_line(std::string_view line) {
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

// For reading, not for decoding back: a backslash is not doubled. Bytes from 80h up pass
// unchanged, so UTF-8 stays readable; the cast to unsigned keeps them from comparing as negative
// and being escaped as control bytes.
void append_escaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
}

// Moves a cut back to the start of the UTF-8 character it falls in (at
// most three bytes: text that is no UTF-8 is cut where it is).
std::size_t character_start(std::string_view text, std::size_t at) {
    for (int back = 0; back < 3 && at > 0 && at < text.size() &&
                       (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
         ++back) {
        --at;
    }
    return at;
}

}  // namespace

// The limit counts bytes of the input, before escaping, so the result can be longer: a control
// byte grows to four characters.
std::string quote_value(std::string_view text, std::size_t limit) {
    const bool cut = text.size() > limit;
    if (cut) text = text.substr(0, limit);
    std::string out = "'";
    append_escaped(out, text);
    out += cut ? "'..." : "'";
    return out;
}

std::string quote_path(std::string_view path, std::size_t limit) {
    std::string out = "'";
    if (path.size() <= limit) {
        append_escaped(out, path);
    } else {
        // A third of the limit goes to the beginning and the rest to the end. With a limit of 120
        // and a path of 200 bytes, the head is bytes 0 to 39 and the tail starts at byte 120.
        // Moving a cut back shortens the head but lengthens the tail, by at most three bytes.
        const std::size_t head = character_start(path, limit / 3);
        const std::size_t tail = character_start(path, path.size() - (limit - limit / 3));
        append_escaped(out, path.substr(0, head));
        out += "...";
        append_escaped(out, path.substr(tail));
    }
    out += "'";
    return out;
}

std::optional<std::string> decode_typed_text(std::string_view text, std::string& error) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (i + 1 >= text.size()) {
            error = "a backslash at the end of the text";
            return std::nullopt;
        }
        const char e = text[++i];
        if (e == 'e') {
            out += '\x1b';
        } else if (e == '\\') {
            out += '\\';
        } else if (e == 'x') {
            // A digit beyond the end counts as a bad one, so a text ending in `\x4` fails without
            // reading outside it. `\x1b` gives 1 * 16 + 11 = 27; the loop's own step then passes
            // the last digit.
            const int hi = i + 1 < text.size() ? hex_digit(text[i + 1]) : -1;
            const int lo = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                error = "\\x needs two hex digits";
                return std::nullopt;
            }
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            error = "unknown escape " + quote_value(std::string("\\") + e) +
                    " (use \\e, \\\\ or \\xHH)";
            return std::nullopt;
        }
    }
    return out;
}

std::string encode_typed_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u == 0x1B) {
            out += "\\e";
        } else if (u == '\\') {
            out += "\\\\";
        } else if (u >= 0x20 && u < 0x7F) {
            out += c;
        } else {
            // Exactly two digits, as the decoder reads exactly two: a literal digit that follows
            // is never taken into the escape. A line feed becomes `\x0a`, so encoded text never
            // breaks its line in a key file.
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

std::optional<uint64_t> parse_frame_number(std::string_view text, std::string& error) {
    uint64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // from_chars takes no leading space or sign and reports overflow through `ec`. It stops
    // quietly at the first character that is no digit, so `end` must be checked to refuse "12a".
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || n < 1 ||
        n > kMaxFrameNumber) {
        error = quote_value(text) + " is not a whole number from 1 to " +
                std::to_string(kMaxFrameNumber);
        return std::nullopt;
    }
    return n;
}

std::optional<TypedText> parse_typed_text(std::string_view line, std::string& error) {
    // Only the first colon separates: "30:a:b" types "a:b" at frame 30. Nothing after the colon is
    // valid too and gives an entry without bytes.
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
        error = quote_value(line) + " is not N:TEXT";
        return std::nullopt;
    }
    std::string why;
    const auto frame = parse_frame_number(line.substr(0, colon), why);
    if (!frame) {
        error = "frame " + why;
        return std::nullopt;
    }
    auto bytes = decode_typed_text(line.substr(colon + 1), why);
    if (!bytes) {
        error = why + " in " + quote_value(line);
        return std::nullopt;
    }
    return TypedText{*frame, std::move(*bytes)};
}

std::optional<std::vector<TypedText>> parse_key_file(std::string_view text, KeyFileError& error) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        text.remove_prefix(kByteOrderMark.size());
    }
    std::vector<TypedText> entries;
    std::size_t number = 0;
    while (!text.empty()) {
        // Blank lines and comments are counted as well, so that the number in an error is the
        // line's place in the file.
        ++number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Only the one CR of a line ending goes; spaces at the end of a line are part of the typed
        // text.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!valid_utf8(line)) {
            error = {number, "not UTF-8 text"};
            return std::nullopt;
        }
        // The UTF-8 check comes first, so a comment with bad bytes also fails the file. An empty
        // line counts as blank, which keeps front() from being called on it. A '#' after a space
        // starts no comment, and such a line goes to the parser.
        if (blank_line(line) || line.front() == '#') continue;
        std::string why;
        auto typed = parse_typed_text(line, why);
        if (!typed) {
            error = {number, std::move(why)};
            return std::nullopt;
        }
        entries.push_back(std::move(*typed));
    }
    return entries;
}

// Bytes of one frame are joined into one entry. Only the last entry is compared, which is enough
// because frames never go down.
void log_keys(KeyLog& log, uint64_t frame, std::string_view bytes) {
    if (bytes.empty()) return;
    if (!log.empty() && log.back().frame == frame) {
        log.back().bytes += bytes;
    } else {
        log.push_back(TypedText{frame, std::string(bytes)});
    }
}

std::string format_key_file(const KeyLog& log) {
    std::string text =
        "# korva-demo keys: FRAME:TEXT, the bytes that entered the keyboard buffer\n"
        "# when that frame began (\\e is ESC, \\\\ a backslash, \\xHH any byte)\n";
    for (const TypedText& entry : log) {
        if (entry.bytes.empty()) continue;
        text += std::to_string(entry.frame);
        text += ':';
        text += encode_typed_text(entry.bytes);
        text += '\n';
    }
    return text;
}

KeyFeed make_key_feed(std::vector<TypedText> typed) {
    KeyFeed feed;
    feed.script = std::move(typed);
    // Entries 5:a, 3:b, 5:c become b, a, c; an unstable sort could swap a and c and change what is
    // typed.
    std::stable_sort(feed.script.begin(), feed.script.end(),
                     [](const TypedText& a, const TypedText& b) { return a.frame < b.frame; });
    return feed;
}

void feed_keys(KeyFeed& feed, Show& show, uint64_t frame, std::string* entered) {
    KeyFeedPlace& at = feed.place;
    // Entries of frames that were never produced (the run began later) join
    // the waiting bytes in order, so nothing scripted is lost.
    while (at.next < feed.script.size() && feed.script[at.next].frame <= frame) ++at.next;
    // `entry` never passes `next`, and `offset` is nonzero only while an entry is partly typed. If
    // room runs out after 15 of an entry's 20 bytes, `offset` stays at 15 and the next call goes
    // on from there.
    while (at.entry < at.next) {
        const std::string& bytes = feed.script[at.entry].bytes;
        const std::size_t from = at.offset;
        while (at.offset < bytes.size() && key_room(show) != 0) {
            type_key(show, static_cast<uint8_t>(bytes[at.offset]));
            ++at.offset;
        }
        // Only what entered during this call is reported, from `from` on; bytes of the same entry
        // typed in earlier frames are not repeated.
        if (entered != nullptr) entered->append(bytes, from, at.offset - from);
        // Stopping before `entry` moves on keeps later entries from overtaking the bytes still
        // waiting. An entry without bytes passes even when there is no room.
        if (at.offset < bytes.size()) break;  // the buffer is full
        ++at.entry;
        at.offset = 0;
    }
}

}  // namespace korva
