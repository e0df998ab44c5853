// The ball object's steering settings and flags: set by the show script and
// the keyboard commands, read by the ball object. The scroller and the
// readout get the values they need passed in.
#pragma once

#include <cstdint>

namespace korva {

// Flags hold 0 or all bits set and are tested for equality with kFlagSet.
inline constexpr uint16_t kFlagSet = 0xFFFF;

struct BallControls {
    int16_t ball_speed_a = 0;  // signed; added to the angles every main-loop pass
    int16_t ball_speed_b = 0;
    int16_t ball_speed_c = 0;
    uint16_t ball_zoom = 0;      // at most 4096 whenever tables are built from it
    uint16_t ball_count = 17;    // 17 or 23
    uint16_t zoom_key_step = 0;  // change of ball_zoom per plus or minus key
    uint16_t balls_active = 0;   // flag
    uint16_t zoom_in_done = 0;   // flag
};

}  // namespace korva
