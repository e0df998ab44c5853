// The page's player commands, by the names its buttons carry: every frame
// landed on is that of a straight run with the same keys, the sound goes on
// exactly after a seek, keys typed after going back make a new branch, a
// new take forgets every key, and a show that ended can be gone back into.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/app/core.h"
#include "frontends/web/player.h"
#include "page_fixture.h"

namespace korva {
namespace {

using testing::checksum_of;
using testing::entered;
using testing::keys_of;
using testing::live_player;
using testing::straight_run;

void press(WebPlayer& player, uint8_t code) {
    ASSERT_TRUE(press_key(player, &code, 1));
}

void play_to(WebPlayer& player, uint64_t frame) {
    run_player_to(player, frame, UINT64_MAX);
}

uint32_t checksum_now(const WebPlayer& player) {
    return checksum_of(*player.player.timeline.show);
}

TEST(PageCommands, StepsAndSeeksLandOnTheFramesOfAStraightRunWithTheSameKeys) {
    auto player = live_player("1760:4", 1750);
    press(*player, '9');
    play_to(*player, 1800);
    press(*player, '*');
    play_to(*player, 2300);
    const KeyLog keys = {{1750, "9"}, {1760, "4"}, {1800, "*"}};
    ASSERT_EQ(entered(*player), keys);

    struct Case {
        const char* command;
        uint64_t lands;
        bool paused;  // after the command
    };
    // Steps pause first; seeks keep playing or paused as they were. Back
    // past the first frame stops at it; forward past where play had got to
    // plays on.
    const Case cases[] = {
        {"back", 1599, false},    {"step", 1600, true},    {"step", 1601, true},
        {"stepBack", 1600, true}, {"forward", 2301, true}, {"forward", 3002, true},
        {"back", 2301, true},     {"back", 1600, true},    {"back", 899, true},
        {"back", 198, true},      {"back", 1, true},       {"stepBack", 1, true},
        {"step", 2, true},        {"pause", 2, false},     {"forward", 703, false},
    };
    const auto ref = straight_run(keys, 3002);
    for (const Case& c : cases) {
        take_sound_restarted(*player);
        const uint64_t before = web_frame(*player);
        const bool was_paused = player->player.paused;
        ASSERT_TRUE(page_command(*player, c.command));
        EXPECT_EQ(web_frame(*player), c.lands) << c.command;
        EXPECT_EQ(player->player.paused, c.paused) << c.command;
        EXPECT_EQ(checksum_now(*player), ref.checksums.at(c.lands)) << c.command << " " << c.lands;
        // What was queued to be heard is stale once the frame or the pause changed.
        EXPECT_EQ(take_sound_restarted(*player), c.lands != before || c.paused != was_paused)
            << c.command << " to " << c.lands;
        EXPECT_EQ(player->sample_count, 0u);
    }
    // Going back and forth changed nothing that was typed.
    EXPECT_EQ(entered(*player), keys);
}

TEST(PageCommands, SoundGoesOnAfterASeekAsInAStraightRun) {
    const auto ref = straight_run({}, 723, true);
    auto player = live_player("", 720);
    // From 720: back to 19, a frame played; forward to 721, a frame played;
    // one back to 721.
    for (const std::pair<const char*, uint64_t> seek :
         {std::pair{"back", 19u}, std::pair{"forward", 721u}, std::pair{"stepBack", 721u}}) {
        ASSERT_TRUE(page_command(*player, seek.first));
        ASSERT_EQ(web_frame(*player), seek.second);
        if (player->player.paused) {
            ASSERT_TRUE(page_command(*player, "pause"));
        }
        // The schedule starts afresh: the next frame at once, with its sound.
        EXPECT_EQ(tick_player(*player, 0), 1);
        const std::vector<int16_t> heard(
            player->samples.begin(),
            player->samples.begin() + static_cast<std::ptrdiff_t>(player->sample_count));
        EXPECT_EQ(heard, ref.samples.at(seek.second + 1)) << "after " << seek.first;
        EXPECT_GT(heard.size(), 600u);
    }
}

TEST(PageCommands, KeysTypedAfterGoingBackStartANewBranch) {
    auto player = live_player("", 1750);
    press(*player, '9');
    play_to(*player, 2000);
    press(*player, '+');
    play_to(*player, 2460);

    ASSERT_TRUE(page_command(*player, "back"));  // to 1759
    press(*player, '/');                         // the '+' of frame 2000 is forgotten
    ASSERT_TRUE(page_command(*player, "forward"));
    const KeyLog branch = {{1750, "9"}, {1759, "/"}};
    EXPECT_EQ(entered(*player), branch);
    EXPECT_EQ(checksum_now(*player), straight_run(branch, 2460).checksums.at(2460));
    EXPECT_NE(checksum_now(*player),
              straight_run({{1750, "9"}, {2000, "+"}}, 2460).checksums.at(2460));
}

TEST(PageCommands, RestartIsANewTakeWithoutAnyKeys) {
    // The address's keys go too, as --keys and --type do in the window.
    auto player = live_player("1900:++\n1790:7", 1750);
    press(*player, '9');
    play_to(*player, 2000);
    ASSERT_TRUE(page_command(*player, "restart"));
    EXPECT_EQ(web_frame(*player), 1u);
    EXPECT_TRUE(entered(*player).empty());
    const auto plain = straight_run({}, 2000);
    EXPECT_EQ(checksum_now(*player), plain.checksums.at(1));
    ASSERT_TRUE(page_command(*player, "forward"));
    ASSERT_TRUE(page_command(*player, "forward"));
    play_to(*player, 2000);
    EXPECT_EQ(checksum_now(*player), plain.checksums.at(2000));
    EXPECT_TRUE(entered(*player).empty());
}

TEST(PageCommands, AShowThatEndedCanBeGoneBackInto) {
    auto player = live_player("", 900);
    press(*player, 0x1b);
    EXPECT_EQ(tick_player(*player, 0), 1);
    ASSERT_TRUE(web_exited(*player));
    ASSERT_EQ(player->console, "Have Fun - Korva!\n\r");
    const auto ref = straight_run({{900, "\x1b"}}, 900);

    ASSERT_TRUE(page_command(*player, "back"));
    EXPECT_FALSE(web_exited(*player));
    EXPECT_EQ(web_frame(*player), 199u);
    EXPECT_EQ(checksum_now(*player), ref.checksums.at(199));
    // Forward stops at the last frame before the end, which is known now.
    ASSERT_TRUE(page_command(*player, "forward"));
    EXPECT_EQ(web_frame(*player), 900u);
    EXPECT_FALSE(web_exited(*player));
    EXPECT_EQ(checksum_now(*player), ref.checksums.at(900));
    // Playing on, the logged ESC ends it again.
    EXPECT_EQ(tick_player(*player, 0), 1);
    EXPECT_TRUE(web_exited(*player));
    EXPECT_EQ(player->console, "Have Fun - Korva!\n\r");
    // A step from the end goes back onto the last frame.
    ASSERT_TRUE(page_command(*player, "step"));
    EXPECT_FALSE(web_exited(*player));
    EXPECT_EQ(web_frame(*player), 900u);
}

TEST(PageCommands, SnapshotsStayWithinThePagesCapAndSeeksStayExact) {
    // Just past the first thinning: one snapshot more than the cap at the
    // first interval. The way there is a straight run (no keys, no seeks),
    // so its frames are the reference for the landings.
    const uint64_t last = (kPageMaxSnapshots + 1) * TimelineSettings{}.snapshot_interval + 10;
    const uint64_t lands[] = {1, 1 + kSeekFrames, last - 1 - kSeekFrames, last - kSeekFrames,
                              last - 1};
    std::map<uint64_t, uint32_t> straight;
    auto player = live_player("", 0);
    for (const uint64_t frame : lands) {
        run_player_to(*player, frame, UINT64_MAX);
        straight[frame] = checksum_now(*player);
    }
    run_player_to(*player, last, UINT64_MAX);
    const Timeline& t = player->player.timeline;
    EXPECT_LE(t.snapshots.size(), kPageMaxSnapshots);
    EXPECT_GT(t.interval, t.settings.snapshot_interval);  // thinned
    // Back across the thinned snapshots, and a new take.
    for (const char* command : {"back", "stepBack", "forward", "restart", "forward"}) {
        ASSERT_TRUE(page_command(*player, command));
        const uint64_t frame = web_frame(*player);
        ASSERT_EQ(straight.count(frame), 1u) << command << " landed on " << frame;
        EXPECT_EQ(checksum_now(*player), straight[frame]) << command << " to " << frame;
    }
}

}  // namespace
}  // namespace korva
