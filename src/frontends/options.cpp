/*
 * Turns the command line into an Options value plus an action, or into one error message.
 * parse_options walks the arguments once, splits each into name and value and stops at the first
 * problem; parse_number and decode_typed_text judge the values, and quoted makes bad input
 * printable in messages. Rules that involve more than one option are checked after the walk, so
 * the order of options doesn't matter to them.
 */
#include "frontends/options.h"

#include <charconv>
#include <system_error>

#include "pc/pc.h"

namespace korva {

namespace {

// Accepts decimal digits only, and the whole text must be used up: "12x" fails because parsing
// stops before the end, "-1" and "+1" because from_chars takes no sign here. A number too large
// for 64 bits fails through `ec` rather than wrapping. Both bounds are inclusive.
std::optional<uint64_t> parse_number(std::string_view text, uint64_t min, uint64_t max) {
    uint64_t value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, ec] = std::from_chars(first, last, value, 10);
    if (text.empty() || ec != std::errc{} || end != last || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

// Control bytes are shown as hex, so a message can't send escape sequences to the terminal: ESC
// (0x1B) becomes \x1b, from 0x1B >> 4 = 1 and 0x1B & 15 = 11. The unsigned cast matters where char
// is signed, as bytes from 0x80 up would otherwise be negative and pass for control characters;
// they are copied unchanged.
std::string quoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            static const char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    out += "'";
    return out;
}

// Returns -1 for anything but a hex digit, which the caller also uses to mark a missing one.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Callers put their own punctuation in `option`: "--frames:" with the value 0 gives "--frames: '0'
// is not a whole number from 1 to" and the limit.
std::string range_error(std::string_view option, std::string_view value, uint64_t min,
                        uint64_t max) {
    return std::string(option) + " " + quoted(value) + " is not a whole number from " +
           std::to_string(min) + " to " + std::to_string(max);
}

}  // namespace

// Resolves the escapes in one pass and gives up at the first bad one, with the reason in `error`
// and no partial text. The result may contain any byte, zero included, so its size counts and not
// a terminator.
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
            // Each position is checked before it is read, so a text that ends in \x or \x4 yields
            // -1 and the error instead of a read past the end.
            const int hi = i + 1 < text.size() ? hex_digit(text[i + 1]) : -1;
            const int lo = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                error = "\\x needs two hex digits";
                return std::nullopt;
            }
            // For \x41, hi is 4 and lo is 1, giving 65, the letter A.
            out += static_cast<char>(hi * 16 + lo);
            // Steps over the two digits; the loop's own increment then moves on from the last of
            // them.
            i += 2;
        } else {
            error = "unknown escape " + quoted(std::string("\\") + e) + " (use \\e, \\\\ or \\xHH)";
            return std::nullopt;
        }
    }
    return out;
}

