/*
 * Turns one SDL event at a time into an InputAction, keeping nothing between calls but what the
 * caller holds in InputState. A key press is tried as a player command first, and only if it is
 * none does it become console bytes; printable characters come with the text event that follows
 * the press. The flags a press leaves in the state tell that text event whether its character is
 * already dealt with, so events must arrive in SDL's order and with the same state. Gamepad
 * buttons and axes are both reduced to a PadInput, which pad_action turns into a command and keys
 * for the show.
 */
#include "frontends/window/input.h"

#include <algorithm>
#include <utility>

namespace korva {

namespace {

// The letter of a key press: the user's layout's when known, else that of
// the key's place on a US keyboard; 0 for a key without one.
char letter_of(SDL_Scancode scancode, SDL_Keycode key) {
    // SDL's key codes for a to z are the lower-case ASCII letters, with or without Shift, so the
    // code itself is the answer.
    if (key >= SDLK_a && key <= SDLK_z) return static_cast<char>(key);
    // The place counts only when the layout's key is unknown. A known key that is no letter from a
    // to z gives 0 even where a US keyboard has a letter, so a command letter is not found on a
    // key that types something else.
    if (key == SDLK_UNKNOWN && scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
        return static_cast<char>('a' + (scancode - SDL_SCANCODE_A));
    }
    return 0;
}

// The mask of a control within PadSticks::pushed. A shift by 32 or more is undefined, so the
// values of PadInput used here have to stay below 32.
uint32_t bit(PadInput input) {
    return uint32_t{1} << static_cast<unsigned>(input);
}

// A stick's axis or a trigger moved: the direction it is pushed in, if it
// has just gone past half way (once more only after coming back).
std::optional<PadInput> pad_axis_input(InputState& state, const SDL_ControllerAxisEvent& e) {
    // Pads are told apart by SDL's instance id and entered at their first axis event, with nothing
    // pushed. The reference to `pushed` is taken only after the push_back, which may move the
    // vector's elements.
    auto found = std::find_if(state.pads.begin(), state.pads.end(),
                              [&](const PadSticks& p) { return p.id == e.which; });
    if (found == state.pads.end()) {
        state.pads.push_back({e.which, 0});
        found = state.pads.end() - 1;
    }
    uint32_t& pushed = found->pushed;
    // An axis has up to two directions, each with a bit of its own. A trigger has only the
    // positive one, and the empty optional is skipped in the loop below.
    std::optional<PadInput> negative, positive;
    switch (e.axis) {
        case SDL_CONTROLLER_AXIS_LEFTX:
            negative = PadInput::kLeft, positive = PadInput::kRight;
            break;
        case SDL_CONTROLLER_AXIS_LEFTY:  // up is negative
            negative = PadInput::kUp, positive = PadInput::kDown;
            break;
        case SDL_CONTROLLER_AXIS_RIGHTX:
            negative = PadInput::kRightStickLeft, positive = PadInput::kRightStickRight;
            break;
        case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
            positive = PadInput::kLeftTrigger;
            break;
        case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
            positive = PadInput::kRightTrigger;
            break;
        default:
            return std::nullopt;
    }
    // Widened to int before it is negated: the axis goes down to -32768, whose opposite does not
    // fit in 16 bits.
    const int v = e.value;
    std::optional<PadInput> pressed;
    // Both directions are looked at for each event, so a stick thrown from full left to full right
    // in one step clears the left bit and sets the right one. Since `along` is v for one and -v
    // for the other, at most one of them can be newly pressed.
    for (const auto& [direction, along] : {std::pair{negative, -v}, std::pair{positive, v}}) {
        if (!direction) continue;
        const uint32_t b = bit(*direction);
        // Between the two thresholds the bit stays as it was. Values of 20000, 10000, 20000 give
        // one press; 20000, 5000, 20000 give two, because 5000 is below 8192 and clears the bit.
        if ((pushed & b) != 0) {
            if (along < kPadLetGo) pushed &= ~b;
        } else if (along >= kPadPushed) {
            pushed |= b;
            pressed = direction;
        }
    }
    return pressed;
}

// Carries out a control's entry in the key table: its command and its keys for the show may both
// be set. The keys go into `text`, which is replaced, not added to.
void act(InputAction& action, PadInput input) {
    const PadAction does = pad_action(input);
    action.command = does.command;
    action.text = std::string(does.show_keys);
}

}  // namespace

// The order of the tests matters: a player key is turned away before anything else, so Alt+Enter
// does not also enter 0x0D, nor Ctrl+S the control code 0x13.
KeyBytes key_down_bytes(SDL_Scancode scancode, uint16_t modifiers, SDL_Keycode key) {
    auto one = [](uint8_t c) { return KeyBytes{1, {c, 0}}; };
    auto extended = [](uint8_t scan) { return KeyBytes{2, {0, scan}}; };
    if (player_command(scancode, modifiers, key) != PlayerCommand::kNone) return KeyBytes{};
    if (const uint8_t c = keypad_character(scancode)) return one(c);
    // Control letters go by the key's place, not by the layout: A gives 1, C gives 3, Z gives 26.
    // With Alt held as well nothing is entered here, which leaves out AltGr where the system
    // reports it as Ctrl and Alt together.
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
        // Letters, digits and punctuation of the main keyboard end here with a count of 0; their
        // characters arrive by the text event.
        default:
            return KeyBytes{};
    }
}

