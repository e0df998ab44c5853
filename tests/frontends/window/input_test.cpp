// What the window's events mean, without a display.
#include "frontends/window/input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sdl_events.h"

namespace korva {
namespace {

using testing::key_down;
using testing::pad_axis;
using testing::pad_button;
using testing::pad_removed;
using testing::text_input;
using testing::window_event;

// Hands hand-made SDL events to the window's input code and checks what comes out: bytes for the
// show, a player command, a close, a released winding key or a pointer event. The key table asks
// key_down_bytes directly, while the other event tests go through translate_event with an
// InputState that remembers earlier events, such as a keypad press whose text is still to come or
// a stick already pushed. run_events plays a whole sequence through one such state and gathers the
// results for the two large tables. The last test compares gamepad_table with the lookup by
// pad_action.
TEST(Keys, CodesAsDosDeliversThem) {
    // One key press with its modifiers and the bytes it must give. An empty list says that the
    // press by itself enters nothing; the key may still act in another way, as A does through its
    // text event and F1 as a player command.
    struct Case {
        SDL_Scancode key;
        uint16_t mod;
        std::vector<uint8_t> bytes;
    };
    // Keys without an ASCII code give two bytes, a zero and then the scan code, so Up is 0, 0x48.
    // Ctrl with a letter gives the letter's place in the alphabet: A is 1 and Z is 26, or 0x1A.
    // Keypad digits give the same byte with NumLock on or off. Shift leaves Up as it is, but Ctrl
    // takes it away from the show.
    const std::vector<Case> cases = {
        {SDL_SCANCODE_ESCAPE, 0, {0x1B}},
        {SDL_SCANCODE_RETURN, 0, {0x0D}},
        {SDL_SCANCODE_KP_ENTER, 0, {0x0D}},
        {SDL_SCANCODE_BACKSPACE, 0, {0x08}},
        {SDL_SCANCODE_TAB, 0, {0x09}},
        {SDL_SCANCODE_UP, 0, {0, 0x48}},
        {SDL_SCANCODE_DOWN, 0, {0, 0x50}},
        {SDL_SCANCODE_LEFT, 0, {0, 0x4B}},
        {SDL_SCANCODE_RIGHT, 0, {0, 0x4D}},
        {SDL_SCANCODE_F2, 0, {}},  // keys without a code and the player's keys enter nothing
        {SDL_SCANCODE_F1, 0, {}},
        {SDL_SCANCODE_F10, 0, {}},
        {SDL_SCANCODE_F12, 0, {}},
        {SDL_SCANCODE_RETURN, KMOD_LALT, {}},
        {SDL_SCANCODE_HOME, 0, {0, 0x47}},
        {SDL_SCANCODE_END, 0, {0, 0x4F}},
        {SDL_SCANCODE_PAGEUP, 0, {}},  // the player's: chapters
        {SDL_SCANCODE_PAGEDOWN, 0, {}},
        {SDL_SCANCODE_INSERT, 0, {0, 0x52}},
        {SDL_SCANCODE_DELETE, 0, {0, 0x53}},
        {SDL_SCANCODE_KP_7, 0, {'7'}},
        {SDL_SCANCODE_KP_7, KMOD_NUM, {'7'}},
        {SDL_SCANCODE_KP_0, 0, {'0'}},
        {SDL_SCANCODE_KP_1, KMOD_NUM, {'1'}},
        {SDL_SCANCODE_KP_9, 0, {'9'}},
        {SDL_SCANCODE_KP_PLUS, 0, {'+'}},
        {SDL_SCANCODE_KP_MINUS, 0, {'-'}},
        {SDL_SCANCODE_KP_MULTIPLY, 0, {'*'}},
        {SDL_SCANCODE_KP_DIVIDE, 0, {'/'}},
        {SDL_SCANCODE_A, 0, {}},
        {SDL_SCANCODE_8, 0, {}},
        {SDL_SCANCODE_A, KMOD_LCTRL, {0x01}},
        {SDL_SCANCODE_Z, KMOD_RCTRL, {0x1A}},
        {SDL_SCANCODE_M, KMOD_LCTRL, {0x0D}},  // Ctrl+M stays the show's, not the mute key
        {SDL_SCANCODE_S, KMOD_LCTRL, {}},      // Ctrl+S saves the take
        {SDL_SCANCODE_UP, KMOD_LCTRL, {}},     // the volume keys
        {SDL_SCANCODE_DOWN, KMOD_RCTRL, {}},
        {SDL_SCANCODE_UP, KMOD_LSHIFT, {0, 0x48}},
        {SDL_SCANCODE_F12, KMOD_LSHIFT, {}},
        {SDL_SCANCODE_LSHIFT, 0, {}},
    };
    for (const Case& c : cases) {
        const KeyBytes k = key_down_bytes(c.key, c.mod);
        // The length comes from count, not from a closing zero, because zero is itself a valid
        // first byte: Left is 0, 0x4B with a count of 2. A count of 0 makes an empty vector, which
        // is what the keys that enter nothing expect.
        EXPECT_EQ(std::vector<uint8_t>(k.bytes, k.bytes + k.count), c.bytes)
            << SDL_GetScancodeName(c.key) << " mod " << c.mod;
    }
}

// What a sequence of events enters into the show's buffer and commands.
struct Outcome {
    // Key bytes and text in the order they came. It may hold zero bytes, so expected values that
    // contain one need an explicit length, as in std::string("\0K", 2) for Left, where K is 0x4B.
    std::string entered;
    std::vector<PlayerCommand> commands;
    bool close = false;
};

// The state lives for one call: events of a sequence can affect each other, such as a keypad press
// and the text after it, but nothing carries over from one table case to the next.
Outcome run_events(const std::vector<SDL_Event>& events) {
    InputState state;
    Outcome out;
    for (const SDL_Event& e : events) {
        const InputAction a = translate_event(state, e);
        // Appended with its count, since reading the bytes as a C string would stop at the zero
        // that starts an arrow key's code.
        out.entered.append(reinterpret_cast<const char*>(a.key.bytes), a.key.count);
        out.entered += a.text;
        // One action can carry text and a command together: the text "a]b" enters "ab" and also
        // gives kFaster. So both are gathered from the same action, and kNone is left out to keep
        // the expected lists short.
        if (a.command != PlayerCommand::kNone) out.commands.push_back(a.command);
        // Once an event has asked to close, later events in the sequence do not take it back.
        out.close = out.close || a.close;
    }
    return out;
}

TEST(Input, EventsBecomeConsoleBytesOrPlayerCommands) {
    using P = PlayerCommand;
    // All three results are compared in every case, so an empty string or list is a claim too: the
    // case of the player keys fails if one of them also enters a byte.
    struct Case {
        const char* name;
        std::vector<SDL_Event> events;
        std::string entered;
        std::vector<PlayerCommand> commands;
        bool close;
    };
    // A keypad press enters its character at once and holds back one text event. Keypad plus
    // followed by two "+" texts therefore gives "++": one from the press, none from the first
    // text, one from the second. With NumLock off no text follows, and two presses of keypad 9
    // give "99". The third argument of key_down marks a repeat of a held key, and the fourth,
    // where given, is the key code of the user's layout, which decides the mute key.
    const std::vector<Case> cases = {
        {"a letter comes from its text input",
         {key_down(SDL_SCANCODE_A), text_input("a")},
         "a",
         {},
         false},
        {"keypad 9 with NumLock on: the key press enters it, its text is not doubled",
         {key_down(SDL_SCANCODE_KP_9, KMOD_NUM), text_input("9")},
         "9",
         {},
         false},
        {"keypad 9 with NumLock off: no text follows, the key press still enters it",
         {key_down(SDL_SCANCODE_KP_9), key_down(SDL_SCANCODE_KP_9)},
         "99",
         {},
         false},
        {"a keypad key's text is held back once only",
         {key_down(SDL_SCANCODE_KP_PLUS), text_input("+"), text_input("+")},
         "++",
         {},
         false},
        {"the main keyboard's 9 and keypad's 9 alike",
         {key_down(SDL_SCANCODE_9), text_input("9"), key_down(SDL_SCANCODE_KP_9, KMOD_NUM),
          text_input("9")},
         "99",
         {},
         false},
        {"ESC is a console byte", {key_down(SDL_SCANCODE_ESCAPE)}, "\x1b", {}, false},
        {"text outside printable ASCII is dropped", {text_input("\xc3\xa9x")}, "x", {}, false},
        {"arrows enter two codes", {key_down(SDL_SCANCODE_LEFT)}, std::string("\0K", 2), {}, false},
        {"closing the window", {window_event(SDL_WINDOWEVENT_CLOSE)}, "", {}, true},
        {"quitting", {SDL_Event{SDL_QUIT}}, "", {}, true},
        {"player keys never reach the show",
         {key_down(SDL_SCANCODE_F1), key_down(SDL_SCANCODE_F5), key_down(SDL_SCANCODE_PAUSE),
          key_down(SDL_SCANCODE_F6), key_down(SDL_SCANCODE_F6, KMOD_LSHIFT),
          key_down(SDL_SCANCODE_F7), key_down(SDL_SCANCODE_F8), key_down(SDL_SCANCODE_F9),
          key_down(SDL_SCANCODE_F10), key_down(SDL_SCANCODE_F11),
          key_down(SDL_SCANCODE_RETURN, KMOD_RALT), key_down(SDL_SCANCODE_F12),
          key_down(SDL_SCANCODE_PRINTSCREEN), key_down(SDL_SCANCODE_F2)},
         "",
         {P::kHelp, P::kPause, P::kPause, P::kStepForward, P::kStepBack, P::kSeekBack,
          P::kSeekForward, P::kRestart, P::kVideo, P::kFullscreen, P::kFullscreen, P::kScreenshot,
          P::kScreenshot, P::kIntegerScale},
         false},
        {"chapter keys never reach the show",
         {key_down(SDL_SCANCODE_PAGEDOWN), key_down(SDL_SCANCODE_PAGEUP),
          key_down(SDL_SCANCODE_PAGEDOWN, KMOD_LSHIFT)},
         "",
         {P::kNextChapter, P::kPreviousChapter, P::kNextChapter},
         false},
        {"the speed keys are characters, whatever key types them, and enter nothing",
         {key_down(SDL_SCANCODE_RIGHTBRACKET), text_input("]"), key_down(SDL_SCANCODE_8),
          text_input("["), text_input("\\"), text_input("a]b")},
         "ab",
         {P::kFaster, P::kSlower, P::kNormalSpeed, P::kFaster},
         false},
        {"a held speed key repeats its text, and so its command",
         {text_input("]"), text_input("]"), text_input("]")},
         "",
         {P::kFaster, P::kFaster, P::kFaster},
         false},
        {"a held player key does not repeat, but stepping does, either way",
         {key_down(SDL_SCANCODE_F11, 0, true), key_down(SDL_SCANCODE_F7, 0, true),
          key_down(SDL_SCANCODE_F8, 0, true), key_down(SDL_SCANCODE_F9, 0, true),
          key_down(SDL_SCANCODE_F6, 0, true), key_down(SDL_SCANCODE_F6, KMOD_RSHIFT, true)},
         "",
         {P::kStepForward, P::kStepBack},
         false},
        {"held, the volume keys repeat too, M does not, and its text stays out",
         {key_down(SDL_SCANCODE_UP, KMOD_LCTRL, true),
          key_down(SDL_SCANCODE_DOWN, KMOD_LCTRL, true), key_down(SDL_SCANCODE_M, 0, true),
          text_input("m")},
         "",
         {P::kVolumeUp, P::kVolumeDown},
         false},
        {"the window's own keys: M, Ctrl+S, Ctrl+Up and Ctrl+Down, Shift+F12",
         {key_down(SDL_SCANCODE_M), text_input("m"), key_down(SDL_SCANCODE_M, KMOD_LSHIFT),
          text_input("M"), key_down(SDL_SCANCODE_S, KMOD_RCTRL),
          key_down(SDL_SCANCODE_UP, KMOD_LCTRL), key_down(SDL_SCANCODE_DOWN, KMOD_LCTRL),
          key_down(SDL_SCANCODE_F12, KMOD_LSHIFT), key_down(SDL_SCANCODE_PRINTSCREEN, KMOD_RSHIFT)},
         "",
         {P::kMute, P::kMute, P::kSaveTake, P::kVolumeUp, P::kVolumeDown, P::kFrameShot,
          P::kFrameShot},
         false},
        {"M is the key that types m in the user's layout, wherever it lies",
         // AZERTY: the key right of L types m; the key where a US M lies types ','.
         {key_down(SDL_SCANCODE_SEMICOLON, 0, false, SDLK_m), text_input("m"),
          key_down(SDL_SCANCODE_M, 0, false, SDLK_COMMA), text_input(",")},
         ",",
         {P::kMute},
         false},
        {"only the letter of the mute key is held back, not what follows",
         {key_down(SDL_SCANCODE_M), text_input("m"), text_input("7"), key_down(SDL_SCANCODE_F5),
          text_input("8")},
         "78",
         {P::kMute, P::kPause},
         false},
        {"M with Alt or Ctrl is not the mute key",
         {key_down(SDL_SCANCODE_M, KMOD_LALT), text_input("m")},
         "m",
         {},
         false},
    };
    for (const Case& c : cases) {
        // The checks below are the same lines for every case, so the case's name is what tells a
        // failure apart.
        SCOPED_TRACE(c.name);
        const Outcome out = run_events(c.events);
        EXPECT_EQ(out.entered, c.entered);
        // Order and number count here, so a command given twice for one press fails as surely as a
        // missing one.
        EXPECT_EQ(out.commands, c.commands);
        EXPECT_EQ(out.close, c.close);
    }
}

TEST(Input, LettingGoOfF7OrF8OrTheKeyboardEndsWindingAndThePointerIsTold) {
    // One state serves all the cases of this test, so they run as a single history: the button's
    // release comes after its press, as it would from a real mouse.
    InputState state;
    struct Case {
        const char* name;
        SDL_Event event;
        bool released;
        PointerEvent pointer;
    };
    SDL_Event up = key_down(SDL_SCANCODE_F8);
    // Only the type changes; the scancode set by key_down stays, so this is the release of the
    // same key.
    up.type = SDL_KEYUP;
    SDL_Event up7 = key_down(SDL_SCANCODE_F7);
    up7.type = SDL_KEYUP;
    SDL_Event up_other = key_down(SDL_SCANCODE_F6);
    up_other.type = SDL_KEYUP;
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 300;
    motion.motion.y = 700;
    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.button = SDL_BUTTON_LEFT;
    press.button.x = 310;
    press.button.y = 705;
    // A copy of the press, so the button and the position 310, 705 carry over and the type alone
    // makes it a release.
    SDL_Event release = press;
    release.type = SDL_MOUSEBUTTONUP;
    // Still a button going down at the same place; the button number alone must turn it into no
    // pointer event.
    SDL_Event right = press;
    right.button.button = SDL_BUTTON_RIGHT;
    // Losing the keyboard focus counts as letting go, just like F7 or F8 coming up. F6 coming up
    // does not, though F6 also repeats while held: it steps and does not wind.
    const Case cases[] = {
        {"F8 up", up, true, PointerEvent::kNone},
        {"F7 up", up7, true, PointerEvent::kNone},
        {"another key up", up_other, false, PointerEvent::kNone},
        {"the keyboard goes elsewhere", window_event(SDL_WINDOWEVENT_FOCUS_LOST), true,
         PointerEvent::kNone},
        {"the pointer moves", motion, false, PointerEvent::kMove},
        {"the first button goes down", press, false, PointerEvent::kPress},
        {"and up", release, false, PointerEvent::kRelease},
        {"another button", right, false, PointerEvent::kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const InputAction a = translate_event(state, c.event);
        EXPECT_EQ(a.wind_released, c.released);
        EXPECT_EQ(a.pointer, c.pointer);
        // None of these events may type into the show or start a command; their whole effect is in
        // the release flag and the pointer fields.
        EXPECT_EQ(a.key.count, 0);
        EXPECT_EQ(a.command, PlayerCommand::kNone);
    }
    // The coordinates come through unchanged, from the motion part of the event for a move and
    // from the button part for a press.
    EXPECT_EQ(translate_event(state, motion).x, 300);
    EXPECT_EQ(translate_event(state, press).y, 705);
}

// A gamepad's buttons and sticks, as SDL's game controller reports them:
// the show's keys that they type and the player's commands.
TEST(Input, GamepadControlsActAsTheKeysOfTheirTable) {
    using P = PlayerCommand;
    struct Case {
        const char* name;
        std::vector<SDL_Event> events;
        std::string entered;
        std::vector<PlayerCommand> commands;
    };
    // Axis values run from -32768 to 32767. kHalf and kFar count as pushed. kNear is too little to
    // start a push but does not end one, and kBack ends it. The gap between the two limits keeps a
    // stick that trembles near one of them from typing again and again.
    const int16_t kFar = 30000, kHalf = 20000, kNear = 9000, kBack = 4000;
    const std::vector<Case> cases = {
        {"the d-pad steers as the digits",
         {pad_button(SDL_CONTROLLER_BUTTON_DPAD_UP), pad_button(SDL_CONTROLLER_BUTTON_DPAD_DOWN),
          pad_button(SDL_CONTROLLER_BUTTON_DPAD_LEFT),
          pad_button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT)},
         "9746",
         {}},
        {"the buttons for the balls, the zoom and the stops",
         {pad_button(SDL_CONTROLLER_BUTTON_A), pad_button(SDL_CONTROLLER_BUTTON_B),
          pad_button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER),
          pad_button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER),
          pad_button(SDL_CONTROLLER_BUTTON_LEFTSTICK),
          pad_button(SDL_CONTROLLER_BUTTON_RIGHTSTICK)},
         "*/-+852",
         {}},
        {"the buttons for the player",
         {pad_button(SDL_CONTROLLER_BUTTON_START), pad_button(SDL_CONTROLLER_BUTTON_X),
          pad_button(SDL_CONTROLLER_BUTTON_Y), pad_button(SDL_CONTROLLER_BUTTON_BACK),
          pad_button(SDL_CONTROLLER_BUTTON_GUIDE)},
         "",
         {P::kPause, P::kStepBack, P::kStepForward, P::kHelp}},
        {"a stick counts once each time it is pushed past half way",
         {pad_axis(SDL_CONTROLLER_AXIS_LEFTY, -kNear), pad_axis(SDL_CONTROLLER_AXIS_LEFTY, -kHalf),
          pad_axis(SDL_CONTROLLER_AXIS_LEFTY, -kFar), pad_axis(SDL_CONTROLLER_AXIS_LEFTY, -kNear),
          pad_axis(SDL_CONTROLLER_AXIS_LEFTY, -kFar), pad_axis(SDL_CONTROLLER_AXIS_LEFTY, -kBack),
          pad_axis(SDL_CONTROLLER_AXIS_LEFTY, -kFar)},
         "99",
         {}},
        {"straight from one side to the other",
         {pad_axis(SDL_CONTROLLER_AXIS_LEFTX, -kFar), pad_axis(SDL_CONTROLLER_AXIS_LEFTX, kFar),
          pad_axis(SDL_CONTROLLER_AXIS_RIGHTX, kFar), pad_axis(SDL_CONTROLLER_AXIS_RIGHTX, -kFar),
          pad_axis(SDL_CONTROLLER_AXIS_LEFTY, kFar)},
         "46317",
         {}},
        {"the triggers seek, the right stick's other axis does nothing",
         {pad_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, kFar),
          pad_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, kFar),
          pad_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, kHalf),
          pad_axis(SDL_CONTROLLER_AXIS_RIGHTY, kFar)},
         "",
         {P::kSeekBack, P::kSeekForward}},
        {"two gamepads' sticks are apart",
         {pad_axis(SDL_CONTROLLER_AXIS_LEFTX, kFar, 1),
          pad_axis(SDL_CONTROLLER_AXIS_LEFTX, kFar, 2),
          pad_axis(SDL_CONTROLLER_AXIS_LEFTX, kFar, 1)},
         "66",
         {}},
        {"a gamepad unplugged with its stick pushed starts afresh when it comes back",
         {pad_axis(SDL_CONTROLLER_AXIS_LEFTX, kFar, 3), pad_removed(3),
          pad_axis(SDL_CONTROLLER_AXIS_LEFTX, kFar, 3)},
         "66",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = run_events(c.events);
        EXPECT_EQ(out.entered, c.entered);
        EXPECT_EQ(out.commands, c.commands);
    }
}

