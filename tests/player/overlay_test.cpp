// The help panel's text: every key of the key table, as the window's help
// describes it, under a heading for the show's keys and one for the player's,
// then the gamepad's controls under theirs.
#include "player/overlay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/key_table.h"

namespace korva {
namespace {

TEST(HelpPanel, ListsEveryKeyAndGamepadControlUnderItsHeading) {
    const std::vector<HelpLine> lines = help_lines();
    std::vector<HelpLine> wanted;
    for (const KeyOwner owner : {KeyOwner::kShow, KeyOwner::kPlayer}) {
        if (owner == KeyOwner::kPlayer) wanted.push_back({});
        wanted.push_back({owner == KeyOwner::kShow
                              ? "Keys of the show"
                              : "Keys of the player (the show never sees them)",
                          ""});
        for (const KeyHelp& key : key_table()) {
            if (key.owner != owner) continue;
            const auto line = key_line(key, KeyPlace::kWindow);
            ASSERT_TRUE(line.has_value());
            wanted.push_back({std::string(line->keys), line->effect});
        }
    }
    // Then the gamepad's controls, as --help lists them.
    wanted.push_back({});
    wanted.push_back({"Gamepad controls (each acts as the keys in brackets)", ""});
    for (const PadHelp& pad : gamepad_table()) {
        wanted.push_back({std::string(pad.controls), plain_text(pad_effect(pad))});
    }
    ASSERT_EQ(lines.size(), wanted.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].keys, wanted[i].keys) << i;
        EXPECT_EQ(lines[i].effect, wanted[i].effect) << i;
        EXPECT_EQ(lines[i].heading(), wanted[i].effect.empty() && !wanted[i].keys.empty()) << i;
    }
}

}  // namespace
}  // namespace korva
