// The run without window or sound device: the emulated clock runs as fast
// as the machine allows, and only what the options ask for is produced.
#pragma once

#include <cstdio>

#include "frontends/cli/options.h"

namespace korva {

// Runs the show headless and returns the process exit status. Checksum
// lines and, at the end, the console's bytes go to `out`; failures to
// stderr. A path that cannot be written gives status 1 before the show
// starts.
int run_headless(const Options& options, std::FILE* out);

}  // namespace korva
