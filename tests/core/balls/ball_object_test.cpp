/*
 * Checks rotating, depth-sorting, drawing and erasing the balls, then advancing their angles and
 * stepping the zoom. The fixture holds one set of planes, rotation tables and ball state, and its
 * tests run rotation setup, then draw, then in some cases erase. Expected pictures are built byte
 * by byte from the model and sprite tables, independently of the drawing code. The erase tests
 * rely on the offsets and the ball count staying as the last draw left them. The angle and zoom
 * tests need no planes and work on fresh controls.
 */
#include "core/balls/ball_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace korva {
namespace {

// Planes with seeds 1 and 2 differ by one at every offset, so a byte copied from background to
// frame, or wrongly left alone, always shows. The shifted term makes bytes 256 apart differ by 2,
// which exposes a copy from the wrong page.
std::vector<uint8_t> patterned_plane(unsigned seed) {
    std::vector<uint8_t> plane(65536);
    for (std::size_t i = 0; i < plane.size(); ++i) {
        plane[i] = static_cast<uint8_t>(i * 11 + (i >> 7) + seed);
    }
    return plane;
}

// Colour 0 is transparent and leaves the frame byte as it was. Offsets wrap within the 64 KiB
// plane.
void place_reference(std::vector<uint8_t>& frame, ScreenOffset offset) {
    for (int r = 0; r < kSpriteRows; ++r) {
        for (int c = 0; c < kSpriteColumns; ++c) {
            if (ball_sprite[r][c] != 0) frame[offset_add(offset, r * 320 + c)] = ball_sprite[r][c];
        }
    }
}

class BallObjectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        compile_sprite(program, block);
        controls.ball_count = 17;
    }

    // The order matters: the setup turns the current angles and zoom into tables, and the draw
    // reads them. The tables stay valid afterwards, so a test can transform model points itself.
    void setup_and_draw() {
        ball_setup_rotation(ball, controls, tables);
        draw_balls(ball, controls, tables, program, buffers);
    }

    std::vector<uint8_t> block = std::vector<uint8_t>(kSpriteBlockBytes, 0);
    SpriteProgram program;
    BallObject ball;
    BallControls controls;
    RotationTables tables;
    std::vector<uint8_t> background = patterned_plane(1);
    std::vector<uint8_t> frame = patterned_plane(2);
    // Holds raw pointers, so both vectors must be declared before it. Assigning a new vector to
    // frame can replace its storage, which is why tests point buffers.frame at it again
    // afterwards.
    Buffers buffers{frame.data(), background.data()};
};

// The balls at angles 0 and zoom 4096: point i at row 100 + 2(a - 32),
// column 160 + 2(b - 28), depth 20480 + 256(c - 32).
ScreenOffset offset_at_rest(int point) {
    // The block's top-left lies 6 rows above and 7 columns left of the ball's position. Row 100,
    // column 160 gives 94 * 320 + 153 = 30233.
    const ModelPoint p = ball_model[point];
    const int row = 100 + 2 * (p.a - 32);
    const int column = 160 + 2 * (p.b - 28);
    return static_cast<ScreenOffset>((row - 6) * 320 + column - 7);
}

