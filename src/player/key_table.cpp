#include "player/key_table.h"

namespace korva {

namespace {

constexpr KeyHelp kKeys[] = {
    {.keys = "ESC",
     .effect = "end the show",
     .owner = KeyOwner::kShow,
     .window_note = "closing the window does the same"},
    {"7 8 9", "spin about the first axis: slower, stop, faster", KeyOwner::kShow},
    {"4 5 6", "the same about the second axis", KeyOwner::kShow},
    {"1 2 3", "the same about the third axis", KeyOwner::kShow},
    {"* /", "23 or 17 balls", KeyOwner::kShow},
    {"+ -", "zoom the ball object in and out", KeyOwner::kShow},
    {"F1", "this help over the picture; F1 or ESC closes it", KeyOwner::kPlayer},
    {"Pause, F5", "pause and resume (the frame and its time are shown)", KeyOwner::kPlayer},
    {"F6 / Shift+F6", "one frame forward / back", KeyOwner::kPlayer},
    {"F7 / F8", "ten seconds (701 frames) back / forward", KeyOwner::kPlayer},
    {"F9", "a new take: frame 1, nothing typed", KeyOwner::kPlayer},
    {.keys = "F2",
     .effect = "whole-factor pixels on and off (see --integer-scale)",
     .owner = KeyOwner::kPlayer,
     .on_page = false},
    {.keys = "F3",
     .effect = "the CRT look and the sharp one by turns (see --look)",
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
     .owner = KeyOwner::kPlayer,
     .on_page = false},
    {.keys = "F12, Print Screen",
     .effect = "save a screenshot, 1280 x 960",
     .owner = KeyOwner::kPlayer,
     .on_page = false},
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

std::string_view start_line() {
    return "ESC ends the show; 1-9 * / + - steer the ball object; Pause and F5-F9 pause, "
           "step and seek; F1 for help";
}

}  // namespace korva
