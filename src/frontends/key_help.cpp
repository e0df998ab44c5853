#include "frontends/key_help.h"

namespace korva {

namespace {

constexpr KeyHelp kKeys[] = {
    {"ESC", "end the show (closing the window does the same)", KeyOwner::kShow},
    {"7 8 9", "spin about the first axis: slower, stop, faster", KeyOwner::kShow},
    {"4 5 6", "the same about the second axis", KeyOwner::kShow},
    {"1 2 3", "the same about the third axis", KeyOwner::kShow},
    {"* /", "23 or 17 balls", KeyOwner::kShow},
    {"+ -", "zoom the ball object in and out", KeyOwner::kShow},
    {"F2", "whole-factor pixels on and off (see --integer-scale)", KeyOwner::kPlayer},
    {"F11, Alt+Enter", "full screen on and off", KeyOwner::kPlayer},
};

}  // namespace

std::span<const KeyHelp> key_table() {
    return kKeys;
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

std::string_view start_line() {
    return "ESC ends the show; 1-9 * / + - steer the ball object; F11 full screen; "
           "korva-demo --help lists every key";
}

}  // namespace korva