uint8_t keypad_character(SDL_Scancode scancode) {
    // SDL numbers the keypad's 1 to 9 in a row with 0 after the 9, so 0 needs its own case: the
    // sum would make it a colon.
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

PlayerCommand player_command(SDL_Scancode scancode, uint16_t modifiers, SDL_Keycode key) {
    const bool enter = scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER;
    const bool alt = (modifiers & KMOD_ALT) != 0;
    const bool ctrl = (modifiers & KMOD_CTRL) != 0;
    const bool shift = (modifiers & KMOD_SHIFT) != 0;
    // Tested ahead of the rest, so that it holds whatever other modifiers are down. Enter without
    // Alt falls through to kNone and reaches the show.
    if (enter && alt) return PlayerCommand::kFullscreen;
    // The show reads none of these (nor any letter): its keys are ESC, the
    // digits and + - * /.
    const char letter = letter_of(scancode, key);
    // Shift is let through, so M mutes in either case. With Ctrl the key is left to the show as a
    // control letter, and with Alt or the GUI key it is no command.
    if (letter == 'm' && !ctrl && !alt && (modifiers & KMOD_GUI) == 0) return PlayerCommand::kMute;
    if (letter == 's' && ctrl && !alt) return PlayerCommand::kSaveTake;
    // The arrows belong to the player only with Ctrl; without it they return kNone and
    // key_down_bytes sends their scan codes.
    if (ctrl && !alt && scancode == SDL_SCANCODE_UP) return PlayerCommand::kVolumeUp;
    if (ctrl && !alt && scancode == SDL_SCANCODE_DOWN) return PlayerCommand::kVolumeDown;
    // From here on only Shift makes a difference, and only for F6, F12 and Print Screen; the other
    // keys act the same with any modifier.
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
            return shift ? PlayerCommand::kStepBack : PlayerCommand::kStepForward;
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
            return shift ? PlayerCommand::kFrameShot : PlayerCommand::kScreenshot;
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

// The triggers are missing here because SDL reports them as axes; they come through
// pad_axis_input.
std::optional<PadInput> pad_button_input(uint8_t button) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            return PadInput::kUp;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            return PadInput::kDown;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            return PadInput::kLeft;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            return PadInput::kRight;
        case SDL_CONTROLLER_BUTTON_LEFTSTICK:
            return PadInput::kLeftStickPress;
        case SDL_CONTROLLER_BUTTON_RIGHTSTICK:
            return PadInput::kRightStickPress;
        case SDL_CONTROLLER_BUTTON_A:
            return PadInput::kA;
        case SDL_CONTROLLER_BUTTON_B:
            return PadInput::kB;
        case SDL_CONTROLLER_BUTTON_X:
            return PadInput::kX;
        case SDL_CONTROLLER_BUTTON_Y:
            return PadInput::kY;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
            return PadInput::kLeftShoulder;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
            return PadInput::kRightShoulder;
        case SDL_CONTROLLER_BUTTON_START:
            return PadInput::kStart;
        case SDL_CONTROLLER_BUTTON_BACK:
            return PadInput::kBack;
        default:
            return std::nullopt;
    }
}

