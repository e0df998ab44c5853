#include "core/balls/ball_object.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace korva {

namespace {

// The number of balls to handle: ball_count, never more than the model has.
int shown_balls(const BallControls& controls) {
    return std::min<int>(controls.ball_count, kMaxBalls);
}

uint16_t advance_angle(uint16_t angle, int16_t speed) {
    return static_cast<uint16_t>((angle + static_cast<uint16_t>(speed)) & 0xFF);
}

}  // namespace

void advance_ball_angles(BallObject& ball, const BallControls& controls) {
    ball.ball_angle_a = advance_angle(ball.ball_angle_a, controls.ball_speed_a);
    ball.ball_angle_b = advance_angle(ball.ball_angle_b, controls.ball_speed_b);
    ball.ball_angle_c = advance_angle(ball.ball_angle_c, controls.ball_speed_c);
}

void ball_setup_rotation(const BallObject& ball, const BallControls& controls,
                         RotationTables& tables) {
    load_trig(tables, ball.ball_angle_a, ball.ball_angle_b, ball.ball_angle_c);
    build_rotation(tables, controls.ball_zoom);
    build_axis_tables(tables);
}

namespace {

// Copies one row of a block back from the background: two overlapping
// 8-byte moves cover the 14 columns without a call.
void restore_row(uint8_t* frame, const uint8_t* background, std::size_t at) {
    static_assert(kSpriteColumns >= 8 && kSpriteColumns <= 16);
    uint64_t head;
    uint64_t tail;
    std::memcpy(&head, background + at, 8);
    std::memcpy(&tail, background + at + kSpriteColumns - 8, 8);
    std::memcpy(frame + at, &head, 8);
    std::memcpy(frame + at + kSpriteColumns - 8, &tail, 8);
}

}  // namespace

void restore_block(const Buffers& buffers, ScreenOffset offset) {
    // Read once: the stores below may not change the pointers.
    uint8_t* const frame = buffers.frame;
    const uint8_t* const background = buffers.background;
    constexpr std::size_t kReach = (kSpriteRows - 1) * kScreenWidth + kSpriteColumns;
    if (offset + kReach <= 65536) {
        // The whole block lies before the end of the plane.
#pragma GCC unroll 12
        for (int r = 0; r < kSpriteRows; ++r) {
            restore_row(frame, background, offset + std::size_t{kScreenWidth} * r);
        }
        return;
    }
    for (int r = 0; r < kSpriteRows; ++r) {
        const ScreenOffset row = offset_add(offset, r * kScreenWidth);
        if (row + kSpriteColumns <= 65536) {
            restore_row(frame, background, row);
        } else {
            // The row wraps at the end of the plane.
            for (int c = 0; c < kSpriteColumns; ++c) buffers.restore(offset_add(row, c));
        }
    }
}

void erase_balls(const BallObject& ball, const BallControls& controls, const Buffers& buffers) {
    for (int i = shown_balls(controls) - 1; i >= 0; --i) {
        restore_block(buffers, ball.ball_offsets[i]);
    }
}

void draw_balls(BallObject& ball, const BallControls& controls, const RotationTables& tables,
                const SpriteProgram& program, const Buffers& buffers) {
    const int count = shown_balls(controls);
    for (int i = 0; i < count; ++i) {
        const BallPosition pos = transform_ball_point(tables, ball_model[i]);
        // The block's top-left corner: the centre pixel is row 6, column 7.
        const auto top = static_cast<uint16_t>(pos.row - kSpriteCentreRow);
        const auto left = static_cast<uint16_t>(pos.column - kSpriteCentreColumn);
        ball.ball_depths[i] = pos.depth;
        ball.ball_offsets[i] = static_cast<ScreenOffset>(uint32_t{top} * kScreenWidth + left);

        // Insertion into the sorted prefix; only a strictly greater depth
        // moves ahead, so equal depths keep model order.
        for (int j = i; j > 0 && ball.ball_depths[j] > ball.ball_depths[j - 1]; --j) {
            std::swap(ball.ball_depths[j], ball.ball_depths[j - 1]);
            std::swap(ball.ball_offsets[j], ball.ball_offsets[j - 1]);
        }
    }
    for (int i = 0; i < count; ++i) run_sprite(program, buffers, ball.ball_offsets[i]);
}

void ball_zoom_step(BallControls& controls) {
    if (controls.ball_zoom > kBallZoomMax) {
        controls.ball_zoom = kBallZoomMax;
        return;
    }
    if (controls.zoom_in_done == kFlagSet) return;
    if (controls.ball_zoom == kBallZoomInEnd) {
        controls.zoom_in_done = kFlagSet;
        return;
    }
    controls.ball_zoom = static_cast<uint16_t>(controls.ball_zoom + kBallZoomInStep);
}

}  // namespace korva
