// The page's side of the player: each button's name is the shared player's
// command, what a command's update asks of the page (queued sound dropped,
// the schedule started afresh) is done, the page keeps fewer snapshots, and
// it tells an end the show reaches again after going back. What the
// commands do to the show is the timeline's and is tested there.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/app/core.h"
#include "frontends/web/player.h"
#include "page_fixture.h"

namespace korva {
namespace {

using testing::checksum_of;
using testing::keys_of;
using testing::live_player;
using testing::straight_run;

using P = PlayerCommand;

uint32_t checksum_now(const WebPlayer& player) {
    return checksum_of(*player.player.timeline.show);
}

// The page and a twin player driven directly stay in step, and the page
// drops what it queued to be heard exactly when the command's update
// asks for it.
TEST(PageCommands, EachButtonIsTheSharedPlayersCommand) {
    const char* keys = "1760:4";
    auto page = live_player(keys, 1750);
    TimelineSettings settings;
    settings.scripted = keys_of(keys);
    settings.max_snapshots = kPageMaxSnapshots;
    PlayerState twin = make_player(std::move(settings));
    while (timeline_frame(twin.timeline) < 1750) play_frame(twin.timeline);

    const std::pair<const char*, PlayerCommand> buttons[] = {
        {"back", P::kSeekBack},     {"step", P::kStepForward},    {"step", P::kStepForward},
        {"stepBack", P::kStepBack}, {"forward", P::kSeekForward}, {"help", P::kHelp},
        {"help", P::kHelp},         {"pause", P::kPause},         {"forward", P::kSeekForward},
        {"restart", P::kRestart},   {"stepBack", P::kStepBack},   {"pause", P::kPause},
    };
    for (const auto& [name, command] : buttons) {
        SCOPED_TRACE(name);
        take_sound_restarted(*page);
        const PlayerUpdate u = apply_command(twin, command);
        ASSERT_TRUE(page_command(*page, name));
        EXPECT_EQ(web_frame(*page), timeline_frame(twin.timeline));
        EXPECT_EQ(checksum_now(*page), checksum_of(*twin.timeline.show));
        EXPECT_EQ(page->player.paused, twin.paused);
        EXPECT_EQ(page->player.help, twin.help);
        EXPECT_EQ(take_sound_restarted(*page), u.resync);
        EXPECT_EQ(page->sample_count, 0u);
    }
    EXPECT_EQ(web_frame(*page), 1u);  // after the new take, a step back stays on frame 1
}

// After a seek the schedule starts afresh: the next tick plays the next
// frame at once, and what the page hands the sound worklet is that frame's
// sound in a straight run.
TEST(PageCommands, TheTickAfterASeekPlaysTheNextFrameAtOnceWithItsSound) {
    const auto ref = straight_run({}, 723, true);
    auto player = live_player("", 720);
    EXPECT_EQ(tick_player(*player, 0), 1);  // the schedule starts
    EXPECT_EQ(tick_player(*player, 1'000'000), 0);
    // From 721: back to 20, a frame played; one back to 20 (paused), and
    // on again.
    for (const std::pair<const char*, uint64_t> seek :
         {std::pair{"back", 20u}, std::pair{"stepBack", 20u}}) {
        ASSERT_TRUE(page_command(*player, seek.first));
        ASSERT_EQ(web_frame(*player), seek.second);
        if (player->player.paused) {
            ASSERT_TRUE(page_command(*player, "pause"));
        }
        EXPECT_EQ(tick_player(*player, 2'000'000), 1) << "after " << seek.first;
        const std::vector<int16_t> heard(
            player->samples.begin(),
            player->samples.begin() + static_cast<std::ptrdiff_t>(player->sample_count));
        EXPECT_EQ(heard, ref.samples.at(seek.second + 1)) << "after " << seek.first;
        EXPECT_GT(heard.size(), 600u);
    }
}

TEST(PageCommands, SnapshotsStayWithinThePagesCap) {
    // Just past the first thinning: one snapshot more than the cap at the
    // first interval.
    const uint64_t last = (kPageMaxSnapshots + 1) * TimelineSettings{}.snapshot_interval + 10;
    auto player = live_player("", 0);
    run_player_to(*player, last, UINT64_MAX);
    const Timeline& t = player->player.timeline;
    EXPECT_LE(t.snapshots.size(), kPageMaxSnapshots);
    EXPECT_GT(t.interval, t.settings.snapshot_interval);  // thinned
}

TEST(PageCommands, AnEndReachedAgainAfterGoingBackIsToldAgain) {
    auto player = live_player("", 900);
    const uint8_t esc = 0x1b;
    ASSERT_TRUE(press_key(*player, &esc, 1));
    EXPECT_EQ(tick_player(*player, 0), 1);
    ASSERT_TRUE(web_exited(*player));
    ASSERT_EQ(player->console, "Have Fun - Korva!\n\r");
    player->console.clear();

    ASSERT_TRUE(page_command(*player, "back"));
    EXPECT_FALSE(web_exited(*player));
    ASSERT_TRUE(page_command(*player, "forward"));
    EXPECT_EQ(web_frame(*player), 900u);
    // Playing on, the logged ESC ends it again, and the page says so.
    EXPECT_EQ(tick_player(*player, 1'000'000'000), 1);
    EXPECT_TRUE(web_exited(*player));
    EXPECT_EQ(player->status, 0);
    EXPECT_EQ(player->console, "Have Fun - Korva!\n\r");
    EXPECT_EQ(tick_player(*player, 2'000'000'000), 0);
}

}  // namespace
}  // namespace korva
