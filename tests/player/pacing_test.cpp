#include "player/pacing.h"

#include <gtest/gtest.h>

namespace korva {
namespace {

TEST(Pacing, FramesFollowTheWallClockAndDropRatherThanSlowDown) {
    Pacer p;
    const int64_t t0 = 5'000'000'000;
    PaceStep s = pace_frame(p, 1, t0);
    EXPECT_TRUE(s.present);
    EXPECT_LE(s.wake_at, t0);

    s = pace_frame(p, 2, t0 + 1'000'000);  // early: sleep to its time
    EXPECT_EQ(s.wake_at, t0 + kFramePeriodNs);
    EXPECT_TRUE(s.present);

    // Presenting fell behind by more than a frame: skip, keep the schedule.
    s = pace_frame(p, 3, t0 + 2 * kFramePeriodNs + kFramePeriodNs + 1);
    EXPECT_FALSE(s.present);
    EXPECT_FALSE(s.restarted);
    s = pace_frame(p, 4, t0 + 3 * kFramePeriodNs + 1'000'000);
    EXPECT_TRUE(s.present);
    EXPECT_EQ(s.wake_at, t0 + 3 * kFramePeriodNs);

    // A stall: start afresh from now, at normal speed.
    const int64_t late = t0 + 4 * kFramePeriodNs + kStallNs + 1;
    s = pace_frame(p, 5, late);
    EXPECT_TRUE(s.restarted);
    EXPECT_TRUE(s.present);
    s = pace_frame(p, 6, late + 1000);
    EXPECT_EQ(s.wake_at, late + kFramePeriodNs);
    EXPECT_FALSE(s.restarted);

    // 70.086 frames per second.
    EXPECT_NEAR(1e9 / kFramePeriodNs, 70.086, 0.001);
}

TEST(Pacing, ASpeedHalvesOrDoublesThePeriodAndStartsTheScheduleAfresh) {
    const int64_t t0 = 9'000'000'000;
    struct Case {
        int8_t speed;
        int64_t period;  // ns from frame to frame
    };
    for (const Case c :
         {Case{0, kFramePeriodNs}, Case{1, kFramePeriodNs / 2}, Case{3, kFramePeriodNs / 8},
          Case{-1, kFramePeriodNs * 2}, Case{-3, kFramePeriodNs * 8}}) {
        SCOPED_TRACE(int(c.speed));
        EXPECT_EQ(frame_period(c.speed), c.period);
        Pacer p;
        pace_frame(p, 100, t0, 2);
        pace_frame(p, 101, t0 + kFramePeriodNs / 4, 2);
        // The new speed: frame 102 is due at once, those after it at the
        // new period, exactly (the products are not rounded frame by frame).
        PaceStep s = pace_frame(p, 102, t0 + kFramePeriodNs + 5, c.speed);
        EXPECT_EQ(s.wake_at, t0 + kFramePeriodNs + 5);
        const int64_t base = t0 + kFramePeriodNs + 5;
        s = pace_frame(p, 103, base, c.speed);
        EXPECT_EQ(s.wake_at, base + c.period);
        EXPECT_EQ(frame_due(p, 102 + 700), c.speed >= 0
                                               ? base + 700 * kFramePeriodNs / (1 << c.speed)
                                               : base + 700 * kFramePeriodNs * (1 << -c.speed));
        // Late by more than a frame at this speed: not shown.
        s = pace_frame(p, 110, frame_due(p, 110) + c.period + 1, c.speed);
        EXPECT_FALSE(s.present);
        EXPECT_FALSE(s.restarted);
        s = pace_frame(p, 111, frame_due(p, 111) + c.period - 1, c.speed);
        EXPECT_TRUE(s.present);
    }
}

}  // namespace
}  // namespace korva