// The first problem found is the one reported. --help and --version return as soon as they are
// met, so arguments after them are not examined, while a mistake before them still wins.
ParseResult parse_options(std::span<const std::string_view> args) {
    ParseResult result;
    Options& o = result.options;
    // Returns a copy of the result with the program's name in front of the message. Options read
    // before the mistake are still in it, so callers must look at the action first.
    auto fail = [&result](std::string message) {
        result.action = ParseAction::kError;
        result.error = std::string(kProgramName) + ": " + std::move(message);
        return result;
    };

    bool seen_frames = false, seen_record = false, seen_wav = false, seen_memory = false,
         seen_scale = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // The length test also turns away a bare "--", which has no name.
        if (arg.size() < 3 || arg.substr(0, 2) != "--") {
            return fail("unexpected argument " + quoted(arg) + " (see --help)");
        }
        // Both "--name value" and "--name=value".
        std::string_view name = arg;
        std::optional<std::string_view> inline_value;
        // Only the first equals sign splits, so --type=5:a=b has the value 5:a=b.
        if (const auto eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            inline_value = arg.substr(eq + 1);
        }

        const bool is_flag = name == "--headless" || name == "--checksums" ||
                             name == "--fullscreen" || name == "--mute" || name == "--help" ||
                             name == "--version";
        const bool takes_value = name == "--frames" || name == "--type" || name == "--record" ||
                                 name == "--wav" || name == "--memory" || name == "--scale";
        if (!is_flag && !takes_value)
            return fail("unknown option " + quoted(name) + " (see --help)");
        if (is_flag) {
            if (inline_value) return fail(std::string(name) + " takes no value");
            if (name == "--headless") o.headless = true;
            if (name == "--checksums") o.checksums = true;
            if (name == "--fullscreen") o.fullscreen = true;
            if (name == "--mute") o.mute = true;
            if (name == "--help") {
                result.action = ParseAction::kHelp;
                return result;
            }
            if (name == "--version") {
                result.action = ParseAction::kVersion;
                return result;
            }
            continue;
        }

        std::string_view value;
        if (inline_value) {
            value = *inline_value;
        } else if (i + 1 < args.size()) {
            // The next argument is taken as the value even if it starts with dashes. "--name="
            // counts as an empty value, not as a missing one.
            value = args[++i];
        } else {
            return fail(std::string(name) + ": missing value");
        }
        // Tells whether the option was met before and marks it as met. --type doesn't use it,
        // since its texts add up.
        auto once = [&](bool& seen) {
            const bool again = seen;
            seen = true;
            return again;
        };

        if (name == "--frames") {
            if (once(seen_frames)) return fail("--frames given more than once");
            const auto n = parse_number(value, 1, kMaxFrameNumber);
            if (!n) return fail(range_error(std::string(name) + ":", value, 1, kMaxFrameNumber));
            o.frames = *n;
        } else if (name == "--type") {
            // The first colon ends the frame number, so 100:a:b types a:b at frame 100. Nothing
            // after the colon is allowed and gives an empty text.
            const auto colon = value.find(':');
            if (colon == std::string_view::npos) {
                return fail("--type: " + quoted(value) + " is not N:TEXT");
            }
            const std::string_view number = value.substr(0, colon);
            const auto n = parse_number(number, 1, kMaxFrameNumber);
            if (!n) return fail(range_error("--type: frame", number, 1, kMaxFrameNumber));
            std::string why;
            auto bytes = decode_typed_text(value.substr(colon + 1), why);
            if (!bytes) return fail("--type: " + why + " in " + quoted(value));
            // Kept in command-line order, not sorted by frame.
            o.typed.push_back({*n, std::move(*bytes)});
        } else if (name == "--record") {
            if (once(seen_record)) return fail("--record given more than once");
            if (value.empty()) return fail("--record: empty path");
            o.record_dir = value;
        } else if (name == "--wav") {
            if (once(seen_wav)) return fail("--wav given more than once");
            if (value.empty()) return fail("--wav: empty path");
            o.wav_path = value;
        } else if (name == "--memory") {
            if (once(seen_memory)) return fail("--memory given more than once");
            const auto n = parse_number(value, 0, kMaxMemoryKib);
            if (!n) return fail(range_error(std::string(name) + ":", value, 0, kMaxMemoryKib));
            o.memory_kib = static_cast<uint32_t>(*n);
        } else if (name == "--scale") {
            if (once(seen_scale)) return fail("--scale given more than once");
            const auto n = parse_number(value, 1, kMaxScale);
            if (!n) return fail(range_error(std::string(name) + ":", value, 1, kMaxScale));
            o.scale = static_cast<uint32_t>(*n);
        }
    }

    // Without a window nobody can press ESC, so a headless run needs some way to end. This waits
    // until all arguments are read, since --frames may follow --headless. The search is in the
    // decoded bytes, so \x1b counts as well as \e.
    if (o.headless && !o.frames) {
        bool escape_typed = false;
        for (const TypedText& t : o.typed) {
            if (t.bytes.find('\x1b') != std::string::npos) escape_typed = true;
        }
        if (!escape_typed) {
            return fail(
                "--headless needs --frames N (or a --type text with \\e that ends the run)");
        }
    }
    return result;
}

// The ranges here are literal text, so a change to kMaxMemoryKib or kMaxScale has to be made here
// too. The same goes for a new option, as parse_options keeps its own list of names.
std::string usage_text() {
    return std::string("Usage: ") + kProgramName + " [OPTION]...\n" +
           "Plays the show in a window with sound; ESC ends it.\n"
           "\n"
           "  --headless        no window and no sound device; runs as fast as it can\n"
           "                    (needs --frames, or a --type text with \\e)\n"
           "  --frames N        stop once frame N has been produced (exit status 0)\n"
           "  --type N:TEXT     when frame N begins, TEXT enters the keyboard buffer;\n"
           "                    escapes: \\e (ESC), \\\\ (backslash), \\xHH (any byte);\n"
           "                    may be given more than once\n"
           "  --checksums       after each frame n print \"n crc\": CRC-32 of the 64,000\n"
           "                    visible bytes and palette entries 0..159\n"
           "  --record DIR      write every frame as DIR/frame-000001.png ...\n"
           "  --wav FILE        write the speaker's sound (48,000 Hz, 16-bit mono)\n"
           "  --memory KIB      conventional memory, 0 to 640 (default 640)\n"
           "  --scale N         window size N x (320 x 240), 1 to 16 (default: the\n"
           "                    largest that fits the desktop)\n"
           "  --fullscreen      start in full screen (F11 or Alt+Enter toggles)\n"
           "  --mute            no sound\n"
           "                    (--scale, --fullscreen and --mute do nothing with --headless)\n"
           "  --help            show this text\n"
           "  --version         show the version\n"
           "\n"
           "Exit status: 0 after ESC or --frames, 1 when memory runs out or a file or\n"
           "the display cannot be used, 2 for a bad option.\n";
}

}  // namespace korva
