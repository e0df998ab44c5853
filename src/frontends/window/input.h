// What the window's events mean: console characters for the show, the
// player's own keys (which never reach the show), and the window closing.
// A pure function of the event and a little state, so it can be tested
// without a display.
#pragma once

#include <SDL_events.h>
#include <SDL_keyboard.h>
#include <SDL_scancode.h>

#include <cstdint>
#include <string>

#include "player/commands.h"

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

KeyBytes key_down_bytes(SDL_Scancode scancode, uint16_t modifiers);

// The character of a numeric keypad key, or 0 for any other key.
uint8_t keypad_character(SDL_Scancode scancode);

// The player command of a key press, or kNone.
PlayerCommand player_command(SDL_Scancode scancode, uint16_t modifiers);

struct InputState {
    uint8_t keypad_text = 0;  // a keypad character already entered from its key press
};

// One event, translated.
struct InputAction {
    KeyBytes key;      // enters whole or not at all
    std::string text;  // printable characters, each entered on its own
    PlayerCommand command = PlayerCommand::kNone;
    bool close = false;    // the window is closed: the show ends as with ESC
    bool resized = false;  // draw everything afresh
    bool exposed = false;  // show the picture again
};

InputAction translate_event(InputState& state, const SDL_Event& event);

}  // namespace korva
