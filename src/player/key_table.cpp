/*
 * Holds the one table of keyboard help and the one of gamepad controls, and makes the help texts
 * from them. Keyboard entries pass through key_line(), which fits an entry to the window or the
 * page, then key_groups(), which sorts them by owner, and append_help_entry(), which lays them out
 * in columns. The gamepad table serves twice: pad_action() looks up what an input does, and
 * gamepad_help_text() prints the same lines, so help and behaviour share a source. Both tables are
 * constant, so no call depends on an earlier one.
 */
#include "player/key_table.h"

namespace korva {

namespace {

// Within one owner, the order here is the order of the printed help. The designated initializers
// must follow the members' order of declaration. Backticks and "×" may be used in the effects and
// notes, as plain_text() can take them out, but `keys` is printed as it stands. `manual` is left
// out of the lines key_line() makes and reaches callers through key_table().
constexpr KeyHelp kKeys[] = {
    {.keys = "ESC",
     .effect = "end the show",
     .manual = "The window closes and the farewell \"Have Fun - Korva!\" is printed.",
     .owner = KeyOwner::kShow,
     .window_note = "closing the window does the same"},
    {.keys = "7 8 9",
     .effect = "spin about the first axis: slower, stop, faster",
     .owner = KeyOwner::kShow},
    {.keys = "4 5 6", .effect = "the same about the second axis", .owner = KeyOwner::kShow},
    {.keys = "1 2 3", .effect = "the same about the third axis", .owner = KeyOwner::kShow},
    {.keys = "* /", .effect = "23 or 17 balls", .owner = KeyOwner::kShow},
    {.keys = "+ -",
     .effect = "zoom the ball object in and out, once it has grown",
     .owner = KeyOwner::kShow},
    {.keys = "F1",
     .effect = "the list of keys over the picture; F1 or ESC closes it",
     .manual = "The ESC that closes it does not end the show.",
     .owner = KeyOwner::kPlayer},
    {.keys = "Pause, F5",
     .effect = "pause and resume",
     .manual = "While paused the sound stops; ESC resumes, so that the show can take it.",
     .owner = KeyOwner::kPlayer,
     .window_note = "the frame and its time are shown",
     .page_note = "the frame and its time are shown"},
    {.keys = "F6 / Shift+F6",
     .effect = "one frame forward / back, pausing first",
     .owner = KeyOwner::kPlayer},
    {.keys = "F7 / F8",
     .effect = "ten seconds back / forward; held down, wind ever faster",
     .manual = "A tap goes 701 frames.\n"
               "Held for more than half a second, the frame on screen moves on at 4 times the "
               "show's speed, then 8, 16 and 32 times, each for half a second; every frame "
               "shown is exact.\n"
               "The sound is silent meanwhile, and the show plays on (or stays paused) from "
               "where the key is let go.",
     .owner = KeyOwner::kPlayer},
    {.keys = "PageUp / PageDown",
     .effect = "the previous / next chapter",
     .manual = "The chapters are those `--chapters` lists.\n"
               "PageUp goes to the first frame of the chapter on screen, or of the one "
               "before when that is less than a second back.",
     .owner = KeyOwner::kPlayer},
    {.keys = "[ / ]",
     .effect = "half / twice the speed, 1/8× to 8×; silent but at 1×",
     .manual = "The speed is shown over the picture and in the title.\n"
               "Every frame is played, so a video being recorded keeps the show's own pace "
               "and sound.",
     .owner = KeyOwner::kPlayer},
    {.keys = "\\", .effect = "the show's own speed again", .owner = KeyOwner::kPlayer},
    {.keys = "Seek bar",
     .effect = "shown while the pointer moves or paused: click or drag",
     .manual = "It lies over the bottom of the picture, with a mark where each chapter "
               "begins.\n"
               "It shows the take so far and the frame on screen; the pointer over it names "
               "the chapter, the frame and its time there, and a click on a mark lands on the "
               "chapter's first frame.",
     .owner = KeyOwner::kPlayer,
     .page_note = "touch works too"},
    {.keys = "F9",
     .effect = "a new take: back to frame 1 with nothing typed",
     .manual = "The keys of `--keys` and `--type` are dropped too.",
     .owner = KeyOwner::kPlayer,
     .page_note = "the keys of `?keys=` are dropped too"},
    {.keys = "F2",
     .effect = "whole-factor pixels on and off (see `--integer-scale`)",
     .owner = KeyOwner::kPlayer,
     .on_page = false},
    {.keys = "F3",
     .effect = "the CRT look and the sharp one by turns (see `--look`)",
     .manual = "The CRT look needs `--renderer gl`; without it the picture stays sharp and the "
               "on-screen display says so.",
     .owner = KeyOwner::kPlayer,
     .on_page = false},
    // A page cannot keep F11 from the browser, which takes it for its own
    // full screen.
    {.keys = "F11, Alt+Enter",
     .effect = "full screen on and off",
     .owner = KeyOwner::kPlayer,
     .page_keys = "Alt+Enter"},
    // Videos and screenshots are the window's: the page has neither.
    {.keys = "F10",
     .effect = "start and stop a video of what plays (REC shows meanwhile)",
     .manual = "It goes into the Videos folder (or `--capture-dir`), in the format of "
               "`--capture-format`.\n"
               "Encoding runs beside the show, which keeps its pace; the path is printed "
               "once the file is complete.",
     .owner = KeyOwner::kPlayer,
     .on_page = false},
    {.keys = "F12, Print Screen",
     .effect = "save a screenshot as shown, 1280 × 960",
     .manual = "It is a 4:3 PNG file in the Pictures folder (or `--capture-dir`), made from the "
               "frame, so the help and the on-screen display are never in it; the path is "
               "printed, and the on-screen display and the title name it for two seconds.",
     .owner = KeyOwner::kPlayer,
     .on_page = false},
    {.keys = "Shift+F12",
     .effect = "save the show's own frame, 320 × 200, as `--record` writes it",
     .manual = "It goes beside the screenshots, the very file `--record` writes of that frame.",
     .owner = KeyOwner::kPlayer,
     .on_page = false},
    {.keys = "Ctrl+S",
     .effect = "save the take so far as a key file, in the Videos folder",
     .manual = "It holds what `--save-keys` would write if the run ended there, named as the "
               "captures are, with the extension `.keys`; `--keys` replays it.",
     .owner = KeyOwner::kPlayer,
     .on_page = false},
    {.keys = "M",
     .effect = "sound off and on",
     .manual = "The on-screen display and the title say it; recordings keep the sound.",
     .owner = KeyOwner::kPlayer,
     .on_page = false},
    {.keys = "Ctrl+Up / Ctrl+Down",
     .effect = "louder / quieter, in steps of 10 (see `--volume`)",
     .manual = "The on-screen display and the title say the loudness; the next run opens at it, "
               "unless `--volume` or the configuration file says otherwise.",
     .owner = KeyOwner::kPlayer,
     .on_page = false},
};

using P = PlayerCommand;
using I = PadInput;

// The stick and the d-pad steer as the digit keys do, the buttons act as
// the sign keys and the player's keys.
constexpr PadHelp kPad[] = {
    {"D-pad or left stick up / down",
     "spin about the first axis faster / slower",
     "9 / 7",
     {{I::kUp, "9"}, {I::kDown, "7"}},
     2},
    {"D-pad or left stick left / right",
     "spin about the second axis slower / faster",
     "4 / 6",
     {{I::kLeft, "4"}, {I::kRight, "6"}},
     2},
    {"Right stick left / right",
     "spin about the third axis slower / faster",
     "1 / 3",
     {{I::kRightStickLeft, "1"}, {I::kRightStickRight, "3"}},
     2},
    {"Left stick / right stick pressed",
     "stop the spins that stick steers",
     "8 and 5 / 2",
     {{I::kLeftStickPress, "85"}, {I::kRightStickPress, "2"}},
     2},
    {"A / B", "23 / 17 balls", "* / /", {{I::kA, "*"}, {I::kB, "/"}}, 2},
    {"Left / right shoulder",
     "zoom the ball object out / in",
     "- / +",
     {{I::kLeftShoulder, "-"}, {I::kRightShoulder, "+"}},
     2},
    {"Start", "pause and resume", "Pause", {{I::kStart, {}, P::kPause}}, 1},
    {"X / Y",
     "one frame back / forward",
     "Shift+F6 / F6",
     {{I::kX, {}, P::kStepBack}, {I::kY, {}, P::kStepForward}},
     2},
    {"Left / right trigger",
     "ten seconds back / forward",
     "F7 / F8",
     {{I::kLeftTrigger, {}, P::kSeekBack}, {I::kRightTrigger, {}, P::kSeekForward}},
     2},
    {"Back", "the help", "F1", {{I::kBack, {}, P::kHelp}}, 1},
};

}  // namespace

// The view is of a table that lives as long as the program, so callers may keep it.
std::span<const KeyHelp> key_table() {
    return kKeys;
}

// Makes text fit for a plain terminal: backticks go, paired or not, and "×" becomes "x", so "1280
// × 960" turns into "1280 x 960". Other bytes are copied unchanged.
std::string plain_text(std::string_view text) {
    constexpr std::string_view kTimes = "×";
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '`') continue;
        // The sign takes more than one byte in UTF-8, so it is compared as a string. Near the end
        // substr() returns fewer bytes, which cannot match, so nothing is read past the text.
        if (text.substr(i, kTimes.size()) == kTimes) {
            plain += 'x';
            // One less than the sign's length, because the loop's own increment steps over its
            // last byte.
            i += kTimes.size() - 1;
            continue;
        }
        plain += text[i];
    }
    return plain;
}