// Starts from an action that does nothing and fills in only what the event calls for, so an event
// without a meaning returns the empty one.
InputAction translate_event(InputState& state, const SDL_Event& e) {
    InputAction action;
    switch (e.type) {
        case SDL_QUIT:
            action.close = true;
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) action.close = true;
            // SDL sends SIZE_CHANGED for every change of size, also one made by the program
            // itself, whereas RESIZED is left out for those.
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
            // Other buttons leave `pointer` at kNone, and with it x and y without a meaning.
            if (e.button.button != SDL_BUTTON_LEFT) break;
            action.pointer =
                e.type == SDL_MOUSEBUTTONDOWN ? PointerEvent::kPress : PointerEvent::kRelease;
            action.x = e.button.x;
            action.y = e.button.y;
            break;
        case SDL_KEYDOWN: {
            const SDL_Scancode sc = e.key.keysym.scancode;
            const uint16_t mod = e.key.keysym.mod;
            const SDL_Keycode key = e.key.keysym.sym;
            // Cleared at each press, since not every key press is followed by text: a flag left
            // over from one would swallow the character of a later key.
            state.keypad_text = 0;
            state.player_text = false;
            action.command = player_command(sc, mod, key);
            if (action.command != PlayerCommand::kNone) {
                // The letter a player key may type follows as text: it is not the show's.
                state.player_text = letter_of(sc, key) != 0;
                // Holding a player key does not repeat its command, but for
                // stepping and the volume (F7 and F8 held wind instead, see
                // player.h).
                const bool repeats = action.command == PlayerCommand::kStepForward ||
                                     action.command == PlayerCommand::kStepBack ||
                                     action.command == PlayerCommand::kVolumeUp ||
                                     action.command == PlayerCommand::kVolumeDown;
                // Dropped only after player_text is set, so the text a held M goes on typing is
                // still swallowed. It also comes before the two lines on winding, so `wind` is set
                // by the first press alone and not by its repeats.
                if (e.key.repeat && !repeats) action.command = PlayerCommand::kNone;
                if (action.command == PlayerCommand::kSeekBack) action.wind = -1;
                if (action.command == PlayerCommand::kSeekForward) action.wind = +1;
                break;
            }
            action.key = key_down_bytes(sc, mod, key);
            // Notes the character just entered, for the text event that may follow. With NumLock
            // off there may be no such event, and the next key press clears the note.
            if (keypad_character(sc) != 0) state.keypad_text = action.key.bytes[0];
            break;
        }
        case SDL_TEXTINPUT: {
            const char* text = e.text.text;
            const uint8_t suppressed = state.keypad_text;
            // Used up by this event whether it matches or not, so one key press suppresses at most
            // one text.
            state.keypad_text = 0;
            if (state.player_text) {
                state.player_text = false;
                // Only a text of a single byte is taken for the key's letter; a longer one is
                // handled as ordinary input.
                if (text[0] != '\0' && text[1] == '\0') break;  // the letter of M
            }
            if (suppressed != 0 && static_cast<uint8_t>(text[0]) == suppressed && text[1] == '\0') {
                break;  // the keypad key already entered it
            }
            for (const char* p = text; *p; ++p) {
                const auto c = static_cast<uint8_t>(*p);
                // The speed keys act once an event (a key held repeats them).
                if (const PlayerCommand command = character_command(*p);
                    command != PlayerCommand::kNone) {
                    // A speed character is taken out and the rest of the text kept: "a]b" enters
                    // "ab" and gives kFaster. With several in one event the last one decides.
                    action.command = command;
                    continue;
                }
                // Every byte of a character beyond ASCII is 0x80 or more in UTF-8, so such a
                // character is dropped whole and leaves no stray bytes. `c` is unsigned because
                // plain char may be negative there.
                if (c >= 0x20 && c < 0x7F) action.text += static_cast<char>(c);
            }
            break;
        }
        case SDL_CONTROLLERBUTTONDOWN:
            if (const auto input = pad_button_input(e.cbutton.button)) act(action, *input);
            break;
        case SDL_CONTROLLERAXISMOTION:
            if (const auto input = pad_axis_input(state, e.caxis)) act(action, *input);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            // For a removal `which` is the instance id, the same number the axis events carry.
            // Forgetting the pad also forgets its pushed bits.
            std::erase_if(state.pads, [&](const PadSticks& p) { return p.id == e.cdevice.which; });
            break;
        default:
            break;
    }
    return action;
}

}  // namespace korva
