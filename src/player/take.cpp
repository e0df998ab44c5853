/*
 * Writes and reads the header of a take: lines starting with # that carry the memory size,
 * checksums of chosen frames and the final frame's checksum, ahead of the keys. The reader walks
 * the text line by line, splits each # line into words and acts on the first one, passing over
 * lines it does not know. It stops at the first bad line and reports its number. Checks must rise
 * in frame and none may lie past the end, and the reader enforces this whichever comes first.
 */
#include "player/take.h"

#include <charconv>

#include "core/pc/pc.h"
#include "player/version.h"

namespace korva {

namespace {

std::string hex8(uint32_t v) {
    constexpr char kHex[] = "0123456789abcdef";
    std::string text(8, '0');
    // Fills from the last digit backwards, leaving leading zeros in place: 0xbeef becomes
    // 0000beef, the fixed width parse_checksum insists on.
    for (int i = 7; i >= 0; --i, v >>= 4) text[static_cast<std::size_t>(i)] = kHex[v & 15];
    return text;
}

// Runs of spaces and tabs count as one separator, so no word is empty. The words are views into
// the line, whose text must outlive them.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

std::optional<uint32_t> parse_checksum(std::string_view text) {
    if (text.size() != 8) return std::nullopt;
    uint32_t v = 0;
    // Eight hex digits fill 32 bits exactly, so the value cannot overflow. The end pointer must
    // reach the eighth character, or text such as 12ab34zz would pass as a shorter number.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + 8, v, 16);
    if (ec != std::errc{} || end != text.data() + 8) return std::nullopt;
    return v;
}

// "N C" of a check or end line.
std::optional<TakeCheck> parse_check(const std::vector<std::string_view>& w, std::string& error) {
    if (w.size() != 3) {
        // The caller must pass at least one word: the first, check or end, opens each message.
        error = std::string(w[0]) + " needs a frame and a checksum (8 hex digits)";
        return std::nullopt;
    }
    std::string why;
    const auto frame = parse_frame_number(w[1], why);
    if (!frame) {
        error = std::string(w[0]) + ": frame " + why;
        return std::nullopt;
    }
    const auto checksum = parse_checksum(w[2]);
    if (!checksum) {
        error = std::string(w[0]) + ": " + quote_value(w[2]) + " is not 8 hex digits";
        return std::nullopt;
    }
    return TakeCheck{*frame, *checksum};
}

}  // namespace

std::string format_take(const KeyLog& log, const TakeHeader& header) {
    std::string text = std::string("# korva-demo ") + version_string() + " take\n";
    text += "# memory " + std::to_string(header.memory_kib) + "\n";
    // Checks are written in the order given, so they must already rise in frame for
    // parse_take_header to accept the result.
    for (const TakeCheck& c : header.checks) {
        text += "# check " + std::to_string(c.frame) + " " + hex8(c.checksum) + "\n";
    }
    // Frame 0 stands for a take without an end, and then no end line is written.
    if (header.end.frame != 0) {
        text +=
            "# end " + std::to_string(header.end.frame) + " " + hex8(header.end.checksum) + "\n";
    }
    return text + format_key_file(log);
}

std::optional<TakeHeader> parse_take_header(std::string_view text, KeyFileError& error) {
    // Skipped because it would otherwise hide the # of the first line.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        text.remove_prefix(kByteOrderMark.size());
    }
    TakeHeader header;
    bool have_end = false;
    bool have_memory = false;
    std::size_t number = 0;
    // Records the current line's number with the message. The returned nullopt converts to the
    // function's own result, so callers can fail in one statement.
    auto fail = [&](std::string what) {
        error = {number, std::move(what)};
        return std::nullopt;
    };
    while (!text.empty()) {
        // Counted before any line is skipped, so that blank lines and key lines keep the numbers
        // an editor shows.
        ++number;
        const std::size_t cut = text.find('\n');
        std::string_view line = text.substr(0, cut);
        text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
        // Drops the carriage return of a CR LF ending, which would otherwise stick to the last
        // word and spoil its number or checksum.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() != '#') continue;
        const std::vector<std::string_view> w = words(line.substr(1));
        if (w.empty()) continue;
        std::string why;
        if (w[0] == "check" || w[0] == "end") {
            const auto check = parse_check(w, why);
            if (!check) return fail(why);
            // Catches a check that follows the end line; one that precedes it is caught when the
            // end line is read.
            if (have_end && check->frame > header.end.frame) {
                return fail("check of frame " + std::to_string(check->frame) + " past the end");
            }
            if (w[0] == "end") {
                if (have_end) return fail("a second end line");
                // A check of the end frame itself is allowed: with a last check at 120, an end at
                // 120 passes and an end at 119 fails.
                if (!header.checks.empty() && header.checks.back().frame > check->frame) {
                    return fail("end before the check of frame " +
                                std::to_string(header.checks.back().frame));
                }
                header.end = *check;
                have_end = true;
            } else {
                // Equal frames fail too, so each frame has at most one check.
                if (!header.checks.empty() && header.checks.back().frame >= check->frame) {
                    return fail("checks out of order");
                }
                header.checks.push_back(*check);
            }
        } else if (w[0] == "memory") {
            uint32_t kib = 0;
            // A wrong word count is turned into a failed conversion, so one test below covers
            // every bad form.
            const auto [end, ec] =
                w.size() == 2 ? std::from_chars(w[1].data(), w[1].data() + w[1].size(), kib)
                              : std::from_chars_result{nullptr, std::errc::invalid_argument};
            // The error code must be tested first: with no second word it ends the test before
            // w[1] is touched. The end pointer refuses trailing characters, as in 640k.
            if (ec != std::errc{} || end != w[1].data() + w[1].size() || kib > kMaxMemoryKib) {
                return fail("memory needs KiB from 0 to " + std::to_string(kMaxMemoryKib));
            }
            if (have_memory) return fail("a second memory line");
            header.memory_kib = kib;
            have_memory = true;
        } else if (w.size() == 3 && w[0] == "korva-demo" && w[2] == "take") {
            header.version = w[1];
        }
    }
    return header;
}

// Only words the message, with both checksums in the file's own form; the caller has already found
// that they differ.
std::string take_difference(const TakeCheck& wanted, uint32_t got) {
    return "frame " + std::to_string(wanted.frame) + " differs (wanted " + hex8(wanted.checksum) +
           ", got " + hex8(got) + ")";
}

}  // namespace korva
