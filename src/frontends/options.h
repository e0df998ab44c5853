// The command line: a plain record of what the user asked for, and a pure
// parser that turns the arguments into it (or into a one-line complaint).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korva {

inline constexpr const char* kProgramName = "korva-demo";
inline constexpr int kExitUsage = 2;    // a bad option or value
inline constexpr int kExitFailure = 1;  // a path that cannot be written, no display

// Frame numbers are limited so that every emulated time stays far inside
// 64 bits (ten billion frames are more than four years of the show).
inline constexpr uint64_t kMaxFrameNumber = 10'000'000'000;
inline constexpr uint32_t kMaxScale = 16;

// Bytes that enter the keyboard buffer when frame `frame` begins.
struct TypedText {
    uint64_t frame = 0;
    std::string bytes;
};

struct Options {
    bool headless = false;
    std::optional<uint64_t> frames;  // stop once this frame has been produced
    std::vector<TypedText> typed;    // in command-line order
    bool checksums = false;
    std::string record_dir;  // empty: no recording
    std::string wav_path;    // empty: no sound file
    uint32_t memory_kib = 640;
    std::optional<uint32_t> scale;  // window size in multiples of 320 x 240
    bool fullscreen = false;
    bool mute = false;
};

enum class ParseAction { kRun, kHelp, kVersion, kError };

struct ParseResult {
    ParseAction action = ParseAction::kRun;
    Options options;
    std::string error;  // for kError: one line naming the option, no newline
};

// Parses the arguments after the program name. Never throws on any input
// except std::bad_alloc.
ParseResult parse_options(std::span<const std::string_view> args);

// Decodes the TEXT of --type: `\e` is 1Bh, `\\` a backslash, `\xHH` the byte
// HH (two hex digits); every other byte stands for itself. Returns nothing
// and sets `error` for any other backslash sequence.
std::optional<std::string> decode_typed_text(std::string_view text, std::string& error);

// The text of --help.
std::string usage_text();

}  // namespace korva
