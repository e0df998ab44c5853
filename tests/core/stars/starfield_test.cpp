/*
 * Checks how stars are born, move, leave and are replaced, by comparing their fields and whole
 * frames with expected copies. A row is y >> 8 and a column is x >> 7, so the low bits hold
 * fractions. star_move restores the pixel at last_offset from the background, moves the star and
 * either draws it or reports that it has left; stars_step then respawns a leaver in the same pass.
 * Spawning draws on the shared generator, so the order of calls decides where later stars appear.
 */
#include "core/stars/starfield.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace korva {
namespace {

std::vector<uint8_t> patterned_plane(unsigned seed) {
    std::vector<uint8_t> plane(65536);
    // The two seeds used, 3 and 9, make the planes differ at every offset, so a pixel restored
    // from the background can be told from an untouched one.
    for (std::size_t i = 0; i < plane.size(); ++i) {
        plane[i] = static_cast<uint8_t>(i * 5 + (i >> 8) + seed);
    }
    return plane;
}

class StarfieldTest : public ::testing::Test {
  protected:
    void SetUp() override { stars_init(field, rng); }

    // Puts star i at a given place and velocity.
    void place(int i, uint16_t y, uint16_t x, int16_t vy, int16_t vx, uint16_t brightness = 100) {
        field.y[i] = y;
        field.x[i] = x;
        field.vy[i] = vy;
        field.vx[i] = vx;
        field.brightness[i] = brightness;
    }

    RandomGenerator rng;
    Starfield field;
    std::vector<uint8_t> background = patterned_plane(3);
    std::vector<uint8_t> frame = patterned_plane(9);
    Buffers buffers{frame.data(), background.data()};
};

TEST_F(StarfieldTest, FirstFiveStarsAfterStartUp) {
    struct Star {
        int row, column, vx, vy, brightness;
    };
    const Star expected[5] = {
        {128, 189, 58, 28, 172}, {83, 175, 30, -17, 94},  {128, 165, 16, 28, 88},
        {128, 156, -16, 28, 88}, {102, 129, -62, 2, 128},
    };
    // Stars start around row 100, column 160 and head away from it. Star 0 is 28 rows below and 29
    // columns right, giving vy = 28 and vx = 2 * 29 = 58. Star 2 is only 5 columns right, so its
    // 10 is raised to 16.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(field.y[i] >> 8, expected[i].row) << "star " << i;
        EXPECT_EQ(field.y[i] & 0xFF, 0) << "star " << i;
        EXPECT_EQ(field.x[i] >> 7, expected[i].column) << "star " << i;
        EXPECT_EQ(field.x[i] & 0x7F, 0) << "star " << i;
        EXPECT_EQ(field.vx[i], expected[i].vx) << "star " << i;
        EXPECT_EQ(field.vy[i], expected[i].vy) << "star " << i;
        EXPECT_EQ(field.brightness[i], expected[i].brightness) << "star " << i;
    }
    EXPECT_EQ(field.y[0], 32768);
    EXPECT_EQ(field.x[0], 24192);
    EXPECT_EQ(field.active_stars, 1);

    // Two values per star: the generator has made exactly 100 calls.
    RandomGenerator reference;
    for (int call = 0; call < 100; ++call) random_next(reference);
    EXPECT_EQ(rng.r1, reference.r1);
    EXPECT_EQ(rng.r2, reference.r2);
    EXPECT_EQ(rng.r3, reference.r3);

    for (int i = 0; i < kMaxStars; ++i) {
        EXPECT_EQ(field.last_offset[i], 0);
        const int column = field.x[i] >> 7;
        const int row = field.y[i] >> 8;
        EXPECT_TRUE(column >= 128 && column <= 191) << "star " << i;
        EXPECT_TRUE(row >= 68 && row <= 131) << "star " << i;
        EXPECT_TRUE(field.vx[i] >= 16 || field.vx[i] <= -16) << "star " << i;
        EXPECT_EQ(field.vx[i] % 2, 0) << "star " << i;
    }
}

