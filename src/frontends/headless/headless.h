// The run without window or sound device: the emulated clock runs as fast
// as the machine allows, and only what the options ask for is produced.
#pragma once

#include <cstdio>

#include "player/settings.h"
#include "player/stop.h"

namespace korva {

// Runs the show headless and returns the process exit status. Checksum
// lines and, at the end, the console's bytes go to `out`; failures to
// stderr. A path that cannot be written gives status 1 before the show
// starts; a failed write ends the run at once with status 1; a stop
// request ends it after the frame it is on, every output finalised, with
// status 128 + the signal.
//
// With --from N the frames before N run with their keys but write nothing.
// Frame n's sound is what plays up to its retrace (the samples that end
// after retrace n - 1 begins and no later than retrace n begins; frame 1's
// begin with the show), so the outputs from frame N hold the sound from
// retrace N - 1 on: the WAV file is the tail of a whole run's, and the
// checksum lines and recorded frames are those of frames N onward. The
// sound of the skipped frames is made and dropped, which keeps the sound
// that follows exact.
int run_headless(const Settings& options, std::FILE* out, StopRequest stop = {});

}  // namespace korva
