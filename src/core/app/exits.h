// How the show ends, and every exit status of the program in one place.
#pragma once

#include "core/pc/pc.h"

namespace korva {

// The show's own two ends.
inline constexpr int kExitFarewell = 0;
// The original left with status 0 here; reporting a failure as success is
// a fault, so running out of memory ends with status 1.
inline constexpr int kExitOutOfMemory = 1;

// The program's: a file or the display that cannot be used, and a bad option.
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
// A run ended by signal s exits with 128 + s, as shells report it.
inline constexpr int kExitSignalBase = 128;

// Back to text mode, the out-of-memory line, status 1. The caller returns.
void exit_out_of_memory(Pc& pc);
// Back to text mode, the farewell line, status 0. The caller returns.
void exit_farewell(Pc& pc);

}  // namespace korva