// The table says what each control does, and the controls do that.
TEST(Input, EveryControlOfTheGamepadTableActsAsItSays) {
    int controls = 0;
    for (const PadHelp& line : gamepad_table()) {
        for (uint8_t i = 0; i < line.count; ++i) {
            const PadAction& a = line.actions[i];
            // The two sides must differ, which holds when a control has either keys or a command.
            // With both, the sides are false and false; with neither, true and true; both fail.
            EXPECT_NE(a.show_keys.empty(), a.command == PlayerCommand::kNone) << line.controls;
            // Looked up again by its input alone, so two entries for one input with different
            // actions could not both pass.
            const PadAction found = pad_action(a.input);
            EXPECT_EQ(found.show_keys, a.show_keys) << line.controls;
            EXPECT_EQ(found.command, a.command) << line.controls;
            ++controls;
        }
    }
    // Every button SDL names that has a use is in the table.
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
        // Gives no value for a button without a use, and such buttons are skipped; one that has an
        // input must then lead to keys or a command.
        const auto input = pad_button_input(static_cast<uint8_t>(b));
        if (!input) continue;
        const PadAction a = pad_action(*input);
        EXPECT_TRUE(!a.show_keys.empty() || a.command != PlayerCommand::kNone)
            << SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(b));
    }
    // The first loop checks just what the table lists and the second visits buttons, not axes, so
    // a trigger missing from the table could slip past both. The fixed total notices it, and has
    // to change along with the table.
    EXPECT_EQ(controls, 18);
}

}  // namespace
}  // namespace korva
