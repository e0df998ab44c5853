// The show in a window with sound (SDL2), paced at the display's 70.086
// frames a second of wall time.
#pragma once

#include "player/settings.h"
#include "player/stop.h"

namespace korva {

// Plays the show and returns the process exit status. Without a display
// it says so in one line on stderr and returns 1 before the show starts;
// without a sound device it warns once and plays silently. A stop request
// ends the run after the frame it is on (status 128 + the signal); a
// display that goes away ends it at once (status 1); a window destroyed
// from outside ends it as closing it does. Every output is finalised.
int run_window(const Settings& options, StopRequest stop = {});

}  // namespace korva
