#include "frontends/cli/options.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "core/pc/pc.h"
#include "player/key_table.h"

namespace korva {

namespace {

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

std::string range_error(std::string_view value, uint64_t min, uint64_t max) {
    return quote_value(value) + " is not a whole number from " + std::to_string(min) + " to " +
           std::to_string(max);
}

std::string set_frames(Settings& o, std::string_view v) {
    const auto n = parse_number(v, 1, kMaxFrameNumber);
    if (!n) return range_error(v, 1, kMaxFrameNumber);
    o.frames = *n;
    return {};
}

std::string add_typed(Settings& o, std::string_view v) {
    std::string error;
    auto typed = parse_typed_text(v, error);
    if (!typed) return error;
    o.typed.push_back(std::move(*typed));
    return {};
}

std::string set_path(std::string& to, std::string_view v) {
    if (v.empty()) return "empty path";
    to = v;
    return {};
}

std::string set_from(Settings& o, std::string_view v) {
    const auto n = parse_number(v, 1, kMaxFrameNumber);
    if (!n) return range_error(v, 1, kMaxFrameNumber);
    o.from = *n;
    return {};
}

std::string set_memory(Settings& o, std::string_view v) {
    const auto n = parse_number(v, 0, kMaxMemoryKib);
    if (!n) return range_error(v, 0, kMaxMemoryKib);
    o.memory_kib = static_cast<uint32_t>(*n);
    return {};
}

std::string set_scale(Settings& o, std::string_view v) {
    const auto n = parse_number(v, 1, kMaxScale);
    if (!n) return range_error(v, 1, kMaxScale);
    o.scale = static_cast<uint32_t>(*n);
    return {};
}

std::string set_volume(Settings& o, std::string_view v) {
    const auto n = parse_number(v, 0, kMaxVolume);
    if (!n) return range_error(v, 0, kMaxVolume);
    o.volume = static_cast<uint32_t>(*n);
    return {};
}

std::string set_video(Settings& o, std::string_view v) {
    if (v.empty()) return "empty path";
    if (!video_format_of_path(v)) {
        return quote_value(v) + " does not end in .mp4, .webm, .mkv or .gif";
    }
    o.video_path = v;
    return {};
}

std::string set_video_size(Settings& o, std::string_view v) {
    const auto x = v.find_first_of("xX");
    const std::string why = quote_value(v) + " is not WxH with even sides from " +
                            std::to_string(kMinVideoSide) + "x" + std::to_string(kMinVideoSide) +
                            " to " + std::to_string(kMaxVideoWidth) + "x" +
                            std::to_string(kMaxVideoHeight);
    if (x == std::string_view::npos) return why;
    const auto w = parse_number(v.substr(0, x), kMinVideoSide, kMaxVideoWidth);
    const auto h = parse_number(v.substr(x + 1), kMinVideoSide, kMaxVideoHeight);
    if (!w || !h || *w % 2 != 0 || *h % 2 != 0) return why;
    o.video_size = VideoSize{static_cast<int>(*w), static_cast<int>(*h)};
    return {};
}

std::string set_capture_format(Settings& o, std::string_view v) {
    const auto format = video_format_named(v);
    if (!format) return quote_value(v) + " is not mp4, webm, mkv or gif";
    o.capture_format = *format;
    return {};
}

constexpr OptionSpec kOptions[] = {
    {"--headless", "", "",
     "no window and no sound device; runs as fast as it can\n"
     "(needs --frames, or keys with \\e that end the run)",
     OptionScope::kBoth, false,
     [](Settings& o, std::string_view) {
         o.headless = true;
         return std::string();
     }},
    {"--frames", "", "N", "stop once frame N has been produced (exit status 0)", OptionScope::kBoth,
     false, set_frames},
    {"--type", "", "N:TEXT",
     "when frame N begins, TEXT enters the keyboard buffer;\n"
     "escapes: \\e (ESC), \\\\ (backslash), \\xHH (any byte);\n"
     "may be given more than once",
     OptionScope::kBoth, true, add_typed},
    {"--keys", "", "FILE",
     "replay a key file: lines N:TEXT as for --type, '#' starts\n"
     "a comment line (what --save-keys wrote)",
     OptionScope::kBoth, false,
     [](Settings& o, std::string_view v) { return set_path(o.keys_path, v); }},
    {"--save-keys", "", "FILE",
     "when the run ends, write every byte that entered the\n"
     "keyboard buffer, with its frame, as a key file",
     OptionScope::kBoth, false,
     [](Settings& o, std::string_view v) { return set_path(o.save_keys_path, v); }},
    {"--from", "", "N",
     "start at frame N: the frames before it run unshown and\n"
     "silent, with the keys; every output begins with frame N",
     OptionScope::kBoth, false, set_from},
    {"--checksums", "", "",
     "after each frame n print \"n crc\": CRC-32 of the 64,000\n"
     "visible bytes and palette entries 0..159",
     OptionScope::kBoth, false,
     [](Settings& o, std::string_view) {
         o.checksums = true;
         return std::string();
     }},
    {"--record", "", "DIR", "write every frame as DIR/frame-000001.png ...", OptionScope::kBoth,
     false, [](Settings& o, std::string_view v) { return set_path(o.record_dir, v); }},
    {"--overwrite", "", "",
     "let --record replace the frames an earlier run left in DIR\n"
     "(without it such a directory is refused)",
     OptionScope::kBoth, false,
     [](Settings& o, std::string_view) {
         o.overwrite = true;
         return std::string();
     }},
    {"--wav", "", "FILE", "write the speaker's sound (48,000 Hz, 16-bit mono)", OptionScope::kBoth,
     false, [](Settings& o, std::string_view v) { return set_path(o.wav_path, v); }},
    {"--video", "", "FILE",
     "write a video with sound, the format by extension: .mp4\n"
     "(H.264, AAC), .webm (VP9, Opus), .mkv (the exact frames\n"
     "and samples: FFV1, FLAC), .gif (50 frames/s, no sound)",
     OptionScope::kBoth, false, set_video},
    {"--video-size", "", "WxH",
     "picture size of a video, even sides (default 1280x960,\n"
     "a .gif 640x480); the picture stays 4:3 within it",
     OptionScope::kBoth, false, set_video_size},
    {"--capture-dir", "", "DIR",
     "where screenshots, videos and saved takes go (default:\n"
     "the desktop's Pictures and Videos folders)",
     OptionScope::kWindow, false,
     [](Settings& o, std::string_view v) { return set_path(o.capture_dir, v); }},
    {"--capture-format", "", "FMT", "the format of F10 videos: mp4 (default), webm, mkv, gif",
     OptionScope::kWindow, false, set_capture_format},
    {"--quiet", "", "", "no progress line, no notes of saved captures", OptionScope::kBoth, false,
     [](Settings& o, std::string_view) {
         o.quiet = true;
         return std::string();
     }},
    {"--memory", "", "KIB", "conventional memory, 0 to 640 (default 640)", OptionScope::kBoth,
     false, set_memory},
    {"--scale", "", "N",
     "window size N x (320 x 240), 1 to 16 (default: as it was\n"
     "left, else the largest that fits the desktop)",
     OptionScope::kWindow, false, set_scale},
    {"--fullscreen", "", "", "start in full screen (F11 or Alt+Enter toggles)",
     OptionScope::kWindow, false,
     [](Settings& o, std::string_view) {
         o.fullscreen = true;
         return std::string();
     }},
    {"--integer-scale", "", "",
     "whole-factor pixels with black borders, no blended rows\n"
     "(F2 toggles)",
     OptionScope::kWindow, false,
     [](Settings& o, std::string_view) {
         o.integer_scale = true;
         return std::string();
     }},
    {"--mute", "", "", "no sound (M switches it)", OptionScope::kWindow, false,
     [](Settings& o, std::string_view) {
         o.mute = true;
         return std::string();
     }},
    {"--volume", "", "N",
     "loudness of the sound device, 0 to 100 (default 100;\n"
     "Ctrl+Up and Ctrl+Down change it); --wav keeps the samples",
     OptionScope::kWindow, false, set_volume},
    {"--config", "", "FILE",
     "read the window's options from FILE instead of\n"
     "~/.config/korva-demo/korva-demo.conf (NAME = VALUE lines;\n"
     "what the command line says wins)",
     OptionScope::kWindow, false,
     [](Settings& o, std::string_view v) { return set_path(o.config_path, v); }},
    {"--no-config", "", "", "read no configuration file", OptionScope::kWindow, false,
     [](Settings& o, std::string_view) {
         o.no_config = true;
         return std::string();
     }},
    {"--help", "-h", "", "show this text", OptionScope::kBoth, false, nullptr, ParseAction::kHelp},
    {"--version", "", "", "show the version", OptionScope::kBoth, false, nullptr,
     ParseAction::kVersion},
};

// Reads a whole file; on failure returns false with errno set.
bool read_whole_file(const std::string& path, std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    char buffer[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) != 0) text.append(buffer, n);
    const bool ok = std::ferror(f) == 0;
    const int why = errno;
    std::fclose(f);
    errno = why;
    return ok;
}

constexpr const char* kHeadlessNeedsAnEnd =
    "--headless needs --frames N (or keys with \\e that end the run)";

// Whether a headless run has an end: --frames, or an ESC among the keys.
bool headless_run_ends(const Settings& o) {
    if (!o.headless || o.frames) return true;
    return std::any_of(o.typed.begin(), o.typed.end(), [](const TypedText& t) {
        return t.bytes.find('\x1b') != std::string::npos;
    });
}

const OptionSpec* find_option(std::string_view name) {
    for (const OptionSpec& entry : kOptions) {
        if (entry.name == name || (!entry.alias.empty() && entry.alias == name)) return &entry;
    }
    return nullptr;
}

}  // namespace