TEST_F(StarfieldTest, FirstMoveOfStarZero) {
    frame[0] = 0xAB;
    ASSERT_NE(background[0], 0xAB);
    std::vector<uint8_t> expected = frame;
    expected[0] = background[0];
    expected[41149] = 21;

    // The position moves by the old velocity, 24192 + 58 = 24250, and only then does vx grow to
    // 62. Brightness grows by a sixteenth, 172 + 10 = 182, and gives colour 16 + (182 >> 5) = 21.
    // The new offset is 128 * 320 + 189 = 41149.
    EXPECT_FALSE(star_move(field, buffers, 0));
    EXPECT_EQ(field.y[0], 32796);
    EXPECT_EQ(field.x[0], 24250);
    EXPECT_EQ(field.vx[0], 62);
    EXPECT_EQ(field.vy[0], 30);
    EXPECT_EQ(field.brightness[0], 182);
    EXPECT_EQ(field.last_offset[0], 41149);
    EXPECT_EQ(frame, expected);
}

TEST_F(StarfieldTest, SmallRowSpeedsNeverChange) {
    for (int vy = -8; vy <= 7; ++vy) {
        place(0, 100 << 8, 160 << 7, static_cast<int16_t>(vy), 16);
        int moves = 0;
        // The loop ends because vx starts at 16 and keeps growing, so the star reaches the right
        // side while its row hardly changes.
        while (!star_move(field, buffers, 0)) {
            ++moves;
            ASSERT_EQ(field.vy[0], vy) << "after " << moves << " moves";
        }
        EXPECT_EQ(field.vy[0], vy);
        EXPECT_GE(field.x[0], kStarRightX) << "leaves through a side, vy " << vy;
    }
    // Just outside that range the speed grows.
    struct Case {
        int16_t v, after;
    };
    // These results fit v + ((v + 8) >> 4) with an arithmetic shift: 24 gains 32 >> 4 = 2, and -9
    // gains -1 >> 4 = -1. From -8 to 7 the shift yields 0.
    for (const Case tc : {Case{8, 9}, Case{-9, -10}, Case{16, 17}, Case{-16, -17}, Case{24, 26}}) {
        place(0, 100 << 8, 160 << 7, tc.v, tc.v);
        ASSERT_FALSE(star_move(field, buffers, 0));
        EXPECT_EQ(field.vy[0], tc.after) << tc.v;
        EXPECT_EQ(field.vx[0], tc.after) << tc.v;
    }
}

TEST_F(StarfieldTest, AreaBounds) {
    // y and x are the star's position after the move.
    struct Case {
        uint16_t y, x;
        int16_t vx;
        bool leaves;
    };
    const Case cases[] = {
        {0xB1FF, 100 << 7, 0, false},  // row 177 is drawn
        {0xB200, 100 << 7, 0, true},   // row 178 leaves
        {0x0F00, 100 << 7, 0, false},  // row 15 is drawn
        {0x0EFF, 100 << 7, 0, true},   // row 14 leaves
        {0xFFFF, 100 << 7, 0, true},   // row 255, where a move above row 0 wraps to
        {100 << 8, 0x9FFF, 0, false},  // column 319 is drawn
        {100 << 8, 0xA000, 0, true},   // column 320 leaves
        {100 << 8, 0, 0, false},       // column 0 is drawn
        {100 << 8, 0xFFFF, -1, true},  // from column 0 to the left: wraps, leaves
    };
    for (const Case& tc : cases) {
        frame = patterned_plane(9);
        // Assigning the temporary can give frame new storage, so the pointer has to be taken
        // again.
        buffers.frame = frame.data();
        field.last_offset[0] = 1234;
        // Starts the star one move short of the wanted place. In the last case 0xFFFF + 1 wraps to
        // 0, so it starts in column 0 and the move carries it off to the left.
        place(0, tc.y, static_cast<uint16_t>(tc.x - tc.vx), 0, tc.vx, 40);
        std::vector<uint8_t> expected = frame;
        expected[1234] = background[1234];
        const bool left = star_move(field, buffers, 0);
        EXPECT_EQ(left, tc.leaves) << tc.y << "," << tc.x;
        if (left) {
            // Old pixel restored, nothing drawn, the rest of the star kept.
            EXPECT_EQ(frame, expected) << tc.y << "," << tc.x;
            EXPECT_EQ(field.last_offset[0], 1234);
            EXPECT_EQ(field.brightness[0], 40);
            EXPECT_EQ(field.vx[0], tc.vx);
        } else {
            const auto at = static_cast<ScreenOffset>((tc.y >> 8) * 320 + (tc.x >> 7));
            expected[at] = 16 + ((40 + 2) >> 5);
            EXPECT_EQ(frame, expected) << tc.y << "," << tc.x;
            EXPECT_EQ(field.last_offset[0], at);
        }
    }
}

