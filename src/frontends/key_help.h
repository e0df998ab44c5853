// Every key the window knows, described once: the show's own keys, which
// enter its keyboard buffer, and the player's, which never do. The help
// text, the start line and the documentation's checks come from here.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korva {

enum class KeyOwner : uint8_t { kShow, kPlayer };

// A line of the window's help panel, in the characters of the show's font
// (capitals, digits, space and . , ? '): keys, then what they do.
struct PanelLine {
    std::string_view keys;
    std::string_view effect;
};

struct KeyHelp {
    std::string_view keys;    // as the user reads them: "7 8 9", "F11, Alt+Enter"
    std::string_view effect;  // what they do, one line
    KeyOwner owner = KeyOwner::kShow;
    PanelLine panel[2] = {};  // the same on the help panel; a second line may be empty
};

std::span<const KeyHelp> key_table();

// The table as help text: a heading per owner, then one line per entry, the
// effect starting at `column`.
std::string key_help_text(std::size_t column);

// The line the window prints when it opens: the keys in short, and where
// to find the rest.
std::string_view start_line();

// Appends "  HEAD" and the lines of `help` (separated by '\n') to `text`,
// the help starting at `column`; a head too wide gets a line of its own.
void append_help_entry(std::string& text, std::string_view head, std::string_view help,
                       std::size_t column);

}  // namespace korva
