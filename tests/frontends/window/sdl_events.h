// SDL events as the window gets them, made by hand for the tests.
#pragma once

#include <SDL_events.h>
#include <SDL_gamecontroller.h>

#include <cstdint>
#include <cstring>

namespace korva::testing {

// A key press; `key` is the key's letter in the user's layout (SDLK_UNKNOWN:
// the letter of its place on a US keyboard, as the window then assumes).
inline SDL_Event key_down(SDL_Scancode sc, uint16_t mod = 0, bool repeat = false,
                          SDL_Keycode key = SDLK_UNKNOWN) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

inline SDL_Event pad_button(uint8_t button, SDL_JoystickID pad = 0) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.which = pad;
    e.cbutton.button = button;
    e.cbutton.state = SDL_PRESSED;
    return e;
}

inline SDL_Event pad_axis(uint8_t axis, int16_t value, SDL_JoystickID pad = 0) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = pad;
    e.caxis.axis = axis;
    e.caxis.value = value;
    return e;
}

inline SDL_Event pad_removed(SDL_JoystickID pad) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERDEVICEREMOVED;
    e.cdevice.which = pad;
    return e;
}

inline SDL_Event text_input(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, text, sizeof e.text.text - 1);
    return e;
}

inline SDL_Event window_event(uint8_t what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    return e;
}

}  // namespace korva::testing
