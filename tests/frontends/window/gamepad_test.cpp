// A gamepad through SDL itself: a virtual game controller (SDL's own
// driver for one) is plugged in, pressed, pushed and unplugged, and the
// events SDL makes of it go through the window's gamepads, input and
// player as the window's loop sends them.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app/core.h"
#include "frontends/window/gamepads.h"
#include "frontends/window/player.h"
#include "support/straight_run.h"

namespace korva {
namespace {

using testing::checksum_of;
using testing::straight_run;

// The window loop's part, with SDL's event queue in place of the window's.
struct Loop {
    Gamepads pads;
    PlayerState player = make_player(TimelineSettings{});
    InputState input;
    std::vector<std::string> told;
    std::vector<PlayerCommand> commands;

    // Lets SDL look at the joysticks and hands on every event it made.
    void pump() {
        SDL_JoystickUpdate();
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (std::string t = handle_gamepad_device(pads, e); !t.empty()) told.push_back(t);
            const InputAction a = translate_event(input, e);
            if (a.command != PlayerCommand::kNone) commands.push_back(a.command);
            apply_input(player, a);
        }
    }
    void play_to(uint64_t n) {
        while (timeline_frame(player.timeline) < n) {
            ASSERT_EQ(play_frame(player.timeline).kind, StepKind::kFrame);
        }
    }
};

class Gamepad : public ::testing::Test {
  protected:
    void SetUp() override {
        // No window has the focus here; the events come all the same.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    }
    void TearDown() override {
        stop_gamepads(loop.pads);
        SDL_Quit();
    }
    // Plugs in a virtual game controller: every axis and button SDL names.
    int plug_in() {
        const int index =
            SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                      SDL_CONTROLLER_BUTTON_MAX, 0);
        EXPECT_GE(index, 0) << SDL_GetError();
        loop.pump();
        return index;
    }
    SDL_Joystick* joystick() {
        EXPECT_EQ(loop.pads.open.size(), 1u);
        return loop.pads.open.empty() ? nullptr
                                      : SDL_GameControllerGetJoystick(loop.pads.open.front());
    }
    void press(SDL_GameControllerButton b) {
        SDL_JoystickSetVirtualButton(joystick(), b, SDL_PRESSED);
        loop.pump();
        SDL_JoystickSetVirtualButton(joystick(), b, SDL_RELEASED);
        loop.pump();
    }
    void push(SDL_GameControllerAxis axis, int16_t value) {
        SDL_JoystickSetVirtualAxis(joystick(), axis, value);
        loop.pump();
    }
    Loop loop;
};

TEST_F(Gamepad, PluggedInItSteersTheShowAsTheKeysDoAndUnpluggedItIsLetGo) {
    ASSERT_TRUE(start_gamepads(loop.pads));
    loop.play_to(1800);  // the ball object is there
    const int index = plug_in();
    ASSERT_EQ(loop.told.size(), 1u);
    EXPECT_EQ(loop.told[0].rfind("gamepad connected: ", 0), 0u) << loop.told[0];

    // The d-pad, the stick and the buttons of the show's keys.
    press(SDL_CONTROLLER_BUTTON_DPAD_UP);    // 9
    push(SDL_CONTROLLER_AXIS_LEFTX, 32767);  // 6
    push(SDL_CONTROLLER_AXIS_LEFTX, 20000);  // still pushed: nothing
    push(SDL_CONTROLLER_AXIS_LEFTX, 0);
    loop.play_to(1801);
    press(SDL_CONTROLLER_BUTTON_A);              // *
    push(SDL_CONTROLLER_AXIS_RIGHTX, -32768);    // 1
    press(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);  // +
    loop.play_to(1810);                          // the show reads a key a pass
    EXPECT_EQ(loop.player.timeline.show->controls.ball_count, 23);
    // And the player's: Start pauses, Y steps a frame on.
    press(SDL_CONTROLLER_BUTTON_START);
    EXPECT_TRUE(loop.player.paused);
    press(SDL_CONTROLLER_BUTTON_Y);
    EXPECT_EQ(timeline_frame(loop.player.timeline), 1811u);
    EXPECT_EQ(loop.commands,
              (std::vector<PlayerCommand>{PlayerCommand::kPause, PlayerCommand::kStepForward}));

    // What entered is what those keys would have typed, and the frame on
    // screen is that of a straight run with them.
    const KeyLog expected = {{1800, "96"}, {1801, "*1+"}};
    EXPECT_EQ(key_log(loop.player.timeline), expected);
    EXPECT_EQ(checksum_of(*loop.player.timeline.show),
              straight_run(expected, 1811).checksums[1811]);

    // Unplugged: closed and said; plugged in again: it works as before.
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0) << SDL_GetError();
    loop.pump();
    EXPECT_TRUE(loop.pads.open.empty());
    ASSERT_EQ(loop.told.size(), 2u);
    EXPECT_EQ(loop.told[1].rfind("gamepad disconnected: ", 0), 0u) << loop.told[1];
    plug_in();
    ASSERT_EQ(loop.pads.open.size(), 1u);
    press(SDL_CONTROLLER_BUTTON_START);
    EXPECT_FALSE(loop.player.paused);
    press(SDL_CONTROLLER_BUTTON_B);
    loop.play_to(1820);
    EXPECT_EQ(loop.player.timeline.show->controls.ball_count, 17);
}

TEST_F(Gamepad, OnePluggedInBeforeTheStartIsOpenedToo) {
    const int index = SDL_JoystickAttachVirtual(
        SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    ASSERT_TRUE(start_gamepads(loop.pads));
    loop.pump();
    EXPECT_EQ(loop.pads.open.size(), 1u);
    EXPECT_EQ(loop.told.size(), 1u);
    // SDL tells of it once; a second word of it opens nothing more.
    SDL_Event again{};
    again.type = SDL_CONTROLLERDEVICEADDED;
    again.cdevice.which = index;
    EXPECT_EQ(handle_gamepad_device(loop.pads, again), "");
    EXPECT_EQ(loop.pads.open.size(), 1u);
}

}  // namespace
}  // namespace korva
