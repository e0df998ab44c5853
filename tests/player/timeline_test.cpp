// The player's timeline: seeks land on the frames of an uninterrupted run,
// the sound stays exact, live keys make branches, and snapshots stay few.
#include "player/timeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/heap.h"
#include "support/straight_run.h"

namespace korva {
namespace {

using testing::checksum_of;
using testing::straight_run;

// Spin and ball keys once the ball object is there, and more keys at once
// than the buffer holds, so bytes still wait for room at the snapshot of
// frame 1792.
const std::vector<TypedText> kScripted = {
    {1700, "9*"}, {1790, std::string(20, '4')}, {1795, "/"}, {1900, "6"}};

TimelineSettings settings(std::vector<TypedText> scripted, uint64_t interval = 64,
                          std::size_t max_snapshots = 1000) {
    TimelineSettings s;
    s.scripted = std::move(scripted);
    s.snapshot_interval = interval;
    s.max_snapshots = max_snapshots;
    return s;
}

void play_to(Timeline& t, uint64_t frame) {
    while (timeline_frame(t) < frame) {
        ASSERT_EQ(play_frame(t).kind, StepKind::kFrame);
    }
}

TEST(Timeline, SeeksLandOnTheFramesOfAStraightRun) {
    const auto ref = straight_run(kScripted, 2700);
    Timeline t = make_timeline(settings(kScripted));
    play_to(t, 2000);
    const auto waiting = std::find_if(t.snapshots.begin(), t.snapshots.end(),
                                      [](const Snapshot& s) { return s.frame == 1792; });
    ASSERT_NE(waiting, t.snapshots.end());
    EXPECT_TRUE(keys_waiting(waiting->feed)) << "no scripted bytes wait at the snapshot";
    // Back, forward, onto snapshots and next to them, into frames not yet
    // played, to the first frame, and where the scripted bytes still wait.
    for (const uint64_t target : {1000u, 1792u, 1793u, 1791u, 64u, 63u, 65u, 1u, 2000u, 1999u,
                                  2600u, 1795u, 1900u, 1901u}) {
        ASSERT_EQ(seek_to(t, target), target);
        EXPECT_EQ(timeline_frame(t), target);
        EXPECT_EQ(checksum_of(*t.show), ref.checksums[target]) << "landing on " << target;
        EXPECT_EQ(t.sample_count, 0u);
        // Playing on from the landing goes on as the straight run does.
        for (uint64_t i = 1; i <= 3; ++i) {
            ASSERT_EQ(play_frame(t).kind, StepKind::kFrame);
            EXPECT_EQ(checksum_of(*t.show), ref.checksums[target + i]) << target << " + " << i;
        }
    }
    EXPECT_EQ(seek_to(t, 0), 1u);  // there is no frame before the first
    EXPECT_EQ(checksum_of(*t.show), ref.checksums[1]);
    // What entered is logged once, however often frames are replayed.
    EXPECT_EQ(key_log(t), straight_run(kScripted, 2603).entered);
    EXPECT_EQ(t.reached, 2603u);
}

TEST(Timeline, SoundAfterASeekIsTheSoundOfAStraightRun) {
    // The welcome line's chirps: frames 1 to 200 hold the typing.
    const auto ref = straight_run({}, 400, true);
    Timeline t = make_timeline(settings({}, 16));
    play_to(t, 300);
    for (const uint64_t target : {40u, 47u, 100u, 2u}) {
        seek_to(t, target);
        for (uint64_t n = target + 1; n <= target + 40; ++n) {
            ASSERT_EQ(play_frame(t).kind, StepKind::kFrame);
            const std::vector<int16_t> got(t.samples.begin(),
                                           t.samples.begin() + static_cast<long>(t.sample_count));
            ASSERT_EQ(got, ref.samples[n]) << "frame " << n << " after a seek to " << target;
        }
    }
    bool chirps = false;
    for (uint64_t n = 41; n <= 140; ++n) {
        for (const int16_t v : ref.samples[n]) chirps = chirps || v != 0;
    }
    EXPECT_TRUE(chirps) << "the frames compared hold no sound";
}

TEST(Timeline, AKeyTypedAfterSeekingBackStartsABranch) {
    const std::vector<TypedText> scripted = {{1750, "9"}, {1880, "*"}};
    Timeline t = make_timeline(settings(scripted));
    play_to(t, 1800);
    ASSERT_TRUE(type_live(t, "4"));  // at the furthest frame: no branch
    play_to(t, 1850);
    ASSERT_TRUE(type_live(t, "6"));
    play_to(t, 1950);
    EXPECT_EQ(key_log(t), (KeyLog{{1750, "9"}, {1800, "4"}, {1850, "6"}, {1880, "*"}}));

    // Replaying without typing keeps the take.
    seek_to(t, 1810);
    EXPECT_EQ(t.reached, 1950u);
    EXPECT_EQ(key_log(t).size(), 4u);
    // A key at 1810 cuts everything after it: the live key of 1850, the
    // scripted one of 1880 and the snapshots past 1810.
    ASSERT_TRUE(type_live(t, "7"));
    EXPECT_EQ(key_log(t), (KeyLog{{1750, "9"}, {1800, "4"}, {1810, "7"}}));
    EXPECT_EQ(t.reached, 1810u);
    for (const Snapshot& s : t.snapshots) EXPECT_LE(s.frame, 1810u);
    play_to(t, 2000);
    EXPECT_EQ(key_log(t), (KeyLog{{1750, "9"}, {1800, "4"}, {1810, "7"}}));

    // Every frame of the new branch, seeking back and forth over it, is the
    // frame of a straight run of the branch's keys.
    const auto ref = straight_run(key_log(t), 2000);
    for (const uint64_t target : {1700u, 1809u, 1810u, 1811u, 1850u, 1900u, 2000u, 1790u}) {
        seek_to(t, target);
        EXPECT_EQ(checksum_of(*t.show), ref.checksums[target]) << "landing on " << target;
    }
    // The two branches differ from 1811 on.
    const auto old = straight_run({{1750, "9"}, {1800, "4"}, {1850, "6"}, {1880, "*"}}, 2000);
    EXPECT_EQ(old.checksums[1810], ref.checksums[1810]);
    EXPECT_NE(old.checksums[1812], ref.checksums[1812]);
}

TEST(Timeline, ANewTakeStartsAtFrameOneWithNoKeys) {
    Timeline t = make_timeline(settings({{5, "x"}, {1750, "9"}}));
    play_to(t, 1800);
    type_live(t, "*");
    EXPECT_EQ(new_take(t), 1u);
    EXPECT_TRUE(key_log(t).empty());
    EXPECT_TRUE(t.feed.script.empty());
    ASSERT_EQ(t.snapshots.size(), 1u);  // the show before frame 1
    const auto ref = straight_run({}, 1900);
    EXPECT_EQ(checksum_of(*t.show), ref.checksums[1]);
    play_to(t, 1900);
    EXPECT_EQ(checksum_of(*t.show), ref.checksums[1900]);
    EXPECT_TRUE(key_log(t).empty());
}

TEST(Timeline, SnapshotsThinOutAndSeeksStayExact) {
    Timeline t = make_timeline(settings(kScripted, 4, 8));
    play_to(t, 1820);
    // Never more than the limit (plus the one that triggers the thinning).
    EXPECT_LE(t.snapshots.size(), 9u);
    EXPECT_GE(t.interval, 1820u / 9);
    EXPECT_EQ(t.snapshots.front().frame, 0u);
    for (const Snapshot& s : t.snapshots) EXPECT_EQ(s.frame % t.interval, 0u);
    const auto ref = straight_run(kScripted, 1820);
    for (const uint64_t target : {1795u, 1u, 1024u, 1023u, 1792u, 1820u, 513u}) {
        seek_to(t, target);
        EXPECT_EQ(checksum_of(*t.show), ref.checksums[target]) << "landing on " << target;
    }
}

TEST(Timeline, SeeksStopAtTheLastFrameBeforeTheShowEnds) {
    // ESC enters when frame 300 begins; the pass it releases ends the show.
    Timeline t = make_timeline(settings({{300, "\x1b"}}));
    const auto ref = straight_run({{300, "\x1b"}}, 400);
    ASSERT_TRUE(ref.exited);
    ASSERT_EQ(ref.last, 300u);
    play_to(t, 100);
    EXPECT_EQ(seek_to(t, 801), 300u);
    EXPECT_EQ(checksum_of(*t.show), ref.checksums[300]);
    EXPECT_FALSE(t.exited);
    EXPECT_EQ(seek_to(t, 1000), 300u);  // known now: no second run into the exit
    EXPECT_EQ(seek_to(t, 250), 250u);
    EXPECT_EQ(checksum_of(*t.show), ref.checksums[250]);
    seek_to(t, 300);
    const Step end = play_frame(t);
    ASSERT_EQ(end.kind, StepKind::kExit);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.console, "Have Fun - Korva!\n\r");
    EXPECT_FALSE(type_live(t, "9"));  // nothing enters an ended show
    // Even from the end, seeking back lands exactly.
    EXPECT_EQ(seek_to(t, 120), 120u);
    EXPECT_EQ(checksum_of(*t.show), ref.checksums[120]);
}

// Snapshots keep where the feed stands, not the bytes still waiting: a
// line of 4 MB waiting through 16 snapshots costs no more memory than a
// line of one byte.
TEST(Timeline, SnapshotsHoldNoCopyOfTheBytesWaiting) {
    auto held = [](std::string line) {
        const bool waits = line.size() > 1000;
        const std::size_t before = testing::heap_bytes();
        Timeline t = make_timeline(settings({{2, std::move(line)}}, 64, 1000));
        play_to(t, 1030);
        EXPECT_GE(t.snapshots.size(), 16u);
        EXPECT_EQ(keys_pending(t.feed), waits);
        return testing::heap_bytes() - before;
    };
    const std::size_t short_line = held("a");
    const std::size_t long_line = held(std::string(4 << 20, 'a'));
    EXPECT_LT(long_line, short_line + (std::size_t{6} << 20))
        << "with the long line the timeline holds " << long_line << " bytes, else " << short_line;
}

TEST(Timeline, LiveKeysEnterWholeOrNotAtAllAndOnlyWhatEnteredIsLogged) {
    Timeline t = make_timeline(settings({}));
    EXPECT_FALSE(type_live(t, "9"));  // no frame yet to type at
    play_to(t, 10);
    // Phase A takes one key a pass; 15 fit now.
    for (int i = 0; i < 14; ++i) ASSERT_TRUE(type_live(t, "a"));
    EXPECT_FALSE(type_live(t, std::string("\0\x48", 2)));  // two codes, one place left
    EXPECT_TRUE(type_live(t, "b"));
    EXPECT_FALSE(type_live(t, "c"));
    EXPECT_EQ(key_log(t), (KeyLog{{10, std::string(14, 'a') + "b"}}));
    play_to(t, 12);  // the show has taken two keys since
    EXPECT_TRUE(type_live(t, std::string("\0\x48", 2)));
    EXPECT_EQ(key_log(t).back(), (TypedText{12, std::string("\0\x48", 2)}));
    const auto ref = straight_run(key_log(t), 40);
    play_to(t, 40);
    EXPECT_EQ(checksum_of(*t.show), ref.checksums[40]);
}

}  // namespace
}  // namespace korva