// Builds one help line for the place it is shown in. F11's entry reads "F11, Alt+Enter" in the
// window and "Alt+Enter" on the page; the pause entry's effect becomes "pause and resume (the
// frame and its time are shown)" in both.
std::optional<KeyLine> key_line(const KeyHelp& key, KeyPlace place, Marks marks) {
    const bool page = place == KeyPlace::kPage;
    // No line at all, which callers must tell apart from a line with an empty effect.
    if (page && !key.on_page) return std::nullopt;
    KeyLine line{page && !key.page_keys.empty() ? key.page_keys : key.keys,
                 std::string(key.effect)};
    // Only the note of the place asked for is used, so a remark meant for the window never shows
    // on the page.
    const std::string_view note = page ? key.page_note : key.window_note;
    if (!note.empty()) {
        line.effect += " (";
        line.effect += note;
        line.effect += ')';
    }
    // Done after the note is added, so that marks inside it go too, such as the backticks round
    // `?keys=` in the page note of F9.
    if (marks == Marks::kDrop) line.effect = plain_text(line.effect);
    return line;
}

// The groups come in a fixed order, the show's keys first, whatever the order of owners in the
// table. An entry whose owner has no group here would appear in no list, so a new owner needs a
// group of its own.
std::vector<KeyGroup> key_groups(KeyPlace place) {
    std::vector<KeyGroup> groups = {
        {KeyOwner::kShow,
         "Keys of the show (digits and signs of either keyboard; the ball object\n"
         "answers once it has appeared, about 23 seconds in):",
         {}},
        {KeyOwner::kPlayer, "Keys of the player (the show never sees them):", {}},
    };
    for (KeyGroup& group : groups) {
        for (const KeyHelp& key : kKeys) {
            if (key.owner != group.owner) continue;
            // Entries without a line for this place are passed over, which leaves the others in
            // table order.
            if (auto line = key_line(key, place)) group.lines.push_back(std::move(*line));
        }
    }
    return groups;
}

