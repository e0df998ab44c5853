// The window run through its module (frontends/loader/modules.h): SDL is
// loaded only here.
#pragma once

#include "player/settings.h"
#include "player/stop.h"

namespace korva {

// Plays the show in a window through the window module and returns the
// exit status; 1 with a one-line reason when the module cannot be loaded.
int run_window_module(const Settings& options, StopRequest stop);

}  // namespace korva
