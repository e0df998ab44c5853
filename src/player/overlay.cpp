#include "player/overlay.h"

#include "player/key_table.h"

namespace korva {

std::vector<HelpLine> help_lines() {
    std::vector<HelpLine> lines;
    for (const KeyGroup& group : key_groups(KeyPlace::kWindow)) {
        if (!lines.empty()) lines.push_back({});
        lines.push_back({group.owner == KeyOwner::kShow
                             ? "Keys of the show"
                             : "Keys of the player (the show never sees them)",
                         ""});
        for (const KeyLine& line : group.lines)
            lines.push_back({std::string(line.keys), line.effect});
    }
    // The gamepad's controls, each with the keys it acts as; the heading
    // as --help has it, without its colon.
    lines.push_back({});
    std::string_view heading = kGamepadHeading;
    if (heading.ends_with(':')) heading.remove_suffix(1);
    lines.push_back({std::string(heading), ""});
    for (const PadHelp& line : gamepad_table()) {
        lines.push_back({std::string(line.controls), plain_text(pad_effect(line))});
    }
    return lines;
}

}  // namespace korva
