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
    return lines;
}

}  // namespace korva
