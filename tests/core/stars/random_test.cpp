/*
 * Pins the 16-bit random sequence from its start state, the values left in the registers and the
 * effect of a non-zero r0. Star placement draws on this sequence, so a changed result would move
 * the stars.
 */
#include "core/stars/random.h"

#include <gtest/gtest.h>

namespace korva {
namespace {

TEST(RandomGenerator, FirstTenResultsFromTheStartState) {
    const uint16_t expected[10] = {16055, 15398, 38824, 20469, 37581,
                                   48216, 28161, 15502, 32979, 41495};
    RandomGenerator rng;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(random_next(rng), expected[i]) << "call " << i + 1;
        EXPECT_EQ(rng.r3, expected[i]) << "the result stays in r3";
        if (i == 0) {
            EXPECT_EQ(rng.r1, 32111);
            EXPECT_EQ(rng.r2, 142);
        }
    }
    EXPECT_EQ(rng.r0, 0);
}

// r2 becomes 2 * r2 + 142 modulo 65536, which maps 0xFF72 (-142) to itself. The distance from
// there starts at 142 and doubles on each call; as 142 is even, 15 doublings make it a multiple of
// 65536.
TEST(RandomGenerator, R2ReachesItsFixedPointOnThe15thCall) {
    RandomGenerator rng;
    uint16_t r2 = 0;
    for (int call = 1; call <= 14; ++call) {
        random_next(rng);
        r2 = static_cast<uint16_t>(2 * (r2 + 71));
        ASSERT_EQ(rng.r2, r2) << "call " << call;
        ASSERT_NE(rng.r2, 0xFF72) << "call " << call;
    }
    for (int call = 15; call <= 2000; ++call) {
        random_next(rng);
        ASSERT_EQ(rng.r2, 0xFF72) << "call " << call;
    }
}

TEST(RandomGenerator, NonZeroR0EntersTheMix) {
    // r0 is 0 in the show; a non-zero r0 shifts step 1 and is XORed into r1.
    RandomGenerator rng;
    rng.r0 = 0xFFFF;
    random_next(rng);
    // t = FFFF + 47 = 0046 carry 1; t = 0046 + 0 + 1 = 0047; u = 7D6F; u ^ FFFF = 8290.
    EXPECT_EQ(rng.r2, 0x008E);
    EXPECT_EQ(rng.r1, 0x8290);
    EXPECT_EQ(rng.r3, 0x4148);
    EXPECT_EQ(rng.r0, 0xFFFF);
}

}  // namespace
}  // namespace korva