TEST_F(StarfieldTest, ColourFollowsBrightness) {
    struct Case {
        uint16_t brightness;
        uint8_t colour;  // from the brightness after its growth step
    };
    // 32 grows to 34: colour 17; 1416 grows to 1504: colour 63.
    const Case cases[] = {{32, 17}, {1415, 62}, {1416, 63}, {4376, 63}, {60000, 63}};
    // The growth step decides the edge: 1415 becomes 1503, and 1503 >> 5 = 46 gives 62, while 1416
    // becomes 1504, and 47 gives 63. Larger values are held at 63.
    for (const Case& tc : cases) {
        place(0, 100 << 8, 160 << 7, 0, 0, tc.brightness);
        ASSERT_FALSE(star_move(field, buffers, 0));
        EXPECT_EQ(frame[100 * 320 + 160], tc.colour) << tc.brightness;
    }
}

TEST_F(StarfieldTest, EveryLifeIsDrawnBetween46And73TimesInsideTheArea) {
    int shortest = 1000;
    int longest = 0;
    for (int life = 0; life < 5000; ++life) {
        star_spawn(field, rng, 7);
        int drawn = 0;
        while (!star_move(field, buffers, 7)) {
            ++drawn;
            const ScreenOffset at = field.last_offset[7];
            ASSERT_GE(at / 320, 15);
            ASSERT_LE(at / 320, 177);
            ASSERT_LE(field.brightness[7], 4376);
            const uint8_t colour = frame[at];
            // 17 is the lowest colour because a star is born with brightness 2 * (16 + 0) = 32 or
            // more, which grows to at least 34 before the first drawing.
            ASSERT_TRUE(colour >= 17 && colour <= 63) << int{colour};
        }
        shortest = std::min(shortest, drawn);
        longest = std::max(longest, drawn);
    }
    EXPECT_GE(shortest, 46);
    EXPECT_LE(longest, 73);
}

TEST_F(StarfieldTest, LongRunNeverDrawsOutsideTheArea) {
    // Starting from a copy of the background means that a difference outside the area can come
    // only from a star.
    frame = background;
    buffers.frame = frame.data();
    field.active_stars = kMaxStars;
    for (int pass = 1; pass <= 20000; ++pass) {
        stars_step(field, rng, buffers);
        if (pass % 50 != 0) continue;
        // Rows 0..14 and 178..199, and the hidden bytes, stay background.
        // Offset 0 is restored on a first move, which changes nothing.
        for (int at = 0; at < 65536; ++at) {
            const int row = at / 320;
            if (row >= 15 && row <= 177) continue;
            ASSERT_EQ(frame[at], background[at]) << "offset " << at << " pass " << pass;
        }
    }
}

