/*
 * Checks how key codes waiting in the show's buffer change the ball controls, and how Esc ends the
 * show. The table test sets the controls of a fresh show, types a whole key string, polls once per
 * code and compares the result. The other tests follow one plus into ball_zoom_step, which cuts
 * the zoom back, and one Esc into the exit state. Typing comes before polling, since poll_keyboard
 * takes its codes from that buffer.
 */
#include "core/app/keyboard.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/app/show.h"
#include "core/balls/ball_object.h"

namespace korva {
namespace {

struct KeyCase {
    const char* name;
    BallControls before;
    std::string keys;  // each polled in turn
    BallControls after;
};

BallControls active(int16_t a, int16_t b, int16_t c, uint16_t zoom, uint16_t count,
                    uint16_t zoom_done) {
    // The 128 goes to a field expect_same doesn't compare; kFlagSet goes to balls_active, without
    // which digits and signs do nothing.
    return BallControls{a, b, c, zoom, count, 128, kFlagSet, zoom_done};
}

void expect_same(const BallControls& got, const BallControls& want) {
    EXPECT_EQ(got.ball_speed_a, want.ball_speed_a);
    EXPECT_EQ(got.ball_speed_b, want.ball_speed_b);
    EXPECT_EQ(got.ball_speed_c, want.ball_speed_c);
    EXPECT_EQ(got.ball_zoom, want.ball_zoom);
    EXPECT_EQ(got.ball_count, want.ball_count);
    EXPECT_EQ(got.balls_active, want.balls_active);
    EXPECT_EQ(got.zoom_in_done, want.zoom_in_done);
}

TEST(Keyboard, CommandTable) {
    const BallControls idle{1, 1, -1, 0, 17, 128, 0, 0};
    // In the first case 7 and 99 take speed a from 1 to 0 to 2, 6 and 44 take b from 1 to 2 to 0,
    // and 1, 2 and 33 take c from -1 to -2 to 0 to 2. The count moves by 3 a key: 17, 20, 23, 20,
    // 23.
    const KeyCase cases[] = {
        {"digits steer the three speeds", active(1, 1, -1, 0, 17, 0), "7996441233",
         active(2, 0, 2, 0, 17, 0)},
        {"middle keys stop", active(5, -5, 9, 0, 17, 0), "852", active(0, 0, 0, 0, 17, 0)},
        {"9 past 32767 wraps", active(32767, 0, 0, 0, 17, 0), "9", active(-32768, 0, 0, 0, 17, 0)},
        {"7 past -32768 wraps", active(-32768, 0, 0, 0, 17, 0), "7", active(32767, 0, 0, 0, 17, 0)},
        {"asterisk and slash choose the count", active(0, 0, 0, 0, 17, 0), "**/*",
         active(0, 0, 0, 0, 23, 0)},
        {"plus and minus wait for the zoom-in", active(0, 0, 0, 1000, 17, 0), "+-+",
         active(0, 0, 0, 1000, 17, 0)},
        {"plus and minus by 128", active(0, 0, 0, 1000, 17, kFlagSet), "++-",
         active(0, 0, 0, 1128, 17, kFlagSet)},
        {"minus below 128 gives 0, and 0 stays", active(0, 0, 0, 100, 17, kFlagSet), "--",
         active(0, 0, 0, 0, 17, kFlagSet)},
        {"minus at exactly 128", active(0, 0, 0, 128, 17, kFlagSet), "-",
         active(0, 0, 0, 0, 17, kFlagSet)},
        {"plus has no ceiling here", active(0, 0, 0, 4096, 17, kFlagSet), "+",
         active(0, 0, 0, 4224, 17, kFlagSet)},
        {"nothing acts before the ball object", idle, "79*+-/", idle},
        {"other codes and two-code keys are dropped", active(1, 1, -1, 0, 17, 0),
         std::string("x\0H\r 0", 6), active(1, 1, -1, 0, 17, 0)},
    };
    for (const KeyCase& kc : cases) {
        SCOPED_TRACE(kc.name);
        auto show = std::make_unique<Show>();
        show->controls = kc.before;
        for (const char c : kc.keys) type_key(show->pc, static_cast<uint8_t>(c));
        // The whole string is in the buffer before the first poll, so for ten keys the counts left
        // run from 9 down to 0.
        for (size_t i = 0; i < kc.keys.size(); ++i) {
            poll_keyboard(*show);
            EXPECT_EQ(show->pc.key_count, kc.keys.size() - i - 1);  // one per call
        }
        poll_keyboard(*show);  // nothing waiting: nothing happens
        expect_same(show->controls, kc.after);
    }
}

TEST(Keyboard, PlusAt4096IsBroughtBackBeforeAnyTableIsBuilt) {
    auto show = std::make_unique<Show>();
    show->controls = active(0, 0, 0, 4096, 17, kFlagSet);
    type_key(show->pc, '+');
    // The zoom-in is marked done, so the plus counts: 4096 + 128 = 4224.
    poll_keyboard(*show);
    EXPECT_EQ(show->controls.ball_zoom, 4224);
    ball_zoom_step(show->controls);  // later in the same pass
    EXPECT_EQ(show->controls.ball_zoom, 4096);
}

TEST(Keyboard, EscEndsWithTheFarewellWhateverTheState) {
    // With the flag at 0 the ball commands are ignored, but Esc must still work.
    for (const uint16_t active_flag : {uint16_t{0}, kFlagSet}) {
        auto show = std::make_unique<Show>();
        show->controls.balls_active = active_flag;
        type_key(show->pc, 0x1B);
        type_key(show->pc, '9');
        EXPECT_FALSE(poll_keyboard(*show));
        EXPECT_TRUE(show->pc.exited);
        EXPECT_EQ(show->pc.exit_status, 0);
        EXPECT_EQ(show->pc.console, "Have Fun - Korva!\n\r");
        EXPECT_FALSE(show->pc.graphics_mode);
        EXPECT_EQ(show->pc.key_count, 1u);  // the 9 after it is never read
    }
}

}  // namespace
}  // namespace korva