// Appends `head`, indented by two spaces, with the lines of `help` beside it, each starting at
// `column`. With a column of 10, "F1" is padded to ten characters and its help follows on the same
// line, while "PageUp / PageDown" is too long, so it gets a line of its own and its help starts
// below. Widths are counted in bytes, so heads should be ASCII to line up.
void append_help_entry(std::string& text, std::string_view head, std::string_view help,
                       std::size_t column) {
    std::string lead = "  ";
    lead += head;
    bool first = true;
    // The test of `first` prints the head even when there is no help text. A newline at the very
    // end of the help adds no blank line, as nothing is left after it.
    while (!help.empty() || first) {
        const auto nl = help.find('\n');
        const std::string_view line = help.substr(0, nl);
        if (!first) lead.clear();
        // The extra 1 keeps at least one space between head and help: at column 10 a lead of 9
        // bytes still fits, and one of 10 does not.
        if (lead.size() + 1 > column) {
            text += lead + "\n";
            lead.clear();
        }
        lead.resize(column, ' ');
        text += lead;
        text += line;
        text += '\n';
        first = false;
        help = nl == std::string_view::npos ? std::string_view() : help.substr(nl + 1);
    }
}

std::string key_help_text(std::size_t column) {
    std::string text;
    for (const KeyGroup& group : key_groups(KeyPlace::kWindow)) {
        // A blank line goes between groups, but not before the first.
        if (!text.empty()) text += '\n';
        text += group.heading;
        text += '\n';
        for (const KeyLine& line : group.lines) {
            append_help_entry(text, line.keys, line.effect, column);
        }
    }
    return text;
}

std::span<const PadHelp> gamepad_table() {
    return kPad;
}

// Searches the lines of the help table, so changing a line there changes what the button does. An
// action carries either codes for the show or a player command. The codes may be several: pressing
// the left stick gives "85", which stops the first and the second axis at once.
PadAction pad_action(PadInput input) {
    for (const PadHelp& line : kPad) {
        // `count` is the number of filled slots. It must match the initializer: the slots after it
        // hold default values, which must not be taken for a real input.
        for (uint8_t i = 0; i < line.count; ++i) {
            // The first match wins, so an input listed twice would act only as its earlier line
            // says.
            if (line.actions[i].input == input) return line.actions[i];
        }
    }
    // An input that no line lists comes back with the other members at their defaults.
    return PadAction{input};
}

// Names the keyboard keys that do the same, as in "pause and resume (Pause)".
std::string pad_effect(const PadHelp& line) {
    return std::string(line.effect) + " (" + std::string(line.as_keys) + ")";
}

std::string gamepad_help_text(std::size_t column) {
    std::string text(kGamepadHeading);
    text += '\n';
    for (const PadHelp& line : kPad) {
        // Uses the keyboard help's layout, so both lists line up when given the same column.
        append_help_entry(text, line.controls, plain_text(pad_effect(line)), column);
    }
    return text;
}

// Written by hand rather than made from the tables, so a key that changes there has to be changed
// here too. The doubled backslash prints as one.
std::string_view start_line() {
    return "ESC ends the show; 1-9 * / + - steer the ball object; Pause and F5-F9 pause, "
           "step and seek; PageUp and PageDown chapters; [ ] \\ speed; F1 for help";
}

}  // namespace korva
