/*
 * Turns the command line into Settings by way of one table, kOptions. parse_options looks each
 * argument up there, lets the entry's apply function check and store the value, and then tests the
 * options against each other. load_key_file is the second stage: it runs after a parse that ended
 * in kRun, reads the file of --keys or --verify, and settles what could not be known without it,
 * such as the last frame. usage_text writes the help from the same table, so an entry added there
 * is both parsed and listed.
 */
#include "frontends/cli/options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "core/pc/pc.h"
#include "player/chapters.h"
#include "player/key_table.h"
#include "player/take.h"

namespace korva {

namespace {

// Accepts decimal digits only, with both bounds included. from_chars takes no leading space or
// plus sign, and no minus for an unsigned type, so those fail at the first character.
std::optional<uint64_t> parse_number(std::string_view text, uint64_t min, uint64_t max) {
    uint64_t value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, ec] = std::from_chars(first, last, value, 10);
    // Comparing `end` with `last` refuses trailing text: "12x" stops after the 2 and fails. A
    // number too big for 64 bits comes back as an error code, not as a wrapped value.
    if (text.empty() || ec != std::errc{} || end != last || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

std::string range_error(std::string_view value, uint64_t min, uint64_t max) {
    return quote_value(value) + " is not a whole number from " + std::to_string(min) + " to " +
           std::to_string(max);
}

// Like every setter here it returns an empty string on success, else the reason without the
// option's name, which the caller puts in front. Zero is refused, which leaves run_headless free
// to use 0 for "no last frame".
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
    // Each use appends, so several --type options keep the order in which they were given.
    o.typed.push_back(std::move(*typed));
    return {};
}

std::string set_path(std::string& to, std::string_view v) {
    // Refusing an empty path is what lets the later checks read an empty path member as "option
    // not given".
    if (v.empty()) return "empty path";
    to = v;
    return {};
}

// A frame number, or the name of a chapter: its first frame, as the show
// gives it (found by stepping a show, only when a name is given).
std::string set_from(Settings& o, std::string_view v) {
    std::string why;
    const auto from = parse_start_frame(v, why);
    if (!from) return why;
    o.from = *from;
    return {};
}

std::string set_memory(Settings& o, std::string_view v) {
    const auto n = parse_number(v, 0, kMaxMemoryKib);
    if (!n) return range_error(v, 0, kMaxMemoryKib);
    // The range check comes before the narrowing, so a huge number is refused rather than cut down
    // to a small one that looks valid.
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
    // Unlike the scale, the volume may be 0.
    const auto n = parse_number(v, 0, kMaxVolume);
    if (!n) return range_error(v, 0, kMaxVolume);
    o.volume = static_cast<uint32_t>(*n);
    return {};
}

std::string set_video(Settings& o, std::string_view v) {
    if (v.empty()) return "empty path";
    // Only the path is stored. The format is worked out here to refuse a bad extension while
    // parsing, and again from the path wherever it is needed, so the two cannot disagree.
    if (!video_format_of_path(v)) {
        return quote_value(v) + " does not end in .mp4, .webm, .mkv or .gif";
    }
    o.video_path = v;
    return {};
}

std::string set_video_size(Settings& o, std::string_view v) {
    // The first x in either case splits the text: 1280x960 gives "1280" and "960". A second one
    // stays in the height, so 640x480x2 fails there as not being a number.
    const auto x = v.find_first_of("xX");
    // The reason is made up front because a missing x and a bad side share it, and its limits come
    // from the same constants the checks use.
    const std::string why = quote_value(v) + " is not WxH with even sides from " +
                            std::to_string(kMinVideoSide) + "x" + std::to_string(kMinVideoSide) +
                            " to " + std::to_string(kMaxVideoWidth) + "x" +
                            std::to_string(kMaxVideoHeight);
    if (x == std::string_view::npos) return why;
    const auto w = parse_number(v.substr(0, x), kMinVideoSide, kMaxVideoWidth);
    const auto h = parse_number(v.substr(x + 1), kMinVideoSide, kMaxVideoHeight);
    // The order of the tests matters: a side is dereferenced only once both are known to hold a
    // number. 1281x960 lies within the limits but is refused for its odd width.
    if (!w || !h || *w % 2 != 0 || *h % 2 != 0) return why;
    o.video_size = VideoSize{static_cast<int>(*w), static_cast<int>(*h)};
    return {};
}

std::string set_video_rate(Settings& o, std::string_view v) {
    const auto rate = video_rate_named(v);
    if (!rate) return quote_value(v) + " is not native, 60, 50 or 30";
    o.video_rate = *rate;
    return {};
}

std::string set_capture_format(Settings& o, std::string_view v) {
    const auto format = video_format_named(v);
    if (!format) return quote_value(v) + " is not mp4, webm, mkv or gif";
    o.capture_format = *format;
    return {};
}

// Names must match exactly, capitals included. An unknown one returns before anything is assigned,
// so the earlier choice stays.
std::string set_renderer(Settings& o, std::string_view v) {
    if (v == "auto") {
        o.renderer = Renderer::kAuto;
    } else if (v == "gl") {
        o.renderer = Renderer::kGl;
    } else if (v == "cpu") {
        o.renderer = Renderer::kCpu;
    } else {
        return quote_value(v) + " is not auto, gl or cpu";
    }
    return {};
}

std::string set_look(Settings& o, std::string_view v) {
    if (v == "sharp") {
        o.look = Look::kSharp;
    } else if (v == "crt") {
        o.look = Look::kCrt;
    } else {
        return quote_value(v) + " is not sharp or crt";
    }
    return {};
}

// An entry with an empty value is a flag, and its apply function gets an empty text. An entry
// whose action is not kRun needs no apply function, since parse_options never calls it; all others
// must have one, as it is called without a test. Names begin with two dashes, which the
// configuration file's lookup cuts off by count, and the placeholders DIR and FILE also tell that
// code to expand a tilde. The order of the entries is the order of the --help text.
constexpr OptionSpec kOptions[] = {
    {.name = "--headless",
     .help = "no window and no sound device; runs as fast as it can\n"
             "(needs `--frames`, or keys with `\\e` that end the run)",
     .manual = "The emulated clock runs as fast as the machine allows.",
     .scope = OptionScope::kProgram,
     .apply =
         [](Settings& o, std::string_view) {
             o.headless = true;
             return std::string();
         }},
    {.name = "--frames",
     .value = "N",
     .help = "stop once frame N has been produced (exit status 0,\n"
             "without the farewell)",
     .manual = "The first frame is frame 1.",
     .apply = set_frames},
    {.name = "--type",
     .value = "N:TEXT",
     .help = "when frame N begins, TEXT enters the keyboard buffer;\n"
             "escapes: `\\e` (ESC), `\\\\` (backslash), `\\xHH` (any byte);\n"
             "may be given more than once",
     .manual = "TEXT enters as if typed, so that the pass that frame releases can read its "
               "first byte; every other byte of it stands for itself.",
     .repeatable = true,
     .apply = add_typed},
    {.name = "--keys",
     .value = "FILE",
     .help = "replay a key file: lines `N:TEXT` as for `--type`, '#' starts\n"
             "a comment line (what `--save-keys` wrote)",
     .manual = "Blank lines are ignored, and the lines may come in any order (those of one "
               "frame keep their order).\n"
               "Its bytes enter before those of `--type` for the same frame.\n"
               "A file with a bad line is refused before anything starts, naming the file, the "
               "line and what is wrong (exit status 2).\n"
               "A key file holds at most 16 MB: a larger one, or a pipe or device that gives "
               "more without ending, is refused at once (exit status 2).",
     .apply = [](Settings& o, std::string_view v) { return set_path(o.keys_path, v); }},
    {.name = "--save-keys",
     .value = "FILE",
     .help = "when the run ends, write every byte that entered the\n"
             "keyboard buffer, with its frame, as a key file; its first\n"
             "lines name the program, the memory, and checksums of\n"
             "every 701st frame and the last, for `--verify`",
     .manual = "Whatever ended the run, the file holds one line per frame that had input, "
               "frames ascending.\n"
               "It is written whole or not at all: a failed write leaves the old file as it was "
               "and ends with exit status 1.\n"
               "Replayed with `--keys`, a session played in the window gives the same frames "
               "headless.\n"
               "Its first lines are comments, which `--keys` skips: `# korva-demo VERSION take`, "
               "`# memory KIB`, then `# check N C` for every 701st frame and `# end N C` for the "
               "last frame of the take, C being the `--checksums` value of frame N.\n"
               "The last frame is the furthest one played (in the window, after seeks); a take "
               "cut by a key typed after going back ends where it was cut.",
     .apply = [](Settings& o, std::string_view v) { return set_path(o.save_keys_path, v); }},
    {.name = "--verify",
     .value = "FILE",
     .help = "replay a take saved by `--save-keys` and compare its\n"
             "checksums: status 0 when all hold, 1 at the first frame\n"
             "that differs, 2 for a file without checks",
     .manual = "The take is replayed headless, with the memory it names, up to its last frame.\n"
               "At the first frame whose checksum differs the run ends with exit status 1 and "
               "the line `korva-demo: FILE: frame N differs (wanted C1, got C2)`; every output is "
               "complete up to the frame before.\n"
               "A file without check lines, or with a bad line, is refused with exit status 2.\n"
               "`--keys`, `--type`, `--frames` and `--memory` do not go with it; the outputs "
               "do.",
     .scope = OptionScope::kHeadless,
     .apply =
         [](Settings& o, std::string_view v) {
             // Verifying implies a headless run, so --headless need not be given. It also means
             // that parse_command_line returns before it reads the configuration file or the
             // window state.
             o.headless = true;
             return set_path(o.verify_path, v);
         }},
    {.name = "--from",
     .value = "N|NAME",
     .help = "start at frame N, or where the chapter NAME begins: the\n"
             "frames before it run unshown and silent, with the keys;\n"
             "every output begins there",
     .manual = "NAME is one of the chapters `--chapters` lists; it stands for the chapter's "
               "first frame.\n"
               "The window opens on that frame.\n"
               "A frame's sound is what plays up to its retrace, so a WAV file of `--from` N is "
               "exactly the tail of the whole run's from retrace N-1 on.",
     .apply = set_from},
    {.name = "--chapters",
     .help = "list the show's chapters: first frame, time, name, title;\n"
             "and exit",
     .manual = "One line a chapter, in the order of the show from frame 1: its first frame, "
               "the frame's time as M:SS.cc (the time the window's title shows for it), the "
               "name and the title, two spaces apart.\n"
               "The frames are where the show's script begins each part (and where the ball "
               "object is first drawn); keys typed never move them.",
     .scope = OptionScope::kProgram,
     .action = ParseAction::kChapters},
    {.name = "--checksums",
     .help = "after each frame n print \"n crc\": CRC-32 of the 64,000\n"
             "visible bytes and palette entries 0..159",
     .manual = "The lines go to standard output; crc is the CRC-32 as zlib computes it, in 8 "
               "hexadecimal digits, and the palette entries follow the visible bytes as red, "
               "green, blue, 6-bit values.",
     .apply =
         [](Settings& o, std::string_view) {
             o.checksums = true;
             return std::string();
         }},
    {.name = "--record",
     .value = "DIR",
     .help = "write every frame as `DIR/frame-000001.png` ... (320 × 200,\n"
             "indexed); a directory that already holds frames is refused",
     .manual = "A frame file holds the frame's palette and a `pHYs` chunk that gives the pixels "
               "the 5:6 shape in which 320 × 200 fills a 4:3 screen.\n"
               "The directory is made if it does not exist.\n"
               "Frames of two runs never get mixed (see `--overwrite`), and a symbolic link "
               "there is never written through.\n"
               "Each frame is written under a temporary name and then renamed: a frame file is "
               "whole or absent.",
     .apply = [](Settings& o, std::string_view v) { return set_path(o.record_dir, v); }},
    {.name = "--overwrite",
     .help = "let `--record` replace the frames an earlier run left in DIR\n"
             "(without it such a directory is refused)",
     .manual = "They are removed before the run starts.",
     .apply =
         [](Settings& o, std::string_view) {
             o.overwrite = true;
             return std::string();
         }},
    {.name = "--wav",
     .value = "FILE",
     .help = "write the speaker's sound (48,000 Hz, 16-bit mono), the\n"
             "exact samples whatever the volume",
     .manual = "The header always matches the samples on disk, even after a failed write.",
     .apply = [](Settings& o, std::string_view v) { return set_path(o.wav_path, v); }},
    {.name = "--video",
     .value = "FILE",
     .help = "write a video with sound, the format by extension: `.mp4`\n"
             "(H.264, AAC), `.webm` (VP9, Opus), `.mkv` (the exact frames\n"
             "and samples: FFV1, FLAC), `.gif` (50 frames/s, no sound)",
     .manual = "An `.mp4` file plays in every browser and phone; an `.mkv` file is the archive, "
               "every decoded frame the show's own with its palette, with the samples of "
               "`--wav` from the first frame's retrace on; a `.gif` file keeps the show's own "
               "palette, each frame only the rectangle that changed, and loops, for short "
               "clips.\n"
               "The frame rate is exactly 125875/1796 frames a second (or `--video-rate`), and "
               "picture and sound stay in step: the video starts with the first frame's retrace, "
               "both streams marked to play by default, and FFmpeg's tools decode and convert it "
               "without a warning.\n"
               "The file is written beside it without a name and takes its name only when it "
               "is complete: a run that ends early (ESC, a signal, a full disk) leaves a "
               "finished video or none, one killed outright nothing, and an older file of that "
               "name is replaced only by a complete one; a video in which no frame played is not "
               "made at all (a note says so).\n"
               "In the window the video starts with the first frame and F10 stops it; when the "
               "window ends, a video still being encoded gets up to 3 seconds at the program's "
               "own priority, and the frames the encoder has not reached by then are cut off, "
               "with a note (exit status 1).",
     .apply = set_video},
    {.name = "--video-size",
     .value = "WxH",
     .help = "picture size of a video, even sides (default 1280x960,\n"
             "a `.gif` 640x480); the picture stays 4:3 within it",
     .manual = "The width goes up to 7680 and the height up to 4320, each from 16; the window's "
               "own scaler draws the picture, with black bars around it.\n"
               "An `.mkv` video keeps the exact 320 × 200 frames.",
     .apply = set_video_size},
    {.name = "--video-rate",
     .value = "RATE",
     .help = "pictures a second of a video: `native` (the display's\n"
             "70.086, the default), `60`, `50` or `30`, each picture the\n"
             "frame on screen at its instant (a `.gif` plays at 50)",
     .manual = "Picture k shows the frame on screen k/RATE seconds after the first frame began, "
               "for sites and players that take no more than 60 a second; the sound stays the "
               "same.",
     .apply = set_video_rate},
    {.name = "--capture-dir",
     .value = "DIR",
     .help = "where screenshots, videos and saved takes go (default:\n"
             "the desktop's Pictures and Videos folders)",
     .manual = "They are named `korva-demo-YYYYMMDD-HHMMSS-fNNNNNN` after the local time and the "
               "frame on screen, with the extension of their format (`.keys` for a take).\n"
               "The directory is made if it does not exist.\n"
               "Without it, screenshots go to the Pictures folder and videos and takes to the "
               "Videos folder that `$XDG_CONFIG_HOME/user-dirs.dirs` names (the current "
               "directory where it names none), each made when a capture first goes there.",
     .scope = OptionScope::kWindow,
     .apply = [](Settings& o, std::string_view v) { return set_path(o.capture_dir, v); }},
    {.name = "--capture-format",
     .value = "FMT",
     .help = "the format of F10 videos: `mp4` (default), `webm`, `mkv`, `gif`",
     .manual = "They are made as `--video` makes its files.",
     .scope = OptionScope::kWindow,
     .apply = set_capture_format},
    {.name = "--quiet",
     .help = "no progress line, no notes of saved captures",
     .manual = "A headless run with a known end (`--frames`) otherwise shows one line on "
               "standard error when it is a terminal: frames done of all, percent, frames a "
               "second and the time left.",
     .apply =
         [](Settings& o, std::string_view) {
             o.quiet = true;
             return std::string();
         }},
    {.name = "--memory",
     .value = "KIB",
     .help = "emulated conventional memory, 0 to 640 KiB (default 640)",
     .manual = "With too little the show ends at once with \"can't allocate memory...\" and exit "
               "status 1.",
     .apply = set_memory},
    {.name = "--scale",
     .value = "N",
     .help = "window size N × (320 × 240), 1 to 16 (default: as it was\n"
             "left, else the largest that fits the desktop)",
     .manual = "Without it the window opens at the size and place it was last left at, brought "
               "down and moved where the desktop has since shrunk, so that it is whole on it.",
     .scope = OptionScope::kWindow,
     .apply = set_scale},
    {.name = "--fullscreen",
     .help = "start in full screen (F11 or Alt+Enter toggles)",
     .manual = "Without it the window opens in full screen if F11 left it so.",
     .scope = OptionScope::kWindow,
     .apply =
         [](Settings& o, std::string_view) {
             // Flags can only switch on. Their presence on the command line is recorded separately
             // in `given`, which keeps the saved window state from overriding them.
             o.fullscreen = true;
             return std::string();
         }},
    {.name = "--integer-scale",
     .help = "whole-factor pixels with black borders, no blended rows\n"
             "(F2 toggles)",
     .manual = "Each pixel of the show is a block of whole screen pixels, at most square and at "
               "most 1.44 times as tall as wide (5 wide and 6 high is exact 4:3); the blocks are "
               "as tall as fits, then as wide as brings the picture nearest to 4:3.\n"
               "In a window too small for that the picture is fitted as usual.\n"
               "By default the picture fills the largest 4:3 area of the window, its pixels "
               "enlarged by a whole factor and the rest made up with even linear steps.",
     .scope = OptionScope::kWindow,
     .apply =
         [](Settings& o, std::string_view) {
             o.integer_scale = true;
             return std::string();
         }},
    {.name = "--renderer",
     .value = "WHICH",
     .help = "how the picture is drawn: `gl` (OpenGL, in step with the\n"
             "display's refresh), `cpu` (by the processor) or `auto`\n"
             "(default: `gl` on a graphics processor, else `cpu`)",
     .manual = "OpenGL (3.3, or OpenGL ES 3.0) is sent only the rows of the frame's 320 × 200 "
               "palette indices that changed and its 768-byte palette when it did, and does the "
               "look-up and the scaling itself; each refresh of the display shows the newest "
               "frame due by the show's clock.\n"
               "`auto` takes the processor where OpenGL's driver draws in software (Mesa's "
               "llvmpipe, softpipe or swrast, as on a virtual X server), since that costs more.\n"
               "Both show the same pixels.\n"
               "The line printed at the start says which draws: `renderer gl (DRIVER)` or "
               "`renderer cpu`; if OpenGL cannot start, one line says why and the processor "
               "draws.",
     .scope = OptionScope::kWindow,
     .apply = set_renderer},
    {.name = "--look",
     .value = "LOOK",
     .help = "the look: `sharp` (default), or `crt` with scanlines, a mask\n"
             "and a glow as on a CRT monitor (needs `gl`; F3 switches)",
     .manual = "The CRT look's scanlines follow the show's 200 rows at any size, with an "
               "aperture-grille mask and a gentle glow.\n"
               "Without OpenGL the picture stays sharp, and one line says so.",
     .scope = OptionScope::kWindow,
     .apply = set_look},
    {.name = "--paused",
     .help = "open paused on the first frame (frame 1, or that of `--from`)",
     .manual = "That frame is played and its outputs written; for study, and for comparing the "
               "renderers.",
     .scope = OptionScope::kWindow,
     .apply =
         [](Settings& o, std::string_view) {
             o.paused = true;
             return std::string();
         }},
    {.name = "--present-log",
     .value = "FILE",
     .help = "write a line for each frame put on the screen: its number,\n"
             "when, for how many refreshes, and the bytes sent for it",
     .manual = "Tab-separated under a header line: `frame`, `wall_ns` (nanoseconds since the "
               "window opened), `refreshes` (how many of the display's refreshes it stayed up; "
               "`-` where the renderer does not follow them) and `bytes` (the texture data of "
               "`gl`, the window surface's rectangles of `cpu`, and the text of the on-screen "
               "display).\n"
               "A check of the pacing on any display.",
     .scope = OptionScope::kWindow,
     .apply = [](Settings& o, std::string_view v) { return set_path(o.present_log_path, v); }},
    {.name = "--mute",
     .help = "no sound (M switches it)",
     .manual = "The sound device is not opened until M turns the sound on.\n"
               "Without it the sound is off if M left it so.",
     .scope = OptionScope::kWindow,
     .apply =
         [](Settings& o, std::string_view) {
             // `mute = false` in the configuration file does not come through here; it calls no
             // apply function and only records the name.
             o.mute = true;
             return std::string();
         }},
    {.name = "--volume",
     .value = "N",
     .help = "loudness of the sound device, 0 to 100 (default 100; 50 is\n"
             "about half as loud); `--wav` keeps the exact samples",
     .manual = "The amplitude follows the square of N/100; 100 plays the samples as made.\n"
               "Ctrl+Up and Ctrl+Down change it in steps of 10, and without it the window "
               "opens at the loudness they left.",
     .scope = OptionScope::kWindow,
     .apply = set_volume},
    {.name = "--config",
     .value = "FILE",
     .help = "read the window's options from FILE instead of\n"
             "`~/.config/korva-demo/korva-demo.conf`",
     .manual = "The file holds `NAME = VALUE` lines, NAME the long name of a window option "
               "without its dashes (see FILES); what the command line says wins.\n"
               "A bad line is refused before anything starts, naming the file and the line "
               "(exit status 2), as is a FILE that cannot be read.",
     .scope = OptionScope::kWindow,
     .apply = [](Settings& o, std::string_view v) { return set_path(o.config_path, v); }},
    {.name = "--no-config",
     .help = "read no configuration file",
     .scope = OptionScope::kWindow,
     .apply =
         [](Settings& o, std::string_view) {
             // parse_command_line reads this from its first pass, before it looks for the file.
             // Together with --config it is refused once all arguments are read.
             o.no_config = true;
             return std::string();
         }},
    {.name = "--help",
     .alias = "-h",
     .help = "show the options and keys, and exit",
     .scope = OptionScope::kProgram,
     .action = ParseAction::kHelp},
    {.name = "--version",
     .help = "show the version, and exit",
     .scope = OptionScope::kProgram,
     .action = ParseAction::kVersion},
};

// Reads a key file whole, refusing one past kMaxKeyFileBytes: a regular
// file by its size, before reading it; anything else (a pipe, a device)
// once that much has come without an end, so that /dev/zero or a FIFO that
// never closes is refused at once instead of filling the memory. On failure
// returns false with the cause.
bool read_key_text(const std::string& path, std::string& text, std::string& cause) {
    // Shifting right by 20 turns bytes into units of 1,048,576: a limit of 16,777,216 bytes is
    // shown as 16.
    const std::string too_large =
        "larger than " + std::to_string(kMaxKeyFileBytes >> 20) + " MB, the most a key file holds";
    // O_CLOEXEC keeps the descriptor out of programs started later, and O_NOCTTY keeps a terminal
    // named as the file from becoming the controlling terminal.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        cause = std::strerror(errno);
        return false;
    }
    struct stat st {};
    // If fstat fails the file counts as not regular, and the limit is then enforced by the reading
    // loop alone.
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular && static_cast<uint64_t>(st.st_size) > kMaxKeyFileBytes) {
        close(fd);
        cause = too_large;
        return false;
    }
    // This only saves reallocations. The loop does not rely on the size: a file that grows
    // meanwhile is read to its end and still held to the limit.
    if (regular) text.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // A signal that interrupts the read is no failure; the read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The cause is taken before close, which may change errno.
            cause = std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        // The room left is compared with the bytes just read, before they are appended, so `text`
        // never grows past the limit and the subtraction cannot wrap. With 16,777,000 of
        // 16,777,216 bytes held there is room for 216, and a read of 300 is refused. This counts
        // on `text` being empty at the start, as both callers pass it.
        if (static_cast<std::size_t>(n) > kMaxKeyFileBytes - text.size()) {
            close(fd);
            cause = regular ? too_large
                            : "more than " + std::to_string(kMaxKeyFileBytes >> 20) +
                                  " MB and no end, the most a key file holds";
            return false;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return true;
}

constexpr const char* kHeadlessNeedsAnEnd =
    "--headless needs --frames N (or keys with \\e that end the run)";

// Whether a headless run has an end: --frames, or an ESC among the keys.
bool headless_run_ends(const Settings& o) {
    // A window run needs no end of its own, and a last frame is enough for a headless one.
    if (!o.headless || o.frames) return true;
    return std::any_of(o.typed.begin(), o.typed.end(), [](const TypedText& t) {
        // Only the presence of the ESC byte is tested, at whatever frame it is typed.
        return t.bytes.find('\x1b') != std::string::npos;
    });
}

const OptionSpec* find_option(std::string_view name) {
    for (const OptionSpec& entry : kOptions) {
        // Names match in full; shortened forms are not accepted. The test for an empty alias
        // matters: without it an empty argument would equal the alias of the first entry that has
        // none.
        if (entry.name == name || (!entry.alias.empty() && entry.alias == name)) return &entry;
    }
    return nullptr;
}

}  // namespace

