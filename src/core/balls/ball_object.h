// The ball object: a tetrahedron outlined by 17 or 23 shaded balls, turned
// about three axes, placed orthographically and drawn in order of decreasing
// depth so that nearer balls cover farther ones.
#pragma once

#include <array>
#include <cstdint>

#include "core/balls/ball_controls.h"
#include "core/balls/sprite.h"
#include "core/engine3d/engine3d.h"
#include "core/screen/buffers.h"

namespace korva {

inline constexpr int kMaxBalls = 23;

// The model: corners 0, 2, 3, 4 (apex 0), the centre 1, the quarter points
// 5..16 and the midpoints 17..22 of the six edges. The first ball_count
// points are shown.
using BallModel = std::array<ModelPoint, kMaxBalls>;
inline constexpr BallModel ball_model = {{
    {32, 28, 64}, {32, 28, 32}, {0, 28, 16},  {48, 0, 16},  {48, 56, 16}, {12, 21, 16},
    {36, 7, 16},  {12, 35, 16}, {36, 49, 16}, {48, 14, 16}, {48, 42, 16}, {8, 28, 28},
    {24, 28, 52}, {44, 7, 28},  {36, 21, 52}, {44, 49, 28}, {36, 35, 52}, {24, 14, 16},
    {24, 42, 16}, {48, 28, 16}, {16, 28, 40}, {40, 14, 40}, {40, 42, 40},
}};

// The zoom the zoom-in stops at, its step per pass, and the largest zoom
// tables may be built from.
inline constexpr uint16_t kBallZoomInEnd = 2816;
inline constexpr uint16_t kBallZoomInStep = 16;
inline constexpr uint16_t kBallZoomMax = 4096;

struct BallObject {
    uint16_t ball_angle_a = 0;  // 0..255
    uint16_t ball_angle_b = 0;
    uint16_t ball_angle_c = 0;
    // After draw_balls: the top-left offsets and depths of the balls drawn,
    // in drawing order (largest depth first).
    std::array<ScreenOffset, kMaxBalls> ball_offsets{};
    std::array<uint16_t, kMaxBalls> ball_depths{};
};

// Adds the speeds to the angles, modulo 256.
void advance_ball_angles(BallObject& ball, const BallControls& controls);

// Builds the rotation tables from the ball angles and ball_zoom.
void ball_setup_rotation(const BallObject& ball, const BallControls& controls,
                         RotationTables& tables);

// Copies the 14 x 12 block at `offset` from the background into the frame.
void restore_block(const Buffers& buffers, ScreenOffset offset);

// Restores the blocks of the balls drawn last (the first ball_count entries).
void erase_balls(const BallObject& ball, const BallControls& controls, const Buffers& buffers);

// Transforms the first ball_count model points, sorts them by decreasing
// depth (stable: equal depths stay in model order) and draws them. The
// tables must have been built by ball_setup_rotation since the last rebuild.
void draw_balls(BallObject& ball, const BallControls& controls, const RotationTables& tables,
                const SpriteProgram& program, const Buffers& buffers);

// The per-pass zoom clamp and zoom-in step.
void ball_zoom_step(BallControls& controls);

}  // namespace korva