std::span<const OptionSpec> option_table() {
    return kOptions;
}

ParseResult parse_options(std::span<const std::string_view> args, Settings base) {
    ParseResult result;
    result.options = std::move(base);
    Settings& o = result.options;
    auto fail = [&result](std::string message) {
        result.action = ParseAction::kError;
        result.error = std::string(kProgramName) + ": " + std::move(message);
        return result;
    };

    ParseAction requested = ParseAction::kRun;
    std::vector<const OptionSpec*> seen;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Both "--name value" and "--name=value".
        std::string_view name = arg;
        std::optional<std::string_view> inline_value;
        if (const auto eq = arg.find('=');
            eq != std::string_view::npos && arg.rfind("--", 0) == 0) {
            name = arg.substr(0, eq);
            inline_value = arg.substr(eq + 1);
        }
        const OptionSpec* entry = find_option(name);
        if (entry == nullptr) {
            if (arg.size() < 3 || arg.substr(0, 2) != "--") {
                return fail("unexpected argument " + quote_value(arg) + " (see --help)");
            }
            return fail("unknown option " + quote_value(name) + " (see --help)");
        }
        const std::string shown(entry->name);
        if (!entry->repeatable && std::find(seen.begin(), seen.end(), entry) != seen.end()) {
            return fail(shown + " given more than once");
        }
        seen.push_back(entry);
        result.given.push_back(entry->name);

        std::string_view value;
        if (entry->value.empty()) {
            if (inline_value) return fail(shown + " takes no value");
        } else if (inline_value) {
            value = *inline_value;
        } else if (i + 1 < args.size()) {
            value = args[++i];
            // "--record --checksums" is a forgotten value, not a directory
            // named --checksums; "--record=--checksums" says it is meant.
            if (value.size() > 2 && value.substr(0, 2) == "--") {
                // The hint repeats the value only when it is shown as it is.
                const std::string quoted = quote_value(value);
                const bool as_is = quoted == "'" + std::string(value) + "'";
                return fail(shown + ": missing value before " + quoted + " (write " + shown + "=" +
                            (as_is ? std::string(value) : std::string("VALUE")) +
                            " if it is meant)");
            }
        } else {
            return fail(shown + ": missing value");
        }
        if (entry->action != ParseAction::kRun) {
            if (requested == ParseAction::kRun) requested = entry->action;
            continue;
        }
        if (std::string why = entry->apply(o, value); !why.empty()) {
            return fail(shown + ": " + why);
        }
    }
    if (requested != ParseAction::kRun) {
        result.action = requested;
        return result;
    }

    if (o.no_config && !o.config_path.empty()) {
        return fail("--config and --no-config contradict each other");
    }
    if (o.frames && o.from > *o.frames) {
        return fail("--from " + std::to_string(o.from) + " is past --frames " +
                    std::to_string(*o.frames));
    }
    // With a key file, whether it ends the run is known once it is read.
    if (o.keys_path.empty() && !headless_run_ends(o)) return fail(kHeadlessNeedsAnEnd);
    if (o.video_size) {
        const auto video = video_format_of_path(o.video_path);
        if (o.headless && !video) return fail("--video-size needs --video FILE");
        const bool exact_video = !video || video_format_is_exact(*video);
        const bool exact_captures = o.headless || video_format_is_exact(o.capture_format);
        if (exact_video && exact_captures) {
            return fail("--video-size does not apply to .mkv (its frames stay 320 x 200)");
        }
    }
    return result;
}

