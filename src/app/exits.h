// The program's two ends besides a frontend's stop.
#pragma once

#include "pc/pc.h"

namespace korva {

inline constexpr int kExitFarewell = 0;
// The original left with status 0 here; reporting a failure as success is
// a fault, so running out of memory ends with status 1.
inline constexpr int kExitOutOfMemory = 1;

// Back to text mode, the out-of-memory line, status 1.
[[noreturn]] void exit_out_of_memory(Pc& pc);
// Back to text mode, the farewell line, status 0.
[[noreturn]] void exit_farewell(Pc& pc);

}  // namespace korva
