// What the window's events mean: console characters for the show, the
// player's own keys (which never reach the show), and the window closing.
// A pure function of the event and a little state, so it can be tested
// without a display.
#pragma once

#include <SDL_events.h>
#include <SDL_keyboard.h>
#include <SDL_scancode.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "player/commands.h"
#include "player/key_table.h"

namespace korva {

// What a key press enters by itself, as DOS delivers it: ESC, Enter,
// Backspace, Tab and the control letters one code each; the numeric
// keypad's digits and + - * / . their characters whatever NumLock says;
// keys without a character (arrows, Home, ...) 0 then their scan code.
// Printable characters are not here: they come from text input, typed in
// the user's layout. The player's keys enter nothing.
struct KeyBytes {
    uint8_t count = 0;
    uint8_t bytes[2] = {0, 0};
    friend bool operator==(const KeyBytes&, const KeyBytes&) = default;
};

KeyBytes key_down_bytes(SDL_Scancode scancode, uint16_t modifiers, SDL_Keycode key = SDLK_UNKNOWN);

// The character of a numeric keypad key, or 0 for any other key.
uint8_t keypad_character(SDL_Scancode scancode);

// The player command of a key press, or kNone. The function keys go by
// their place; a letter (M, Ctrl+S) by the key's letter in the user's
// layout, `key` (SDLK_UNKNOWN: the letter of that place on a US keyboard).
PlayerCommand player_command(SDL_Scancode scancode, uint16_t modifiers,
                             SDL_Keycode key = SDLK_UNKNOWN);

// A gamepad control of SDL's game controller, or nothing for one without a use.
std::optional<PadInput> pad_button_input(uint8_t button);

// How far a stick or trigger goes before it counts as pushed, and how far
// back before it counts as let go (so that a stick held near half way
// does not chatter).
inline constexpr int kPadPushed = 16384;
inline constexpr int kPadLetGo = 8192;

// Which stick directions and triggers of one gamepad are pushed.
struct PadSticks {
    SDL_JoystickID id = 0;
    uint32_t pushed = 0;  // a bit per PadInput
};

struct InputState {
    uint8_t keypad_text = 0;   // a keypad character already entered from its key press
    bool player_text = false;  // the text of the player's letter key just pressed is not the show's
    std::vector<PadSticks> pads;
};

// The pointer over the window: moved, its first button pressed or let go.
enum class PointerEvent : uint8_t { kNone, kMove, kPress, kRelease };

// The player's keys that are characters, whatever key of the layout types
// them: [ ] and backslash set the speed (their text never reaches the
// show). kNone for any other character.
PlayerCommand character_command(char c);

// One event, translated.
struct InputAction {
    KeyBytes key;      // enters whole or not at all
    std::string text;  // printable characters, each entered on its own
    PlayerCommand command = PlayerCommand::kNone;
    bool close = false;    // the window is closed: the show ends as with ESC
    bool resized = false;  // draw everything afresh
    bool exposed = false;  // show the picture again
    // F7 (-1) or F8 (+1) went down: once its seek is done, winding starts
    // while it is held (a gamepad's trigger, which sends no release, seeks
    // alone).
    int8_t wind = 0;
    // F7 or F8 let go, or the window lost the keyboard (where a key's
    // release would go elsewhere): winding ends.
    bool wind_released = false;
    PointerEvent pointer = PointerEvent::kNone;
    int x = 0, y = 0;  // the pointer, in window coordinates
};

InputAction translate_event(InputState& state, const SDL_Event& event);

}  // namespace korva
