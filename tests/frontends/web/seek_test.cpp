/*
 * Plays the show live in a web player, seeks to and fro, and checks that the picture at a landing
 * has the checksum of a straight run given the same keys. The player logs the keys of its run in
 * run->entered; reference() turns that log back into scripted keys and plays the show from its
 * start, without a seek. Because it reads the log when called, it has to come after the last key
 * of the branch being checked. The sound, the return from an ended show and the spacing of
 * snapshots are checked too.
 */
#include "frontends/web/seek.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/core.h"
#include "frontends/web/player.h"
#include "frontends/web/straight_run.h"

namespace korva {
namespace {

using testing::keys_of;
using testing::run_straight;

void live_to(WebPlayer& player, uint64_t frame) {
    run_player_to(player, frame, UINT64_MAX);
}

// The key is entered at the frame the player stands on. A failed ASSERT leaves only this helper,
// so the calling test goes on, marked as failed.
void press(WebPlayer& player, uint8_t code) {
    ASSERT_TRUE(press_key(player, &code, 1));
}

// The checksum lines of a straight run with the keys the player's run
// entered, at the given frames.
std::map<uint64_t, std::string> reference(const WebPlayer& player, uint64_t last,
                                          const std::set<uint64_t>& frames) {
    // Scripted keys join the log once their frame is reached, so the log alone is enough to repeat
    // the run.
    const auto straight =
        run_straight(keys_of(format_key_lines(player.run->entered)), last, frames);
    std::map<uint64_t, std::string> lines;
    auto it = frames.begin();
    // Lines come in rising frame order, as the set iterates, so the nth line belongs to the nth
    // frame. A frame after `last` or after the exit gets no entry, and at() then throws in the
    // test.
    for (const std::string& line : straight.lines) lines[*it++] = line;
    return lines;
}

TEST(Seek, EveryLandingFrameIsThatOfAStraightRunWithTheSameKeys) {
    PageSettings settings;
    settings.typed = keys_of("1760:4");
    auto player = make_player(settings, true);
    live_to(*player, 1750);
    press(*player, '9');
    live_to(*player, 1800);
    press(*player, '*');
    live_to(*player, 2000);
    press(*player, '+');
    live_to(*player, 2300);
    // The scripted '4' of frame 1760 stands between the typed keys: the log is in frame order,
    // whatever the source of a key.
    ASSERT_EQ(format_key_lines(player->run->entered), "1750:9\n1760:4\n1800:*\n2000:+\n");

    // Back and forth across snapshots, onto them, next to the keys, and
    // forward past where the live run had got to.
    const std::vector<uint64_t> targets = {1,    2299, 699,  700,  701,  1400, 1749, 1750,
                                           1751, 2000, 1999, 2300, 3001, 2100, 1399, 2};
    const std::set<uint64_t> frames(targets.begin(), targets.end());
    // 3001 is the highest target, so one straight run covers them all.
    const auto expected = reference(*player, 3001, frames);
    for (const uint64_t target : targets) {
        seek_player(*player, target);
        ASSERT_EQ(player->frame, target);
        EXPECT_EQ(checksum_line(*player), expected.at(target)) << "seek to " << target;
    }
    // Seeking changed nothing that was typed.
    seek_player(*player, 2300);
    EXPECT_EQ(format_key_lines(player->run->entered), "1750:9\n1760:4\n1800:*\n2000:+\n");
}

TEST(Seek, SoundGoesOnAfterASeekAsInAStraightRun) {
    // The farthest seek lands on 700 and the tick after it plays frame 701, so 702 frames hold all
    // the sound compared.
    const auto straight = run_straight({}, 702, {}, true);
    auto player = make_player(PageSettings{}, true);
    live_to(*player, 720);
    for (const uint64_t target : {90u, 700u, 1u}) {
        seek_player(*player, target);
        take_sound_restarted(*player);
        tick_player(*player, 0);  // the schedule starts afresh: the next frame at once
        ASSERT_EQ(player->frame, target + 1);
        // Frame target + 1 starts where target whole retrace periods end: after a seek to 90, the
        // samples completed in 90 periods are skipped.
        const auto begin =
            straight.samples.begin() +
            static_cast<std::ptrdiff_t>(samples_completed_by(target * kRetracePeriodNs));
        const std::vector<int16_t> expected(
            begin, begin + static_cast<std::ptrdiff_t>(player->sample_count));
        const std::vector<int16_t> heard(
            player->samples.begin(),
            player->samples.begin() + static_cast<std::ptrdiff_t>(player->sample_count));
        // Two empty stretches would compare equal, so a real amount of sound is asked for first.
        EXPECT_GT(heard.size(), 600u);
        EXPECT_EQ(heard, expected) << "after seeking to " << target;
    }
}

TEST(Seek, KeysTypedAfterGoingBackStartANewBranch) {
    auto player = make_player(PageSettings{}, true);
    live_to(*player, 1750);
    press(*player, '9');
    live_to(*player, 2000);
    press(*player, '+');
    live_to(*player, 2300);

    seek_player(*player, 1900);
    press(*player, '/');  // the '+' of frame 2000 is forgotten
    seek_player(*player, 2300);
    // Typing at 1900 drops only what was logged for later frames; the '9' of 1750 stays.
    EXPECT_EQ(format_key_lines(player->run->entered), "1750:9\n1900:/\n");
    EXPECT_EQ(checksum_line(*player), reference(*player, 2300, {2300}).at(2300));

    // A key typed at the very frame of earlier ones goes after them.
    seek_player(*player, 1750);
    press(*player, '7');
    seek_player(*player, 2300);
    // The '/' of 1900 is later than 1750 and goes, while the '9' of the same frame stays and '7'
    // follows it.
    EXPECT_EQ(format_key_lines(player->run->entered), "1750:97\n");
    EXPECT_EQ(checksum_line(*player), reference(*player, 2300, {2300}).at(2300));

    // A key typed on a frame that has a snapshot: landings after it keep it.
    seek_player(*player, 2100);
    press(*player, '3');
    seek_player(*player, 2300);
    const auto expected = reference(*player, 2300, {2200, 2300});
    EXPECT_EQ(format_key_lines(player->run->entered), "1750:97\n2100:3\n");
    seek_player(*player, 2200);
    EXPECT_EQ(checksum_line(*player), expected.at(2200));
    seek_player(*player, 2300);
    EXPECT_EQ(checksum_line(*player), expected.at(2300));
}

TEST(Seek, RestartGoesToFrameOneWithOnlyTheScriptedKeys) {
    PageSettings settings;
    settings.typed = keys_of("1900:++");
    auto player = make_player(settings, true);
    live_to(*player, 1750);
    press(*player, '9');
    live_to(*player, 2000);
    restart_player(*player);
    EXPECT_EQ(player->frame, 1u);
    // The log is empty although keys are scripted, because frame 1900 has not been reached again.
    EXPECT_TRUE(player->run->entered.empty());
    EXPECT_TRUE(player->timeline.log.empty());
    const auto expected = run_straight(settings.typed, 2000, {1, 2000});
    EXPECT_EQ(checksum_line(*player), expected.lines.at(0));
    seek_player(*player, 2000);
    EXPECT_EQ(checksum_line(*player), expected.lines.at(1));
}

TEST(Seek, AShowThatEndedCanBeSteppedBackInto) {
    auto player = make_player(PageSettings{}, true);
    live_to(*player, 900);
    press(*player, 0x1b);
    live_to(*player, 950);
    ASSERT_TRUE(player->exited);
    // A frame's checksum is taken before its keys are fed, so frame 900 still has a picture
    // although ESC is typed on it.
    const auto expected = reference(*player, 900, {800, 900});

    seek_player(*player, 800);
    EXPECT_FALSE(player->exited);
    EXPECT_EQ(checksum_line(*player), expected.at(800));
    seek_player(*player, 1000);  // the logged ESC ends it again
    EXPECT_TRUE(player->exited);
    // The show has now ended twice, yet the farewell stands there once: going back must also take
    // back the console text.
    EXPECT_EQ(player->console, "Have Fun - Korva!\n\r");
    seek_player(*player, 900);
    EXPECT_FALSE(player->exited);
    EXPECT_EQ(checksum_line(*player), expected.at(900));
}

TEST(Seek, SnapshotsStayFewAndEvenlySpacedAsTheRunGrows) {
    auto player = make_player(PageSettings{}, true);
    player->timeline.interval = 10;
    player->timeline.max_snapshots = 5;
    const uint8_t key = '5';
    std::size_t most = 0;
    for (uint64_t f = 1; f <= 400; ++f) {
        live_to(*player, f);
        if (f % 37 == 0) {
            ASSERT_TRUE(press_key(*player, &key, 1));
        }
        most = std::max(most, player->timeline.snapshots.size());
        const SeekTimeline& t = player->timeline;
        // When the interval grows, snapshots off the new grid have to go, so this is checked after
        // each frame.
        for (const SeekSnapshot& s : t.snapshots)
            ASSERT_EQ(s.frame % t.interval, 0u) << "frame " << f;
        ASSERT_EQ(t.snapshots.front().frame, 0u);
    }
    EXPECT_LE(most, 5u);
    // At an interval of 40, five snapshots would reach only frame 160 and a sixth would be due at
    // 200.
    EXPECT_GE(player->timeline.interval, 80u);  // 400 frames in at most 5 snapshots
    EXPECT_LE(snapshot_bytes(player->timeline), 5 * (sizeof(PlayerRun) + 640 * 1024 + 4096));

    // 160 is a multiple of 10, 20, 40, 80 and 160, so it and its neighbours test the edge of a
    // snapshot; 37 and 74 are frames with a typed key.
    const std::vector<uint64_t> targets = {399, 1, 160, 159, 161, 37, 74, 300};
    const auto expected = reference(*player, 400, {targets.begin(), targets.end()});
    for (const uint64_t target : targets) {
        seek_player(*player, target);
        EXPECT_EQ(checksum_line(*player), expected.at(target)) << "seek to " << target;
    }
}

}  // namespace
}  // namespace korva
