// The show in a window with sound (SDL2), paced at the display's 70.086
// frames a second of wall time.
#pragma once

#include "frontends/cli/options.h"

namespace korva {

// Plays the show and returns the process exit status. Without a display
// it says so in one line on stderr and returns 1 before the show starts;
// without a sound device it warns once and plays silently.
int run_window(const Options& options);

}  // namespace korva
