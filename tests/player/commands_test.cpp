// The player's ways through the show, as every frontend has them: chapter
// jumps, speeds, winding with F7 and F8 held, and the seek bar. Every frame
// landed on is that of a straight run with the same keys, and none of them
// changes what the take holds.
#include "player/commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/seek_bar.h"
#include "support/straight_run.h"

namespace korva {
namespace {

using testing::checksum_of;
using testing::straight_run;

// Steering once the ball object is there, and keys that wait for room.
const std::vector<TypedText> kScripted = {{1700, "9*"}, {1790, std::string(20, '4')}, {2600, "+"}};

PlayerState player_with(std::vector<TypedText> scripted = kScripted) {
    TimelineSettings s;
    s.scripted = std::move(scripted);
    s.snapshot_interval = 64;
    return make_player(std::move(s));
}

void play_to(PlayerState& p, uint64_t frame) {
    while (timeline_frame(p.timeline) < frame) {
        ASSERT_EQ(play_frame(p.timeline).kind, StepKind::kFrame);
    }
}

uint64_t frame_of(const PlayerState& p) {
    return timeline_frame(p.timeline);
}

TEST(PlayerChapters, PageDownAndPageUpLandOnChapterStartsExactly) {
    PlayerState p = player_with();
    ASSERT_GE(p.chapters.size(), 6u);
    const auto ref = straight_run(kScripted, 2800);
    play_to(p, 1);
    p.paused = true;
    const auto& c = p.chapters;
    struct Case {
        PlayerCommand command;
        uint64_t lands;
    };
    const uint64_t last = c.back().frame;
    const Case cases[] = {
        {PlayerCommand::kNextChapter, c[1].frame},      // the second chapter
        {PlayerCommand::kNextChapter, c[2].frame},      // the third
        {PlayerCommand::kPreviousChapter, c[1].frame},  // the second again
        {PlayerCommand::kPreviousChapter, c[0].frame},  // the first
        {PlayerCommand::kPreviousChapter, 1},           // nowhere before it
        {PlayerCommand::kNextChapter, c[1].frame},
        {PlayerCommand::kSeekForward, c[1].frame + kSeekFrames},
    };
    const auto check = [&](const Case& k) {
        const uint64_t before = frame_of(p);
        const PlayerUpdate u = apply_command(p, k.command);
        const uint64_t want = k.lands;
        EXPECT_EQ(frame_of(p), want) << "from " << before;
        EXPECT_EQ(u.landed, want != before);
        EXPECT_TRUE(p.paused) << "a chapter jump keeps the pause";
        EXPECT_EQ(checksum_of(*p.timeline.show), ref.checksums.at(want)) << want;
    };
    for (const Case& k : cases) check(k);
    // Well inside a chapter: back to its own start, then the one before;
    // just inside one, back to the one before.
    seek_to(p.timeline, c[3].frame + 200);
    check({PlayerCommand::kPreviousChapter, c[3].frame});
    check({PlayerCommand::kPreviousChapter, c[2].frame});
    seek_to(p.timeline, c[4].frame + 5);
    check({PlayerCommand::kPreviousChapter, c[3].frame});
    // Past the last chapter's start PageDown has nowhere to go.
    seek_to(p.timeline, last + 10);
    EXPECT_FALSE(apply_command(p, PlayerCommand::kNextChapter).landed);
    EXPECT_EQ(frame_of(p), last + 10);
    // While playing, PageUp twice in a row goes two chapters back.
    p.paused = false;
    seek_to(p.timeline, last + 100);
    apply_command(p, PlayerCommand::kPreviousChapter);
    play_to(p, last + 3);
    apply_command(p, PlayerCommand::kPreviousChapter);
    EXPECT_EQ(frame_of(p), c[c.size() - 2].frame);
    EXPECT_FALSE(p.paused);
    // The take is what the keys made, wherever the player went.
    play_to(p, 2800);
    EXPECT_EQ(key_log(p.timeline), straight_run(kScripted, 2800).entered);
}

TEST(PlayerSpeed, BracketsHalveAndDoubleWithinAnEighthAndEightTimes) {
    PlayerState p = player_with({});
    struct Case {
        PlayerCommand command;
        int8_t speed;
        const char* shown;
    };
    const Case cases[] = {
        {PlayerCommand::kFaster, 1, "2\u00d7"},      {PlayerCommand::kFaster, 2, "4\u00d7"},
        {PlayerCommand::kFaster, 3, "8\u00d7"},      {PlayerCommand::kFaster, 3, "8\u00d7"},
        {PlayerCommand::kNormalSpeed, 0, "1\u00d7"}, {PlayerCommand::kSlower, -1, "1/2\u00d7"},
        {PlayerCommand::kSlower, -2, "1/4\u00d7"},   {PlayerCommand::kSlower, -3, "1/8\u00d7"},
        {PlayerCommand::kSlower, -3, "1/8\u00d7"},   {PlayerCommand::kFaster, -2, "1/4\u00d7"},
        {PlayerCommand::kNormalSpeed, 0, "1\u00d7"}, {PlayerCommand::kNormalSpeed, 0, "1\u00d7"},
    };
    for (const Case& k : cases) {
        const int8_t before = p.speed;
        const PlayerUpdate u = apply_command(p, k.command);
        EXPECT_EQ(p.speed, k.speed);
        EXPECT_EQ(speed_text(p.speed), k.shown);
        // A new pace: the schedule starts afresh and the title says so.
        EXPECT_EQ(u.resync, before != k.speed);
        EXPECT_EQ(u.title, before != k.speed);
        EXPECT_FALSE(u.landed);
    }
}

TEST(PlayerWinding, HoldingWindsFasterTheLongerAndATapIsStillTenSeconds) {
    constexpr int64_t kSecond = 1'000'000'000;
    // Nothing within the tap's delay; at least 8 times the show's speed
    // after a second; two seconds with the tap's jump make 1,500 frames.
    EXPECT_EQ(wound_frames(0), 0u);
    EXPECT_EQ(wound_frames(kWindDelayNs), 0u);
    EXPECT_EQ(wind_speed(kWindDelayNs), 0);
    EXPECT_GE(wind_speed(kSecond), 8);
    EXPECT_GE(kSeekFrames + wound_frames(2 * kSecond), 1500u);
    uint64_t last = 0;
    for (int64_t t = 0; t <= 6 * kSecond; t += kSecond / 20) {
        const uint64_t n = wound_frames(t);
        EXPECT_GE(n, last) << t;  // never back
        // The pace at each moment is the speed then.
        const uint64_t step = wound_frames(t + kSecond / 100) - n;
        const double pace = double(step) * kRetracePeriodNs / (kSecond / 100);
        if (t > kWindDelayNs) {
            EXPECT_NEAR(pace, wind_speed(t + 1), 1.5) << t;
        }
        last = n;
    }
    EXPECT_EQ(wind_speed(100 * kSecond), 32);
    EXPECT_EQ(wound_frames(3600 * kSecond), (3600 * kSecond - 2 * kSecond) * 32 / kRetracePeriodNs +
                                                (kSecond / 2) * (4 + 8 + 16) / kRetracePeriodNs);
}

TEST(PlayerWinding, EveryFrameShownIsExactAndTheTakeStaysAsItWas) {
    constexpr int64_t kSecond = 1'000'000'000;
    PlayerState p = player_with();
    const auto ref = straight_run(kScripted, 4000);
    play_to(p, 300);
    const int64_t t0 = 77 * kSecond;
    // F8 goes down: the tap's seek, then held.
    apply_command(p, PlayerCommand::kSeekForward);
    begin_winding(p, +1, t0);
    EXPECT_TRUE(position_held(p));
    uint64_t shown = frame_of(p);
    EXPECT_EQ(shown, 300 + kSeekFrames);
    for (int64_t t = t0; t <= t0 + 2 * kSecond; t += kSecond / 60) {
        const PlayerUpdate u = wind(p, t);
        const uint64_t f = frame_of(p);
        EXPECT_EQ(f, 300 + kSeekFrames + wound_frames(t - t0));
        EXPECT_EQ(u.landed, f != shown);
        EXPECT_GE(f, shown);
        EXPECT_EQ(checksum_of(*p.timeline.show), ref.checksums.at(f)) << f;
        shown = f;
    }
    const PlayerUpdate up = end_winding(p, t0 + 2 * kSecond);
    EXPECT_TRUE(up.resync);
    EXPECT_FALSE(position_held(p));
    const uint64_t far = frame_of(p);
    EXPECT_GE(far - 300, 1500u);
    EXPECT_EQ(wind(p, t0 + 5 * kSecond).landed, false) << "no longer winding";

    // F7 as far back: the tap, then held as long; it stops at frame 1.
    const int64_t t1 = t0 + 10 * kSecond;
    apply_command(p, PlayerCommand::kSeekBack);
    begin_winding(p, -1, t1);
    for (int64_t t = t1; t <= t1 + 2 * kSecond; t += kSecond / 30) {
        wind(p, t);
        EXPECT_EQ(checksum_of(*p.timeline.show), ref.checksums.at(frame_of(p)));
    }
    end_winding(p, t1 + 2 * kSecond);
    EXPECT_LE(frame_of(p), far - 1500);
    begin_winding(p, -1, t1);
    end_winding(p, t1 + 60 * kSecond);
    EXPECT_EQ(frame_of(p), 1u);

    // A key released within the delay has done the tap alone.
    seek_to(p.timeline, 1000);
    apply_command(p, PlayerCommand::kSeekForward);
    begin_winding(p, +1, t1);
    end_winding(p, t1 + kWindDelayNs / 2);
    EXPECT_EQ(frame_of(p), 1000 + kSeekFrames);
    EXPECT_FALSE(p.paused);

    play_to(p, 4000);
    EXPECT_EQ(key_log(p.timeline), straight_run(kScripted, 4000).entered);
}

TEST(SeekBar, SpansTheTakeAndTheChaptersAndMapsPositionsToFrames) {
    PlayerState p = player_with({});
    play_to(p, 100);
    SeekBar bar = seek_bar(p);
    // Before the take gets there, the bar reaches past the last chapter.
    EXPECT_EQ(bar.end, p.chapters.back().frame + kSeekBarLead);
    EXPECT_EQ(bar.reached, 100u);
    EXPECT_EQ(bar.frame, 100u);
    EXPECT_EQ(bar.marks.size(), p.chapters.size());
    // A longer take stretches it.
    seek_to(p.timeline, 5000);
    seek_to(p.timeline, 4000);
    bar = seek_bar(p);
    EXPECT_EQ(bar.end, 5000u);
    EXPECT_EQ(bar.frame, 4000u);

    struct Case {
        uint64_t end;
        int64_t width;
    };
    for (const Case& k : {Case{5000, 1000}, Case{2326, 1280}, Case{2326, 2326}, Case{7, 300},
                          Case{1'000'000'000, 4000}, Case{2, 2}}) {
        SeekBar b;
        b.end = k.end;
        EXPECT_EQ(seek_bar_position(b, 1, k.width), 0);
        EXPECT_EQ(seek_bar_position(b, k.end, k.width), k.width - 1);
        EXPECT_EQ(seek_bar_frame(b, 0, k.width), 1u);
        EXPECT_EQ(seek_bar_frame(b, k.width - 1, k.width), k.end);
        EXPECT_EQ(seek_bar_frame(b, -50, k.width), 1u);  // off the ends: the ends
        EXPECT_EQ(seek_bar_frame(b, k.width + 50, k.width), k.end);
        uint64_t last = 0;
        for (int64_t x = 0; x < k.width; ++x) {
            const uint64_t f = seek_bar_frame(b, x, k.width);
            EXPECT_GE(f, last);
            last = f;
            // With at least a frame a unit, each position's frame is drawn there.
            if (k.end >= uint64_t(k.width)) {
                ASSERT_EQ(seek_bar_position(b, f, k.width), x) << k.end << " " << k.width;
            }
        }
    }
    SeekBar empty;
    EXPECT_EQ(seek_bar_frame(empty, 10, 100), 1u);
    EXPECT_EQ(seek_bar_position(empty, 10, 0), 0);
}

TEST(SeekBar, MarksNameTheirChaptersAndAPressNearOneLandsOnItsStart) {
    SeekBar bar;
    bar.end = 2000;
    const std::vector<Chapter> marks = {{"welcome", "", 1}, {"logo", "", 106}, {"stars", "", 865}};
    bar.marks = marks;
    const int64_t w = 1000;
    const int64_t logo = seek_bar_position(bar, 106, w);
    EXPECT_EQ(seek_bar_target(bar, logo, w), 106u);
    EXPECT_EQ(seek_bar_target(bar, logo + seek_bar_reach(w), w), 106u);
    EXPECT_NE(seek_bar_target(bar, logo + seek_bar_reach(w) + 1, w), 106u);
    EXPECT_EQ(seek_bar_mark_at(bar, logo - 1, w)->name, "logo");
    EXPECT_EQ(seek_bar_mark_at(bar, 400, w), nullptr);
    EXPECT_EQ(seek_bar_label(bar, logo + 1, w), "logo \u00b7 frame 106 \u00b7 0:01.51");
    const int64_t mid = seek_bar_position(bar, 1000, w);
    EXPECT_EQ(seek_bar_label(bar, mid, w),
              "stars \u00b7 frame " + std::to_string(seek_bar_frame(bar, mid, w)) + " \u00b7 " +
                  format_show_time(retrace_time(seek_bar_frame(bar, mid, w))));
    EXPECT_EQ(seek_bar_label(SeekBar{}, 0, w), "frame 1 \u00b7 0:00.01");
}

TEST(SeekBar, ShowsWhilePausedHeldOrThePointerMovesAndPressesSeekExactly) {
    PlayerState p = player_with();
    const auto ref = straight_run(kScripted, 3000);
    play_to(p, 2000);
    const int64_t now = 50'000'000'000;
    EXPECT_FALSE(seek_bar_shown(p, 0, now));
    EXPECT_TRUE(seek_bar_shown(p, now - 1, now));
    EXPECT_TRUE(seek_bar_shown(p, now - kSeekBarLingerNs + 1, now));
    EXPECT_FALSE(seek_bar_shown(p, now - kSeekBarLingerNs, now));
    p.paused = true;
    EXPECT_TRUE(seek_bar_shown(p, 0, now));
    p.paused = false;

    // Pressed, dragged back and forth, let go: each landing exact, and
    // nothing plays while it is held.
    for (const uint64_t f : {1500u, 1501u, 200u, 2999u, 1u, 1750u}) {
        const PlayerUpdate u = f == 1500 ? press_seek_bar(p, f) : drag_seek_bar(p, f);
        EXPECT_TRUE(position_held(p));
        EXPECT_TRUE(u.landed);
        EXPECT_EQ(frame_of(p), f);
        EXPECT_EQ(checksum_of(*p.timeline.show), ref.checksums.at(f)) << f;
        EXPECT_TRUE(seek_bar_shown(p, 0, now));
    }
    EXPECT_FALSE(drag_seek_bar(p, 1750).landed);
    EXPECT_TRUE(release_seek_bar(p).resync);
    EXPECT_FALSE(position_held(p));
    EXPECT_FALSE(drag_seek_bar(p, 100).landed) << "a drag after the release seeks nothing";
    EXPECT_EQ(frame_of(p), 1750u);
    EXPECT_FALSE(p.paused);
    play_to(p, 3000);
    EXPECT_EQ(key_log(p.timeline), straight_run(kScripted, 3000).entered);

    // The band lies over the picture's bottom, the track inside it.
    const PictureRect picture{40, 0, 1280, 960};
    const SeekBarGeometry g = seek_bar_geometry(picture);
    EXPECT_EQ(g.band.y + g.band.h, picture.y + picture.h);
    EXPECT_EQ(g.band.x, picture.x);
    EXPECT_EQ(g.band.w, picture.w);
    EXPECT_GT(g.track.x, g.band.x);
    EXPECT_LT(g.track.x + g.track.w, g.band.x + g.band.w);
    EXPECT_GE(g.track.y, g.band.y);
    EXPECT_LE(g.track.y + g.track.h, g.band.y + g.band.h);
    EXPECT_TRUE(on_seek_bar(g, g.band.x, g.band.y));
    EXPECT_FALSE(on_seek_bar(g, g.band.x, g.band.y - 1));
    EXPECT_FALSE(on_seek_bar(g, g.band.x + g.band.w, g.band.y));
    for (const PictureRect r : {PictureRect{0, 0, 8, 6}, PictureRect{0, 0, 320, 240}}) {
        const SeekBarGeometry s = seek_bar_geometry(r);
        EXPECT_GE(s.band.y, r.y);
        EXPECT_GT(s.track.w, 0);
    }
}

}  // namespace
}  // namespace korva