bool load_key_file(Settings& o, std::string& error) {
    if (!o.keys_path.empty()) {
        const std::string shown = std::string(kProgramName) + ": --keys " + quote_path(o.keys_path);
        std::string text;
        if (!read_whole_file(o.keys_path, text)) {
            error = shown + ": " + std::strerror(errno);
            return false;
        }
        KeyFileError why;
        auto entries = parse_key_file(text, why);
        if (!entries) {
            error = shown + ": line " + std::to_string(why.line) + ": " + why.what;
            return false;
        }
        entries->insert(entries->end(), o.typed.begin(), o.typed.end());
        o.typed = std::move(*entries);
    }
    if (!headless_run_ends(o)) {
        error = std::string(kProgramName) + ": " + kHeadlessNeedsAnEnd;
        return false;
    }
    return true;
}

std::string usage_text() {
    constexpr std::size_t kHelpColumn = 20;
    std::string text = "Usage: ";
    text += kProgramName;
    text +=
        " [OPTION]...\nPlays the show in a window with sound; ESC ends it, F1 lists the keys.\n\n";
    for (const OptionSpec& entry : kOptions) {
        std::string head;
        if (!entry.alias.empty()) {
            head += entry.alias;
            head += ", ";
        }
        head += entry.name;
        if (!entry.value.empty()) {
            head += ' ';
            head += entry.value;
        }
        std::string help(entry.help);
        const char* where = entry.scope == OptionScope::kWindow     ? "(window only)"
                            : entry.scope == OptionScope::kHeadless ? "(headless only)"
                                                                    : nullptr;
        if (where != nullptr) {
            // On the last line if it fits in 80 columns, else on a line of its own.
            const std::size_t last = help.size() - (help.rfind('\n') + 1);
            help += kHelpColumn + last + 1 + std::strlen(where) < 80 ? ' ' : '\n';
            help += where;
        }
        append_help_entry(text, head, help, kHelpColumn);
    }
    text +=
        "\n"
        "Exit status: 0 after ESC or --frames, 1 when memory runs out or a file or\n"
        "the display cannot be used, 2 for a bad option, 128 + N when signal N\n"
        "(SIGINT, SIGTERM, SIGHUP) stopped the run; every output is complete up\n"
        "to the last frame then.\n\n";
    text += key_help_text(kHelpColumn);
    text += '\n';
    text += gamepad_help_text(kHelpColumn);
    return text;
}

}  // namespace korva
