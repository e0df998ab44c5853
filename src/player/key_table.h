// Every key the window and the web page know, described once: the show's
// own keys, which enter its keyboard buffer, and the player's, which never
// do. The help text, the window's help panel, the page's help, the start
// line, and the manual page's and the README's key lists come from here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "player/commands.h"

namespace korva {

enum class KeyOwner : uint8_t { kShow, kPlayer };

// Where the keys are read about: the window (its --help, manual and README
// say the same) or the web page.
enum class KeyPlace : uint8_t { kWindow, kPage };

// The texts of the key table and of the option table mark literal text (a
// name, a path, a value) as `...`: code in the README, bold in the manual
// page, as it stands in --help and on the page. They are ASCII but for the
// multiplication sign, which plain text writes as "x".
//
// The text as --help and the page's help show it.
std::string plain_text(std::string_view text);

struct KeyHelp {
    std::string_view keys;    // as the user reads them: "7 8 9", "F11, Alt+Enter"
    std::string_view effect;  // what they do wherever they act, one line of --help
    // What the manual page says after the effect, a sentence a line
    // (separated by '\n'); may be empty.
    std::string_view manual = {};
    KeyOwner owner = KeyOwner::kShow;
    // Said after the effect, in brackets, only in the window or on the page.
    std::string_view window_note = {};
    std::string_view page_note = {};
    // The page's keys where fewer of them act there; empty: `keys`.
    std::string_view page_keys = {};
    bool on_page = true;  // whether the page has these keys at all
};

std::span<const KeyHelp> key_table();

// An entry as `place` describes it, or nothing where it has no such keys;
// its effect as plain text, or with the marks of literal text kept (for
// the documents made from the table).
struct KeyLine {
    std::string_view keys;
    std::string effect;
};
enum class Marks : uint8_t { kDrop, kKeep };
std::optional<KeyLine> key_line(const KeyHelp& key, KeyPlace place, Marks marks = Marks::kDrop);

// The keys of one owner as `place` describes them, under their heading
// (which may hold a line break).
struct KeyGroup {
    KeyOwner owner = KeyOwner::kShow;
    std::string_view heading;
    std::vector<KeyLine> lines;
};

// The show's keys, then the player's.
std::vector<KeyGroup> key_groups(KeyPlace place);

// The table as help text: a heading per owner, then one line per entry, the
// effect starting at `column`.
std::string key_help_text(std::size_t column);

// A gamepad's controls, as SDL's game controller names them whatever the
// make: the d-pad or the left stick pushed (one press each time it is
// pushed past half way), the right stick pushed left or right, the sticks
// pressed, the four face buttons by their places (A the lowest), the
// shoulders and the triggers, Start and Back.
enum class PadInput : uint8_t {
    kUp,
    kDown,
    kLeft,
    kRight,
    kRightStickLeft,
    kRightStickRight,
    kLeftStickPress,
    kRightStickPress,
    kA,
    kB,
    kX,
    kY,
    kLeftShoulder,
    kRightShoulder,
    kLeftTrigger,
    kRightTrigger,
    kStart,
    kBack,
};

// What a control does: it types the show's keys (each character entering
// on its own, as the digit and sign keys do) or gives a player command.
struct PadAction {
    PadInput input = PadInput::kUp;
    std::string_view show_keys = {};
    PlayerCommand command = PlayerCommand::kNone;
};

// One line of the gamepad's table: one or two controls ("A / B") and what
// they do, each as a key of the key table does it.
struct PadHelp {
    std::string_view controls;  // as the user reads them: "D-pad or left stick up / down"
    std::string_view effect;    // what they do, one line
    std::string_view as_keys;   // the keys they act as: "9 / 7"
    PadAction actions[2] = {};
    uint8_t count = 1;  // how many of `actions` there are
};

std::span<const PadHelp> gamepad_table();

// What `input` does (a command of kNone and no keys: nothing).
PadAction pad_action(PadInput input);

// What a line of the gamepad's table does, with the keys it acts as in
// brackets: "23 / 17 balls (* / /)".
std::string pad_effect(const PadHelp& line);

// The heading of the gamepad's table in --help.
inline constexpr std::string_view kGamepadHeading =
    "Gamepad controls (each acts as the keys in brackets):";

// The gamepad's table as help text under its heading, the effect starting
// at `column`.
std::string gamepad_help_text(std::size_t column);

// The line the window prints when it opens: the keys in short, and where
// to find the rest.
std::string_view start_line();

// Appends "  HEAD" and the lines of `help` (separated by '\n') to `text`,
// the help starting at `column`; a head too wide gets a line of its own.
void append_help_entry(std::string& text, std::string_view head, std::string_view help,
                       std::size_t column);

}  // namespace korva