std::span<const OptionSpec> option_table() {
    // The table has static storage, so pointers and views taken from this span last as long as the
    // program.
    return kOptions;
}

ParseResult parse_options(std::span<const std::string_view> args, Settings base) {
    ParseResult result;
    // Options that are given overwrite the values of `base`; the rest keep them. This is how the
    // configuration file lies beneath the command line.
    result.options = std::move(base);
    Settings& o = result.options;
    // Returns a copy of the result as far as it got, so the options in a failed result are half
    // filled and only the action and the error mean anything.
    auto fail = [&result](std::string message) {
        result.action = ParseAction::kError;
        result.error = std::string(kProgramName) + ": " + std::move(message);
        return result;
    };

    // Remembers an option such as --help instead of acting on it at once, so that a mistake in a
    // later argument is still reported.
    ParseAction requested = ParseAction::kRun;
    std::vector<const OptionSpec*> seen;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Both "--name value" and "--name=value".
        std::string_view name = arg;
        std::optional<std::string_view> inline_value;
        // Only arguments with two dashes are split, and at the first equals sign: --type=5:a=b
        // gives the name --type and the value 5:a=b. A plain a=b stays whole and is reported as it
        // was written.
        if (const auto eq = arg.find('=');
            eq != std::string_view::npos && arg.rfind("--", 0) == 0) {
            name = arg.substr(0, eq);
            inline_value = arg.substr(eq + 1);
        }
        const OptionSpec* entry = find_option(name);
        if (entry == nullptr) {
            // A bare "--" also lands here, as it is shorter than three characters; it does not
            // mark the end of the options.
            if (arg.size() < 3 || arg.substr(0, 2) != "--") {
                return fail("unexpected argument " + quote_value(arg) + " (see --help)");
            }
            return fail("unknown option " + quote_value(name) + " (see --help)");
        }
        const std::string shown(entry->name);
        // Entries are compared by address, not by spelling, so -h followed by --help counts as the
        // same option twice.
        if (!entry->repeatable && std::find(seen.begin(), seen.end(), entry) != seen.end()) {
            return fail(shown + " given more than once");
        }
        seen.push_back(entry);
        // The table's own name is recorded, so -h appears as --help, and the view does not depend
        // on how long the arguments live.
        result.given.push_back(entry->name);

        std::string_view value;
        if (entry->value.empty()) {
            // The test is whether an equals sign was there, not whether text followed it, so
            // --mute= is refused just as --mute=1 is.
            if (inline_value) return fail(shown + " takes no value");
        } else if (inline_value) {
            value = *inline_value;
        } else if (i + 1 < args.size()) {
            // Taking the next argument also moves the loop past it, so it is not read again as an
            // option. A value with a single dash is accepted as it stands.
            value = args[++i];
            // "--record --checksums" is a forgotten value, not a directory
            // named --checksums; "--record=--checksums" says it is meant.
            if (value.size() > 2 && value.substr(0, 2) == "--") {
                // The hint repeats the value only when it is shown as it is.
                const std::string quoted = quote_value(value);
                // If quoting added nothing but the two quote marks, the value can be repeated in
                // the hint as typed; otherwise the hint says VALUE.
                const bool as_is = quoted == "'" + std::string(value) + "'";
                return fail(shown + ": missing value before " + quoted + " (write " + shown + "=" +
                            (as_is ? std::string(value) : std::string("VALUE")) +
                            " if it is meant)");
            }
        } else {
            return fail(shown + ": missing value");
        }
        if (entry->action != ParseAction::kRun) {
            // The first such option wins: --version --help shows the version.
            if (requested == ParseAction::kRun) requested = entry->action;
            continue;
        }
        // The setter writes straight into the result's settings, so options take effect in the
        // order they are given.
        if (std::string why = entry->apply(o, value); !why.empty()) {
            return fail(shown + ": " + why);
        }
    }
    // Returning before the checks below lets --help work beside an incomplete set of options, such
    // as --headless without --frames.
    if (requested != ParseAction::kRun) {
        result.action = requested;
        return result;
    }

    if (o.no_config && !o.config_path.empty()) {
        return fail("--config and --no-config contradict each other");
    }
    if (!o.verify_path.empty()) {
        // The options seen are searched, not the settings: an explicit --memory equal to the
        // default could not be told apart by its value.
        for (const char* other : {"--keys", "--type", "--frames", "--memory"}) {
            if (std::find_if(seen.begin(), seen.end(), [other](const OptionSpec* e) {
                    return e->name == other;
                }) != seen.end()) {
                return fail(std::string(other) +
                            " does not go with --verify (the take gives its keys, memory and "
                            "last frame)");
            }
        }
    }
    // Equal numbers pass: --from 50 --frames 50 produces the single frame 50. For --verify the
    // last frame is not known yet, so load_key_file makes this test again.
    if (o.frames && o.from > *o.frames) {
        return fail("--from " + std::to_string(o.from) + " is past --frames " +
                    std::to_string(*o.frames));
    }
    // With a key file, whether it ends the run is known once it is read.
    if (o.keys_path.empty() && o.verify_path.empty() && !headless_run_ends(o)) {
        return fail(kHeadlessNeedsAnEnd);
    }
    // In a window a size can serve both --video and the F10 captures, so it is refused only when
    // neither would use it. With --video a.mkv and mp4 captures it passes, as the captures can
    // take it.
    if (o.video_size) {
        const auto video = video_format_of_path(o.video_path);
        // A headless run makes no F10 captures, so without --video there is nothing the size could
        // apply to.
        if (o.headless && !video) return fail("--video-size needs --video FILE");
        // True also when there is no --video at all: the flag means "no use for a size here", and
        // the next one says the same of the captures.
        const bool exact_video = !video || video_format_is_exact(*video);
        const bool exact_captures = o.headless || video_format_is_exact(o.capture_format);
        if (exact_video && exact_captures) {
            return fail("--video-size does not apply to .mkv (its frames stay 320 x 200)");
        }
    }
    // The same reasoning as for the size, with the formats that take no rate in place of the exact
    // ones. Headless with --video a.gif is refused; in a window whose captures are mp4 the same
    // video passes.
    if (o.video_rate) {
        const auto video = video_format_of_path(o.video_path);
        if (o.headless && !video) return fail("--video-rate needs --video FILE");
        const bool gif_video = !video || !video_format_takes_rate(*video);
        const bool gif_captures = o.headless || !video_format_takes_rate(o.capture_format);
        if (gif_video && gif_captures) {
            return fail("--video-rate does not apply to .gif (it plays at 50 pictures a second)");
        }
    }
    return result;
}

