// Frames shown at the display's emulated rate (70.086 per second of wall
// time) whatever the monitor's refresh: frame n is due at
// base_time + (n - base_frame) x period.
#pragma once

#include <cstdint>

#include "core/pc/pc.h"

namespace korva {

inline constexpr int64_t kFramePeriodNs = static_cast<int64_t>(kRetracePeriodNs);
// Further behind than this (a dragged window, a suspended machine) the
// schedule starts afresh instead of racing to catch up.
inline constexpr int64_t kStallNs = 100'000'000;

struct Pacer {
    bool started = false;
    int64_t base_time = 0;
    uint64_t base_frame = 0;
};

struct PaceStep {
    int64_t wake_at = 0;     // frame n is due then (now or earlier: at once)
    bool present = true;     // false: presenting is too slow, drop this frame
    bool restarted = false;  // the schedule was reset (stale sound should go)
};

PaceStep pace_frame(Pacer& pacer, uint64_t frame, int64_t now);

// When frame n is due on the current schedule (the pacer must have started).
int64_t frame_due(const Pacer& pacer, uint64_t frame);

// Starts the schedule afresh at frame n, due now (after a pause or a seek).
void restart_pacing(Pacer& pacer, uint64_t frame, int64_t now);

}  // namespace korva
