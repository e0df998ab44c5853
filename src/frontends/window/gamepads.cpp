/*
 * Keeps the list of open SDL controllers in step with what is plugged in. start_gamepads sets
 * `started`, and until it does, handle_gamepad_device ignores its events. An added pad is opened
 * and appended, a removed one is closed and erased, with instance ids telling the pads apart.
 * stop_gamepads closes what is left before it shuts the subsystem down.
 */
#include "frontends/window/gamepads.h"

#include <algorithm>

#include "frontends/window/quiet_stderr.h"

namespace korva {

namespace {

std::string name_of(SDL_GameController* pad) {
    const char* name = SDL_GameControllerName(pad);
    return name != nullptr && *name != '\0' ? name : "gamepad";
}

// An instance id stays with a pad while it is plugged in, whereas device indices shift as others
// come and go.
SDL_JoystickID id_of(SDL_GameController* pad) {
    return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
}

}  // namespace

bool start_gamepads(Gamepads& pads) {
    if (pads.started) return true;
    QuietStderr quiet;
    pads.started = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    return pads.started;
}

std::string handle_gamepad_device(Gamepads& pads, const SDL_Event& e) {
    if (!pads.started) return {};
    if (e.type == SDL_CONTROLLERDEVICEADDED) {
        // `which` is the device's index here; a pad already open (SDL tells
        // of those present at the start too) is not opened twice.
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(e.cdevice.which);
        const bool known = std::any_of(pads.open.begin(), pads.open.end(),
                                       [id](SDL_GameController* p) { return id_of(p) == id; });
        if (known) return {};
        SDL_GameController* pad = SDL_GameControllerOpen(e.cdevice.which);
        // A pad that will not open is passed over without a message.
        if (pad == nullptr) return {};
        pads.open.push_back(pad);
        return "gamepad connected: " + name_of(pad);
    }
    if (e.type == SDL_CONTROLLERDEVICEREMOVED) {
        // ... and its instance here.
        const auto found =
            std::find_if(pads.open.begin(), pads.open.end(),
                         [&](SDL_GameController* p) { return id_of(p) == e.cdevice.which; });
        if (found == pads.open.end()) return {};
        // The name has to be read before the close, which ends the controller object.
        std::string told = "gamepad disconnected: " + name_of(*found);
        SDL_GameControllerClose(*found);
        pads.open.erase(found);
        return told;
    }
    return {};
}

void stop_gamepads(Gamepads& pads) {
    for (SDL_GameController* pad : pads.open) SDL_GameControllerClose(pad);
    pads.open.clear();
    if (pads.started) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    pads.started = false;
}

}  // namespace korva
