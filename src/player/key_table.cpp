#include "player/key_table.h"

namespace korva {

namespace {

constexpr KeyHelp kKeys[] = {
    {.keys = "ESC",
     .effect = "end the show",
     .owner = KeyOwner::kShow,
     .panel = {{"ESC", "END THE SHOW"}},
     .window_note = "closing the window does the same"},
    {"7 8 9",
     "spin about the first axis: slower, stop, faster",
     KeyOwner::kShow,
     {{"7  8  9", "SPIN 1 SLOWER, STOP, FASTER"}}},
    {"4 5 6",
     "the same about the second axis",
     KeyOwner::kShow,
     {{"4  5  6", "SPIN 2 SLOWER, STOP, FASTER"}}},
    {"1 2 3",
     "the same about the third axis",
     KeyOwner::kShow,
     {{"1  2  3", "SPIN 3 SLOWER, STOP, FASTER"}}},
    {"* /", "23 or 17 balls", KeyOwner::kShow, {{"STAR, SLASH", "23 OR 17 BALLS"}}},
    {"+ -",
     "zoom the ball object in and out",
     KeyOwner::kShow,
     {{"PLUS, MINUS", "ZOOM IN AND OUT"}}},
    {"F1",
     "this help over the picture; F1 or ESC closes it",
     KeyOwner::kPlayer,
     {{"F1", "HELP, F1 OR ESC CLOSES IT"}}},
    {.keys = "Pause, F5",
     .effect = "pause and resume",
     .owner = KeyOwner::kPlayer,
     .panel = {{"PAUSE, F5", "PAUSE AND RESUME"}},
     .window_note = "the title shows the frame",
     .page_note = "the frame and its time are shown"},
    {"F6 / Shift+F6",
     "one frame forward / back",
     KeyOwner::kPlayer,
     {{"F6, SHIFT F6", "ONE FRAME FORWARD, BACK"}}},
    {"F7 / F8",
     "ten seconds (701 frames) back / forward",
     KeyOwner::kPlayer,
     {{"F7, F8", "TEN SECONDS BACK, FORWARD"}}},
    {"F9",
     "a new take: frame 1, nothing typed",
     KeyOwner::kPlayer,
     {{"F9", "NEW TAKE FROM FRAME 1"}}},
    {.keys = "F2",
     .effect = "whole-factor pixels on and off (see --integer-scale)",
     .owner = KeyOwner::kPlayer,
     .panel = {{"F2", "WHOLE PIXELS ON AND OFF"}},
     .on_page = false},
    // A page cannot keep F11 from the browser, which takes it for its own
    // full screen.
    {.keys = "F11, Alt+Enter",
     .effect = "full screen on and off",
     .owner = KeyOwner::kPlayer,
     .panel = {{"F11", "FULL SCREEN, ALSO ALT ENTER"}},
     .page_keys = "Alt+Enter"},
    // Videos and screenshots are the window's: the page has neither.
    {.keys = "F10",
     .effect = "start and stop a video of what plays (the title shows REC)",
     .owner = KeyOwner::kPlayer,
     .panel = {{"F10", "START AND STOP A VIDEO"}},
     .on_page = false},
    {.keys = "F12, Print Screen",
     .effect = "save a screenshot, 1280 x 960, into the Pictures folder",
     .owner = KeyOwner::kPlayer,
     .panel = {{"F12", "SCREENSHOT, ALSO PRINT SCREEN"}},
     .on_page = false},
    {.keys = "Shift+F12",
     .effect = "save the show's own frame, 320 x 200, as --record writes it",
     .owner = KeyOwner::kPlayer,
     .panel = {{"SHIFT F12", "THE SHOW'S OWN FRAME"}},
     .on_page = false},
    {.keys = "Ctrl+S",
     .effect = "save the take so far as a key file, in the Videos folder",
     .owner = KeyOwner::kPlayer,
     .panel = {{"CTRL S", "SAVE THE TAKE SO FAR"}},
     .on_page = false},
    {.keys = "M",
     .effect = "sound off and on",
     .owner = KeyOwner::kPlayer,
     .panel = {{"M", "SOUND OFF AND ON"}},
     .on_page = false},
    {.keys = "Ctrl+Up / Ctrl+Down",
     .effect = "louder / quieter, in steps of 10 (see --volume)",
     .owner = KeyOwner::kPlayer,
     .panel = {{"CTRL UP DOWN", "LOUDER, QUIETER"}},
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

std::span<const KeyHelp> key_table() {
    return kKeys;
}

std::optional<KeyLine> key_line(const KeyHelp& key, KeyPlace place) {
    const bool page = place == KeyPlace::kPage;
    if (page && !key.on_page) return std::nullopt;
    KeyLine line{page && !key.page_keys.empty() ? key.page_keys : key.keys,
                 std::string(key.effect)};
    const std::string_view note = page ? key.page_note : key.window_note;
    if (!note.empty()) {
        line.effect += " (";
        line.effect += note;
        line.effect += ')';
    }
    return line;
}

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
            if (auto line = key_line(key, place)) group.lines.push_back(std::move(*line));
        }
    }
    return groups;
}

void append_help_entry(std::string& text, std::string_view head, std::string_view help,
                       std::size_t column) {
    std::string lead = "  ";
    lead += head;
    bool first = true;
    while (!help.empty() || first) {
        const auto nl = help.find('\n');
        const std::string_view line = help.substr(0, nl);
        if (!first) lead.clear();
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

PadAction pad_action(PadInput input) {
    for (const PadHelp& line : kPad) {
        for (uint8_t i = 0; i < line.count; ++i) {
            if (line.actions[i].input == input) return line.actions[i];
        }
    }
    return PadAction{input};
}

std::string gamepad_help_text(std::size_t column) {
    std::string text = "A gamepad's controls (as the keys named in brackets):\n";
    for (const PadHelp& line : kPad) {
        std::string effect(line.effect);
        effect += " (";
        effect += line.as_keys;
        effect += ')';
        append_help_entry(text, line.controls, effect, column);
    }
    return text;
}

std::string_view start_line() {
    return "ESC ends the show; 1-9 * / + - steer the ball object; Pause and F5-F9 pause, "
           "step and seek; F1 for help";
}

}  // namespace korva