TEST_F(StarfieldTest, StepMovesOnlyActiveStarsAndRespawnsLeavers) {
    const Starfield before = field;
    stars_step(field, rng, buffers);
    EXPECT_NE(field.y[0], before.y[0]);
    for (int i = 1; i < kMaxStars; ++i) {
        EXPECT_EQ(field.y[i], before.y[i]) << "star " << i;
        EXPECT_EQ(field.x[i], before.x[i]) << "star " << i;
    }

    // Star 1 leaves through the bottom on its next move: it is restored and
    // born again at once, with its last offset kept and nothing drawn.
    field.active_stars = 2;
    field.last_offset[1] = 5000;
    // One move adds 0x100 to y, giving 0xB200, which is row 178 and the first row below the area.
    place(1, 0xB100, 100 << 7, 0x100, 16);
    frame[5000] = static_cast<uint8_t>(background[5000] + 1);
    // The expected outcome is played out on copies in the order stars_step must follow: star 0
    // moves, then star 1 is restored and respawned. Star 0 must stay inside the area, as its own
    // respawn would use up random values and shift those for star 1.
    RandomGenerator expected_rng = rng;
    Starfield expected = field;
    std::vector<uint8_t> expected_frame = frame;
    const Buffers expected_buffers{expected_frame.data(), background.data()};
    EXPECT_FALSE(star_move(expected, expected_buffers, 0));
    star_restore(expected, expected_buffers, 1);
    star_spawn(expected, expected_rng, 1);

    stars_step(field, rng, buffers);
    EXPECT_EQ(frame[5000], background[5000]);
    EXPECT_EQ(frame, expected_frame);
    EXPECT_EQ(field.last_offset[1], 5000);
    EXPECT_EQ(field.y[1], expected.y[1]);
    EXPECT_EQ(field.x[1], expected.x[1]);
    EXPECT_EQ(field.vx[1], expected.vx[1]);
    EXPECT_EQ(field.vy[1], expected.vy[1]);
    EXPECT_EQ(field.brightness[1], expected.brightness[1]);
    EXPECT_EQ(rng.r3, expected_rng.r3);
}

TEST(Starfield, SpawnClampsTheColumnSpeed) {
    // Every q gives vx = 2(q - 32), raised to at least 16 either way.
    Starfield field;
    for (int q = 0; q < 64; ++q) {
        // A generator whose next value has bits 7..12 equal to q: found by search.
        RandomGenerator rng;
        RandomGenerator probe;
        for (int tries = 0;; ++tries) {
            // Looks one value ahead on a copy, so when the search stops rng has not yet made that
            // value and star_spawn receives it as its first one.
            probe = rng;
            if (((random_next(probe) >> 7) & 63) == q) break;
            random_next(rng);
            ASSERT_LT(tries, 100000);
        }
        star_spawn(field, rng, 0);
        int vx = 2 * (q - 32);
        if (vx >= 0 && vx <= 16) vx = 16;
        if (vx < 0 && vx >= -16) vx = -16;
        EXPECT_EQ(field.vx[0], vx) << "q " << q;
        EXPECT_EQ(field.x[0], 16384 + 128 * q);
        const int vy = field.vy[0];
        EXPECT_EQ(field.brightness[0], 2 * (std::abs(vx) + std::abs(vy)));
    }
}

TEST(Starfield, GrowReportsFullOnCall500) {
    Starfield field;
    // A star is added on each tenth call, so call 490 brings the count to 50. Being full is
    // reported when a later tenth call finds no room, which is first call 500 and then every tenth
    // call.
    for (int call = 1; call < 500; ++call) {
        ASSERT_FALSE(stars_grow(field)) << "call " << call;
        ASSERT_EQ(field.active_stars, std::min(50, 1 + call / 10)) << "call " << call;
    }
    EXPECT_EQ(field.active_stars, 50);
    EXPECT_TRUE(stars_grow(field));
    EXPECT_EQ(field.active_stars, 50);
    EXPECT_EQ(field.star_grow_counter, 0);
    for (int call = 501; call <= 520; ++call) {
        EXPECT_EQ(stars_grow(field), call % 10 == 0) << "call " << call;
        EXPECT_EQ(field.active_stars, 50);
    }
}

TEST(Starfield, GuardOutOfRangeIndexTouchesNothing) {
    Starfield field;
    RandomGenerator rng;
    std::vector<uint8_t> frame(65536, 1);
    std::vector<uint8_t> background(65536, 2);
    const Buffers buffers{frame.data(), background.data()};
    for (const int i : {-1, 50, 1000}) {
        star_spawn(field, rng, i);
        EXPECT_FALSE(star_move(field, buffers, i));
        star_restore(field, buffers, i);
    }
    // Spawning would have advanced the generator and restoring would have copied a 2 into the
    // frame, so r3 still at 0 and a frame full of 1 show that neither happened.
    EXPECT_EQ(rng.r3, 0);
    EXPECT_EQ(frame, std::vector<uint8_t>(65536, 1));
    // More active stars than there are: stars_step still moves only 50.
    field.active_stars = 60;
    stars_step(field, rng, buffers);
}

}  // namespace
}  // namespace korva
