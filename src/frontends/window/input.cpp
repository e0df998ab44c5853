#include "frontends/window/input.h"

namespace korva {

KeyBytes key_down_bytes(SDL_Scancode scancode, uint16_t modifiers) {
    auto one = [](uint8_t c) { return KeyBytes{1, {c, 0}}; };
    auto extended = [](uint8_t scan) { return KeyBytes{2, {0, scan}}; };
    if (player_command(scancode, modifiers) != PlayerCommand::kNone) return KeyBytes{};
    if (const uint8_t c = keypad_character(scancode)) return one(c);
    if ((modifiers & KMOD_CTRL) != 0 && !(modifiers & KMOD_ALT) && scancode >= SDL_SCANCODE_A &&
        scancode <= SDL_SCANCODE_Z) {
        return one(static_cast<uint8_t>(1 + (scancode - SDL_SCANCODE_A)));
    }
    switch (scancode) {
        case SDL_SCANCODE_ESCAPE:
            return one(0x1B);
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER:
            return one(0x0D);
        case SDL_SCANCODE_BACKSPACE:
            return one(0x08);
        case SDL_SCANCODE_TAB:
            return one(0x09);
        case SDL_SCANCODE_UP:
            return extended(0x48);
        case SDL_SCANCODE_DOWN:
            return extended(0x50);
        case SDL_SCANCODE_LEFT:
            return extended(0x4B);
        case SDL_SCANCODE_RIGHT:
            return extended(0x4D);
        case SDL_SCANCODE_HOME:
            return extended(0x47);
        case SDL_SCANCODE_END:
            return extended(0x4F);
        case SDL_SCANCODE_INSERT:
            return extended(0x52);
        case SDL_SCANCODE_DELETE:
            return extended(0x53);
        default:
            return KeyBytes{};
    }
}

uint8_t keypad_character(SDL_Scancode scancode) {
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9) {
        return static_cast<uint8_t>('1' + (scancode - SDL_SCANCODE_KP_1));
    }
    switch (scancode) {
        case SDL_SCANCODE_KP_0:
            return '0';
        case SDL_SCANCODE_KP_PLUS:
            return '+';
        case SDL_SCANCODE_KP_MINUS:
            return '-';
        case SDL_SCANCODE_KP_MULTIPLY:
            return '*';
        case SDL_SCANCODE_KP_DIVIDE:
            return '/';
        case SDL_SCANCODE_KP_PERIOD:
            return '.';
        default:
            return 0;
    }
}

PlayerCommand player_command(SDL_Scancode scancode, uint16_t modifiers) {
    const bool enter = scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER;
    if (enter && (modifiers & KMOD_ALT) != 0) return PlayerCommand::kFullscreen;
    switch (scancode) {
        case SDL_SCANCODE_F1:
            return PlayerCommand::kHelp;
        case SDL_SCANCODE_F2:
            return PlayerCommand::kIntegerScale;
        case SDL_SCANCODE_F3:
            return PlayerCommand::kLook;
        case SDL_SCANCODE_PAUSE:
        case SDL_SCANCODE_F5:
            return PlayerCommand::kPause;
        case SDL_SCANCODE_F6:
            return (modifiers & KMOD_SHIFT) != 0 ? PlayerCommand::kStepBack
                                                 : PlayerCommand::kStepForward;
        case SDL_SCANCODE_F7:
            return PlayerCommand::kSeekBack;
        case SDL_SCANCODE_F8:
            return PlayerCommand::kSeekForward;
        case SDL_SCANCODE_F9:
            return PlayerCommand::kRestart;
        case SDL_SCANCODE_PAGEUP:
            return PlayerCommand::kPreviousChapter;
        case SDL_SCANCODE_PAGEDOWN:
            return PlayerCommand::kNextChapter;
        case SDL_SCANCODE_F10:
            return PlayerCommand::kVideo;
        case SDL_SCANCODE_F11:
            return PlayerCommand::kFullscreen;
        case SDL_SCANCODE_F12:
        case SDL_SCANCODE_PRINTSCREEN:
            return PlayerCommand::kScreenshot;
        default:
            return PlayerCommand::kNone;
    }
}

PlayerCommand character_command(char c) {
    switch (c) {
        case '[':
            return PlayerCommand::kSlower;
        case ']':
            return PlayerCommand::kFaster;
        case '\\':
            return PlayerCommand::kNormalSpeed;
        default:
            return PlayerCommand::kNone;
    }
}

InputAction translate_event(InputState& state, const SDL_Event& e) {
    InputAction action;
    switch (e.type) {
        case SDL_QUIT:
            action.close = true;
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) action.close = true;
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) action.resized = true;
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED) action.exposed = true;
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) action.wind_released = true;
            break;
        case SDL_KEYUP:
            if (e.key.keysym.scancode == SDL_SCANCODE_F7 ||
                e.key.keysym.scancode == SDL_SCANCODE_F8) {
                action.wind_released = true;
            }
            break;
        case SDL_MOUSEMOTION:
            action.pointer = PointerEvent::kMove;
            action.x = e.motion.x;
            action.y = e.motion.y;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.button != SDL_BUTTON_LEFT) break;
            action.pointer =
                e.type == SDL_MOUSEBUTTONDOWN ? PointerEvent::kPress : PointerEvent::kRelease;
            action.x = e.button.x;
            action.y = e.button.y;
            break;
        case SDL_KEYDOWN: {
            const SDL_Scancode sc = e.key.keysym.scancode;
            const uint16_t mod = e.key.keysym.mod;
            state.keypad_text = 0;
            action.command = player_command(sc, mod);
            if (action.command != PlayerCommand::kNone) {
                // Holding a player key does not repeat its command, but for
                // stepping (F7 and F8 held wind instead, see player.h).
                const bool repeats = action.command == PlayerCommand::kStepForward ||
                                     action.command == PlayerCommand::kStepBack;
                if (e.key.repeat && !repeats) action.command = PlayerCommand::kNone;
                break;
            }
            action.key = key_down_bytes(sc, mod);
            if (keypad_character(sc) != 0) state.keypad_text = action.key.bytes[0];
            break;
        }
        case SDL_TEXTINPUT: {
            const char* text = e.text.text;
            const uint8_t suppressed = state.keypad_text;
            state.keypad_text = 0;
            if (suppressed != 0 && static_cast<uint8_t>(text[0]) == suppressed && text[1] == '\0') {
                break;  // the keypad key already entered it
            }
            for (const char* p = text; *p; ++p) {
                const auto c = static_cast<uint8_t>(*p);
                // The speed keys act once an event (a key held repeats them).
                if (const PlayerCommand command = character_command(*p);
                    command != PlayerCommand::kNone) {
                    action.command = command;
                    continue;
                }
                if (c >= 0x20 && c < 0x7F) action.text += static_cast<char>(c);
            }
            break;
        }
        default:
            break;
    }
    return action;
}

}  // namespace korva
