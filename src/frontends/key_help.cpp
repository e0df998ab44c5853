/*
 * Holds the one table of keys and turns it into help text. key_table hands the table out as it is,
 * while key_help_text walks it once per owner and lets append_help_entry lay out each entry in two
 * columns. The layout helper knows nothing of keys, so it serves for other head-and-text lists
 * too.
 */
#include "frontends/key_help.h"

namespace korva {

namespace {

// Entries appear in the help in this order within their owner's group. The panel texts spell out
// signs such as star, slash, plus and minus, because the panel's font lacks them. An entry with
// one panel line leaves the second empty.
constexpr KeyHelp kKeys[] = {
    {"ESC",
     "end the show (closing the window does the same)",
     KeyOwner::kShow,
     {{"ESC", "END THE SHOW"}}},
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
    {"Pause, F5",
     "pause and resume (the title shows the frame)",
     KeyOwner::kPlayer,
     {{"PAUSE, F5", "PAUSE AND RESUME"}}},
    {"F6 / Shift+F6",
     "one frame forward / back",
     KeyOwner::kPlayer,
     {{"F6", "ONE FRAME FORWARD"}, {"SHIFT F6", "ONE FRAME BACK"}}},
    {"F7 / F8",
     "ten seconds (701 frames) back / forward",
     KeyOwner::kPlayer,
     {{"F7", "TEN SECONDS BACK"}, {"F8", "TEN SECONDS FORWARD"}}},
    {"F9",
     "a new take: frame 1, nothing typed",
     KeyOwner::kPlayer,
     {{"F9", "NEW TAKE FROM FRAME 1"}}},
    {"F2",
     "whole-factor pixels on and off (see --integer-scale)",
     KeyOwner::kPlayer,
     {{"F2", "WHOLE PIXELS ON AND OFF"}}},
    {"F11, Alt+Enter",
     "full screen on and off",
     KeyOwner::kPlayer,
     {{"F11", "FULL SCREEN, ALSO ALT ENTER"}}},
    {"F10",
     "start and stop a video of what plays (the title shows REC)",
     KeyOwner::kPlayer,
     {{"F10", "START AND STOP A VIDEO"}}},
    {"F12, Print Screen",
     "save a screenshot, 1280 x 960",
     KeyOwner::kPlayer,
     {{"F12", "SCREENSHOT, ALSO PRINT SCREEN"}}},
};
}  // namespace

std::span<const KeyHelp> key_table() {
    // The table is static, so the span stays valid for the whole run.
    return kKeys;
}

void append_help_entry(std::string& text, std::string_view head, std::string_view help,
                       std::size_t column) {
    std::string lead = "  ";
    lead += head;
    bool first = true;
    // The test of `first` gives an entry with empty help its head line all the same. A newline at
    // the very end of the help adds no blank line, since nothing is left after it.
    while (!help.empty() || first) {
        const auto nl = help.find('\n');
        const std::string_view line = help.substr(0, nl);
        if (!first) lead.clear();
        // One space must remain between head and help. At column 10, "  7 8 9" takes 7 characters
        // and is padded to 10, while "  F12, Print Screen" takes 19 and goes on a line of its own,
        // with the help starting below it.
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
    for (const KeyOwner owner : {KeyOwner::kShow, KeyOwner::kPlayer}) {
        text += owner == KeyOwner::kShow
                    ? "Keys of the show (digits and signs of either keyboard; the ball object\n"
                      "answers once it has appeared, about 23 seconds in):\n"
                    : "\nKeys of the player (the show never sees them):\n";
        for (const KeyHelp& key : kKeys) {
            if (key.owner == owner) append_help_entry(text, key.keys, key.effect, column);
        }
    }
    return text;
}

// Written out by hand rather than built from the table, so a change of keys there has to be
// repeated here.
std::string_view start_line() {
    return "ESC ends the show; 1-9 * / + - steer the ball object; Pause and F5-F9 pause, "
           "step and seek; F1 for help";
}

}  // namespace korva
