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

}  // namespace
}  // namespace korva
