#include "core/app/keyboard.h"

#include "core/app/exits.h"
#include "core/app/show.h"

namespace korva {

namespace {

constexpr uint8_t kEsc = 0x1B;

void nudge(int16_t& speed, int delta) {
    speed = static_cast<int16_t>(speed + delta);
}

}  // namespace

bool poll_keyboard(Show& show) {
    Pc& pc = show.pc;
    if (!key_available(pc)) return true;
    const uint8_t c = read_key(pc);
    if (c == kEsc) {
        exit_farewell(pc);
        return false;
    }
    BallControls& bc = show.controls;
    if (bc.balls_active != kFlagSet) return true;  // nothing steers before the ball object
    // The keypad's rows steer the spin about angles A (7 8 9), B (4 5 6) and
    // C (1 2 3): the left key slows, the middle key stops, the right key speeds up.
    switch (c) {
        case '7':
            nudge(bc.ball_speed_a, -1);
            break;
        case '8':
            bc.ball_speed_a = 0;
            break;
        case '9':
            nudge(bc.ball_speed_a, +1);
            break;
        case '4':
            nudge(bc.ball_speed_b, -1);
            break;
        case '5':
            bc.ball_speed_b = 0;
            break;
        case '6':
            nudge(bc.ball_speed_b, +1);
            break;
        case '1':
            nudge(bc.ball_speed_c, -1);
            break;
        case '2':
            bc.ball_speed_c = 0;
            break;
        case '3':
            nudge(bc.ball_speed_c, +1);
            break;
        case '-':
            if (bc.zoom_in_done == kFlagSet) {
                bc.ball_zoom = bc.ball_zoom < bc.zoom_key_step
                                   ? 0
                                   : static_cast<uint16_t>(bc.ball_zoom - bc.zoom_key_step);
            }
            break;
        case '+':
            // No ceiling here: the ball object's zoom step clamps it before use.
            if (bc.zoom_in_done == kFlagSet) {
                bc.ball_zoom = static_cast<uint16_t>(bc.ball_zoom + bc.zoom_key_step);
            }
            break;
        case '*':
            bc.ball_count = 23;
            break;
        case '/':
            bc.ball_count = 17;
            break;
        default:
            break;  // no command: dropped
    }
    return true;
}

}  // namespace korva
