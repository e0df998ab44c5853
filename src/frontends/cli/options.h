// The command line: a plain record of what the user asked for, the table
// that describes every option once, and a pure parser and help text derived
// from that table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/keys.h"
#include "frontends/video/video_format.h"

namespace korva {

inline constexpr const char* kProgramName = "korva-demo";
inline constexpr uint32_t kMaxScale = 16;
inline constexpr uint32_t kMaxVolume = 100;

struct Options {
    bool headless = false;
    std::optional<uint64_t> frames;  // stop once this frame has been produced
    std::vector<TypedText> typed;    // in command-line order; a key file's lines come first
    std::string keys_path;           // --keys: read by load_key_file
    std::string save_keys_path;      // --save-keys
    uint64_t from = 1;               // the first frame shown and written
    bool checksums = false;
    std::string record_dir;  // empty: no recording
    bool overwrite = false;  // the record directory may hold frames of an earlier run
    std::string wav_path;    // empty: no sound file
    uint32_t memory_kib = 640;
    std::optional<uint32_t> scale;  // window size in multiples of 320 x 240
    bool fullscreen = false;
    bool mute = false;
    uint32_t volume = 100;                // loudness of the sound device, 0 to 100
    bool integer_scale = false;           // whole-factor pixels with black borders
    std::string video_path;               // empty: no video file
    std::optional<VideoSize> video_size;  // the lossy formats' picture
    std::string capture_dir;              // empty: the current directory
    VideoFormat capture_format = VideoFormat::kMp4;
    bool quiet = false;  // no progress line, no notes of saved captures
};

enum class ParseAction { kRun, kHelp, kVersion, kError };

struct ParseResult {
    ParseAction action = ParseAction::kRun;
    Options options;
    std::string error;  // for kError: one line naming the option, no newline
};

// Where an option has an effect.
enum class OptionScope : uint8_t { kBoth, kWindow, kHeadless };

// One option, described once: its parsing and its --help entry come from here.
struct OptionSpec {
    std::string_view name;   // "--frames"
    std::string_view alias;  // another spelling ("-h"), or empty
    std::string_view value;  // the value's placeholder ("N"); empty for a flag
    std::string_view help;   // lines of help text, separated by '\n'
    OptionScope scope = OptionScope::kBoth;
    bool repeatable = false;
    // Stores the value; returns an empty string, or what is wrong with the
    // value (the parser puts the option's name before it).
    std::string (*apply)(Options& options, std::string_view value) = nullptr;
    ParseAction action = ParseAction::kRun;  // kHelp and kVersion: what the program does instead
};

std::span<const OptionSpec> option_table();

// Parses the arguments after the program name. Never throws on any input
// except std::bad_alloc. Every argument is checked, even with --help.
ParseResult parse_options(std::span<const std::string_view> args);

// Reads the key file of --keys, if any, into `options.typed` (before the
// --type texts, so that for one frame its bytes enter first), then checks
// what needs the typed keys. Run after parse_options, before anything
// starts. On failure returns false with one line naming the file, the line
// and what is wrong (exit status 2).
bool load_key_file(Options& options, std::string& error);

// The text of --help.
std::string usage_text();

}  // namespace korva