// Meant to be called once, after parse_options and before the run starts, since it replaces the
// typed keys with those of the file joined to them. On false, `error` holds the whole line to
// print.
bool load_key_file(Settings& o, std::string& error) {
    if (!o.verify_path.empty()) {
        // The take to verify: its keys, and its header for the memory and
        // the checks; it is replayed up to the last frame it checks.
        const std::string shown =
            std::string(kProgramName) + ": --verify " + quote_path(o.verify_path);
        std::string text;
        std::string cause;
        if (!read_key_text(o.verify_path, text, cause)) {
            error = shown + ": " + cause;
            return false;
        }
        KeyFileError why;
        auto entries = parse_key_file(text, why);
        std::optional<TakeHeader> header;
        // The header is parsed only when the key lines were good, so `why` still describes the
        // first failure when the message below is built.
        if (entries) header = parse_take_header(text, why);
        if (!entries || !header) {
            error = shown + ": line " + std::to_string(why.line) + ": " + why.what;
            return false;
        }
        // This comes before the last frame is worked out, which may have to read the final entry
        // of the list of checks.
        if (!take_has_checks(*header)) {
            error = shown + ": no checks to verify (a take saved by --save-keys has them)";
            return false;
        }
        // Nothing typed is lost by replacing the list, because parse_options refuses --type
        // together with --verify.
        o.typed = std::move(*entries);
        o.memory_kib = header->memory_kib;
        // An end frame of 0 stands for none, and the last check then sets the end: with checks at
        // frames 701 and 1402 and no end frame, the replay stops at 1402.
        o.frames = header->end.frame != 0 ? header->end.frame : header->checks.back().frame;
        // The header is moved away last, since the memory and the last frame are read from it just
        // above.
        o.verify = std::move(header);
        // The same rule as in parse_options, tested here because the take has only now supplied
        // the last frame.
        if (o.from > *o.frames) {
            error = std::string(kProgramName) + ": --from " + std::to_string(o.from) +
                    " is past the take's last frame " + std::to_string(*o.frames);
            return false;
        }
        return true;
    }
    if (!o.keys_path.empty()) {
        const std::string shown = std::string(kProgramName) + ": --keys " + quote_path(o.keys_path);
        std::string text;
        std::string cause;
        if (!read_key_text(o.keys_path, text, cause)) {
            error = shown + ": " + cause;
            return false;
        }
        KeyFileError why;
        auto entries = parse_key_file(text, why);
        if (!entries) {
            error = shown + ": line " + std::to_string(why.line) + ": " + why.what;
            return false;
        }
        // The keys of --type go after those of the file, so that for the same frame the file's
        // bytes enter first.
        entries->insert(entries->end(), o.typed.begin(), o.typed.end());
        o.typed = std::move(*entries);
    }
    // With a key file this is the first time the question is asked, since the ESC may be in the
    // file. Without one, parse_options has already asked it and the answer is the same.
    if (!headless_run_ends(o)) {
        error = std::string(kProgramName) + ": " + kHeadlessNeedsAnEnd;
        return false;
    }
    return true;
}

std::string usage_text() {
    // The column where the descriptions begin. The key and gamepad lists get it too, so that all
    // parts of the text line up.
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
        // The conversion comes before the measuring below, so that the width is that of the text
        // as printed.
        std::string help = plain_text(entry.help);
        const char* where = entry.scope == OptionScope::kWindow     ? "(window only)"
                            : entry.scope == OptionScope::kHeadless ? "(headless only)"
                                                                    : nullptr;
        if (where != nullptr) {
            // On the last line if it fits in 80 columns, else on a line of its own.
            const std::size_t last = help.size() - (help.rfind('\n') + 1);
            // "(window only)" has 13 characters, so it stays on the line while 20 + last + 1 + 13
            // is below 80, that is up to a last line of 45; at 46 it moves to the next. Lengths
            // are in bytes, so a × counts as two and may cause the break slightly early.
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
