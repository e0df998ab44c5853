// The command line: the table that describes every option once, and a pure
// parser into the settings record and a help text derived from that table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "player/settings.h"

namespace korva {

enum class ParseAction { kRun, kHelp, kVersion, kChapters, kError };

struct ParseResult {
    ParseAction action = ParseAction::kRun;
    Settings options;
    std::string error;                    // for kError: one line naming the option, no newline
    std::vector<std::string_view> given;  // the names of the options given ("--scale")
};

// Where an option has an effect: in the window and headless, in one of
// them only, or in neither, as it chooses what the program does (the
// frontend, or help instead of a run).
enum class OptionScope : uint8_t { kBoth, kWindow, kHeadless, kProgram };

// One option, described once: its parsing, its --help entry, and its
// entries in the manual page and the README come from here (the texts'
// marks: plain_text in player/key_table.h).
struct OptionSpec {
    std::string_view name;        // "--frames"
    std::string_view alias = {};  // another spelling ("-h"), or empty
    std::string_view value = {};  // the value's placeholder ("N"); empty for a flag
    // Lines of --help, separated by '\n'; the README says the same, and the
    // manual page begins with it.
    std::string_view help;
    // What the manual page says after that, a sentence a line (separated by
    // '\n'); may be empty.
    std::string_view manual = {};
    OptionScope scope = OptionScope::kBoth;
    bool repeatable = false;
    // Stores the value; returns an empty string, or what is wrong with the
    // value (the parser puts the option's name before it).
    std::string (*apply)(Settings& options, std::string_view value) = nullptr;
    ParseAction action =
        ParseAction::kRun;  // kHelp, kVersion, kChapters: what the program does instead
};

std::span<const OptionSpec> option_table();

// Parses the arguments after the program name over `base` (what the
// configuration file says: each option given replaces its value there).
// Never throws on any input except std::bad_alloc. Every argument is
// checked, even with --help.
ParseResult parse_options(std::span<const std::string_view> args, Settings base = {});

// Reads the key file of --keys, if any, into `options.typed` (before the
// --type texts, so that for one frame its bytes enter first), then checks
// what needs the typed keys. Run after parse_options, before anything
// starts. On failure returns false with one line naming the file, the line
// and what is wrong (exit status 2).
bool load_key_file(Settings& options, std::string& error);

// The text of --help.
std::string usage_text();

}  // namespace korva
