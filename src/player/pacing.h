// Frames shown at the display's emulated rate (70.086 per second of wall
// time) whatever the monitor's refresh: frame n is due at
// base_time + (n - base_frame) x period, the period halved or doubled for
// each step of the player's speed.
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
    int8_t speed = 0;  // the period is kFramePeriodNs / 2^speed
};

// The wall time from one frame to the next at `speed` (see PlayerState).
int64_t frame_period(int8_t speed);
// How far behind counts as a stall at `speed`: kStallNs, or two frames
// where a frame lasts longer (the slowest speeds).
int64_t stall_ns(int8_t speed);

struct PaceStep {
    int64_t wake_at = 0;     // frame n is due then (now or earlier: at once)
    bool present = true;     // false: presenting is too slow, drop this frame
    bool restarted = false;  // the schedule was reset (stale sound should go)
};

// Frame n at `speed`; a new speed starts the schedule afresh.
PaceStep pace_frame(Pacer& pacer, uint64_t frame, int64_t now, int8_t speed = 0);

// When frame n is due on the current schedule (the pacer must have started).
int64_t frame_due(const Pacer& pacer, uint64_t frame);

// Starts the schedule afresh at frame n, due now (after a pause or a seek),
// at the pacer's speed.
void restart_pacing(Pacer& pacer, uint64_t frame, int64_t now);

}  // namespace korva