TEST_F(BallObjectTest, DrawingOrderAtRestAndFullZoom) {
    struct Case {
        uint16_t count;
        std::vector<int> order;
    };
    // Points are listed by falling depth, ties in model order. The six extra points do not simply
    // follow the first 17: 20 to 22 come in before point 1, and 17 to 19 go last.
    const Case cases[] = {
        {17, {0, 12, 14, 16, 1, 11, 13, 15, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {23, {0, 12, 14, 16, 20, 21, 22, 1, 11, 13, 15, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17, 18, 19}},
    };
    for (const Case& tc : cases) {
        ball = BallObject{};
        frame = patterned_plane(2);
        buffers.frame = frame.data();
        controls.ball_count = tc.count;
        controls.ball_zoom = 4096;
        setup_and_draw();

        std::vector<uint8_t> expected_frame = patterned_plane(2);
        for (int i = 0; i < tc.count; ++i) {
            const int point = tc.order[i];
            const auto depth = static_cast<uint16_t>(20480 + 256 * (ball_model[point].c - 32));
            EXPECT_EQ(ball.ball_offsets[i], offset_at_rest(point))
                << tc.count << " balls, entry " << i;
            EXPECT_EQ(ball.ball_depths[i], depth) << tc.count << " balls, entry " << i;
            // Balls overlap, so the reference must be placed in the same farthest-first order for
            // nearer balls to cover the others.
            place_reference(expected_frame, offset_at_rest(point));
        }
        EXPECT_EQ(frame, expected_frame) << tc.count << " balls drawn farthest first";
        if (tc.count == 17) {
            // A draw of 17 leaves the remaining entries at the zeros of the fresh object.
            for (int i = 17; i < kMaxBalls; ++i) EXPECT_EQ(ball.ball_offsets[i], 0);
        }
    }
    // Known offsets: point 0 at the centre, point 2 at the top, point 4 lower right.
    EXPECT_EQ(offset_at_rest(0), 30233);
    EXPECT_EQ(offset_at_rest(2), 9753);
    EXPECT_EQ(offset_at_rest(4), 40529);
    // Depths are indexed by drawing position, here from the 23-ball case that ran last. Entry 4 is
    // therefore point 20, not point 4: 20480 + 256 * 8 = 22528.
    EXPECT_EQ(ball.ball_depths[0], 28672);
    EXPECT_EQ(ball.ball_depths[4], 22528);
}

// With zoom 0 the model coordinates contribute nothing, so the angles cannot matter and all balls
// share one offset and the middle depth, 20480.
TEST_F(BallObjectTest, ZoomZeroPutsEveryBallAtTheCentre) {
    for (const uint16_t count : {uint16_t{17}, uint16_t{23}}) {
        controls.ball_count = count;
        controls.ball_zoom = 0;
        ball.ball_angle_a = 77;
        ball.ball_angle_b = 3;
        ball.ball_angle_c = 200;
        setup_and_draw();
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(ball.ball_offsets[i], 30233);
            EXPECT_EQ(ball.ball_depths[i], 20480);
        }
    }
}

// The odd multipliers give each angle 64 different values, while the zoom climbs from 0 to 4032 in
// steps of 64.
TEST_F(BallObjectTest, SortIsStableByDecreasingDepthAtAnyAngle) {
    controls.ball_count = 23;
    for (int step = 0; step < 64; ++step) {
        ball.ball_angle_a = static_cast<uint16_t>((step * 37) & 0xFF);
        ball.ball_angle_b = static_cast<uint16_t>((step * 91 + 5) & 0xFF);
        ball.ball_angle_c = static_cast<uint16_t>((step * 13 + 100) & 0xFF);
        controls.ball_zoom = static_cast<uint16_t>((step * 64) % 4097);
        setup_and_draw();

        std::vector<BallPosition> pos;
        for (const ModelPoint& p : ball_model) pos.push_back(transform_ball_point(tables, p));
        std::vector<int> order(kMaxBalls);
        std::iota(order.begin(), order.end(), 0);
        // The comparison must be strictly greater: equal depths then count as ties and keep their
        // model order, the rule the drawn list is held to.
        std::stable_sort(order.begin(), order.end(),
                         [&](int l, int r) { return pos[l].depth > pos[r].depth; });
        bool centre_found = false;
        for (int i = 0; i < kMaxBalls; ++i) {
            const BallPosition& p = pos[order[i]];
            EXPECT_EQ(ball.ball_depths[i], p.depth) << "step " << step << " entry " << i;
            EXPECT_EQ(ball.ball_offsets[i],
                      static_cast<ScreenOffset>((p.row - 6) * 320 + p.column - 7))
                << "step " << step << " entry " << i;
            // Point 1 is the centre of rotation, so no angle or zoom may move it from the screen
            // centre.
            if (order[i] == 1) {
                centre_found = true;
                EXPECT_EQ(ball.ball_offsets[i], 30233) << "step " << step;
            }
        }
        EXPECT_TRUE(centre_found);
    }
}

TEST_F(BallObjectTest, EraseBeforeFirstDrawRestoresTheBlockAtZero) {
    const std::vector<uint8_t> before = frame;
    // All offsets of a fresh object are 0, so every one of the 17 erases restores the same block
    // at the top-left corner.
    erase_balls(ball, controls, buffers);
    std::vector<uint8_t> expected = before;
    for (int r = 0; r < 12; ++r) {
        for (int c = 0; c < 14; ++c) expected[r * 320 + c] = background[r * 320 + c];
    }
    EXPECT_EQ(frame, expected);
}

TEST_F(BallObjectTest, EraseUndoesTheLastDraw) {
    frame = background;
    buffers.frame = frame.data();
    for (const uint16_t count : {uint16_t{23}, uint16_t{17}}) {
        controls.ball_count = count;
        controls.ball_zoom = 3000;
        ball.ball_angle_a = 40;
        ball.ball_angle_b = 140;
        ball.ball_angle_c = 250;
        setup_and_draw();
        // Makes sure something was drawn; otherwise the comparison after the erase would pass
        // trivially.
        EXPECT_NE(frame, background);
        erase_balls(ball, controls, buffers);
        EXPECT_EQ(frame, background) << count << " balls";
    }
}

TEST_F(BallObjectTest, RestoreBlockCopiesTheWholeRectangleAndWraps) {
    // The last block that ends before the end of the plane, the first whose
    // last row wraps (by one byte), and blocks that wrap by more.
    constexpr int kReach = 11 * 320 + 14;
    // The reach is 3534 bytes, so a block at 62002 ends exactly on 65535 and one at 62003 puts its
    // last byte at 0. From 65209 the second row splits after 7 bytes, and from 65530 the first row
    // splits after 6.
    for (const int offset : {30233, 65536 - kReach, 65536 - kReach + 1, 65536 - 320 - 7, 65530}) {
        frame = patterned_plane(2);
        buffers.frame = frame.data();
        std::vector<uint8_t> expected = frame;
        for (int r = 0; r < 12; ++r) {
            for (int c = 0; c < 14; ++c) {
                const ScreenOffset at = offset_add(static_cast<ScreenOffset>(offset), r * 320 + c);
                expected[at] = background[at];
            }
        }
        restore_block(buffers, static_cast<ScreenOffset>(offset));
        EXPECT_EQ(frame, expected) << "offset " << offset;
    }
}

TEST_F(BallObjectTest, GuardBallCountOutsideTheModelIsClamped) {
    // Only 17 and 23 occur; other values must stay within the 23 entries.
    controls.ball_zoom = 4096;
    controls.ball_count = 0xFFFF;
    setup_and_draw();
    // A count of 0xFFFF acts as 23, so the last entry is point 19, as in the 23-ball order above.
    EXPECT_EQ(ball.ball_offsets[kMaxBalls - 1], offset_at_rest(19));
    erase_balls(ball, controls, buffers);

    // With count 0 neither draw nor erase may touch the frame, and the stored offsets must
    // survive.
    const std::vector<uint8_t> before = frame;
    const BallObject saved = ball;
    controls.ball_count = 0;
    setup_and_draw();
    erase_balls(ball, controls, buffers);
    EXPECT_EQ(frame, before);
    EXPECT_EQ(ball.ball_offsets, saved.ball_offsets);
}

TEST(BallAngles, AdvanceModulo256) {
    struct Case {
        uint16_t angle;
        int16_t speed;
        uint16_t result;
    };
    // The sum is kept to its low 8 bits: 0 - 1 gives 255 and 0 + 300 gives 44. A speed of -32768
    // is a multiple of 256, so it leaves the angle at 10.
    const Case cases[] = {
        {0, -1, 255}, {0, 300, 44}, {255, 1, 0}, {10, -32768, 10}, {200, 127, 71}, {5, 0, 5},
    };
    for (const Case& tc : cases) {
        BallObject ball;
        ball.ball_angle_a = tc.angle;
        ball.ball_angle_b = tc.angle;
        ball.ball_angle_c = tc.angle;
        BallControls controls;
        controls.ball_speed_a = tc.speed;
        // The three speeds differ by one, so an angle advanced by another angle's speed would be
        // caught. For -32768 the third speed wraps to 32767, which still moves the angle by -1
        // modulo 256.
        controls.ball_speed_b = static_cast<int16_t>(tc.speed + 1);
        controls.ball_speed_c = static_cast<int16_t>(tc.speed - 1);
        advance_ball_angles(ball, controls);
        EXPECT_EQ(ball.ball_angle_a, tc.result) << tc.angle << " + " << tc.speed;
        EXPECT_EQ(ball.ball_angle_b, (tc.result + 1) & 0xFF) << tc.angle << " + " << tc.speed;
        EXPECT_EQ(ball.ball_angle_c, (tc.result + 255) & 0xFF) << tc.angle << " + " << tc.speed;
    }
}

TEST(BallZoomStep, ClampAndZoomIn) {
    struct Case {
        uint16_t zoom;
        uint16_t done;
        uint16_t zoom_after;
        uint16_t done_after;
    };
    // Above 4096 the zoom is cut to 4096 and the flag stays as it was. Below that, an unset flag
    // adds 16 until 2816; a step that starts at 2816 only sets the flag.
    const Case cases[] = {
        {4224, 0, 4096, 0},
        {4224, kFlagSet, 4096, kFlagSet},
        {65535, kFlagSet, 4096, kFlagSet},
        {4096, kFlagSet, 4096, kFlagSet},
        {2800, 0, 2816, 0},
        {2816, 0, 2816, kFlagSet},
        {2816, kFlagSet, 2816, kFlagSet},
        {0, 0, 16, 0},
        {0, kFlagSet, 0, kFlagSet},  // brought down by keys after the zoom-in: stays
        {1, kFlagSet, 1, kFlagSet},
    };
    for (const Case& tc : cases) {
        BallControls controls;
        controls.ball_zoom = tc.zoom;
        controls.zoom_in_done = tc.done;
        ball_zoom_step(controls);
        EXPECT_EQ(controls.ball_zoom, tc.zoom_after) << tc.zoom << "/" << tc.done;
        EXPECT_EQ(controls.zoom_in_done, tc.done_after) << tc.zoom << "/" << tc.done;
    }
}

TEST(BallZoomStep, ZoomInTakes176StepsAndTheNextSetsTheFlag) {
    BallControls controls;
    for (int step = 1; step <= 176; ++step) {
        ball_zoom_step(controls);
        ASSERT_EQ(controls.zoom_in_done, 0) << "step " << step;
        ASSERT_EQ(controls.ball_zoom, 16 * step);
    }
    // 176 * 16 = 2816, but reaching it does not set the flag. The 177th step does, without
    // changing the zoom, and later steps leave the zoom alone.
    ball_zoom_step(controls);
    EXPECT_EQ(controls.zoom_in_done, kFlagSet);
    EXPECT_EQ(controls.ball_zoom, 2816);
    ball_zoom_step(controls);
    EXPECT_EQ(controls.ball_zoom, 2816);
}

}  // namespace
}  // namespace korva
