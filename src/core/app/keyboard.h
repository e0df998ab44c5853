// The keyboard commands of the main loop.
#pragma once

namespace korva {

struct Show;

// Takes at most one character from the console and acts on it. ESC ends
// the show (the farewell exit); returns false then, true otherwise.
bool poll_keyboard(Show& show);

}  // namespace korva
