// The gamepads plugged in, through SDL's game controller API: each is
// opened when it comes (those plugged in before the window opened too)
// and closed when it goes, so that its buttons and sticks reach the window
// as game controller events (input.h says what they do).
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

namespace korva {

struct Gamepads {
    bool started = false;  // SDL's game controller subsystem is running
    std::vector<SDL_GameController*> open;
};

// Starts SDL's game controller subsystem; without it (no joystick support
// on the system) there are simply no gamepads. Returns whether it runs.
bool start_gamepads(Gamepads& pads);

// A gamepad plugged in or out (SDL_CONTROLLERDEVICEADDED, ...REMOVED):
// opened or closed. Returns what to tell the user ("gamepad connected:
// NAME"), empty for any other event.
std::string handle_gamepad_device(Gamepads& pads, const SDL_Event& event);

// Closes every gamepad and stops the subsystem.
void stop_gamepads(Gamepads& pads);

}  // namespace korva
