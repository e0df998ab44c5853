// Pacing to the display's refresh (a presenter with vsync): each refresh
// shows the newest frame that is due by the show's clock then, so the
// picture never runs ahead of or behind the sound by a frame.
//
// Two pure parts, fed with times by the frontend:
//  - RefreshClock turns the measured times at which buffer swaps came back
//    (jittery: the scheduler, the driver) into a steady timeline of
//    refreshes: the smoothed time of each, how many passed since the last
//    swap, when the next one comes, and the period once it is regular.
//  - RefreshPacer picks the frame each refresh shows. Its clock is the wall
//    clock (the sound device's): frame n is due at base + (n - base_frame) x
//    the frame period. When the display's refresh is within kLockTolerance
//    of a whole number k of refreshes a frame (140 Hz against 70.086 frames
//    a second), the clock is locked to the refreshes instead: each frame
//    shows for exactly k of them, and the clock may then move away from the
//    wall clock, by less than a frame either way; where it would go further,
//    one frame shows once more or once less.
#pragma once

#include <cstdint>

#include "player/pacing.h"

namespace korva {

struct RefreshClock {
    bool started = false;
    int64_t last = 0;        // smoothed time of the last refresh, ns
    int64_t period_q8 = 0;   // refresh period in 1/256 ns; 0 until measured
    int64_t nominal_ns = 0;  // what the display says its period is (0: unknown)
    uint64_t count = 0;      // refreshes since the timeline was last set
    // The period is measured over many refreshes, so that the jitter of
    // single swaps hardly counts: from the anchor's measured time to the
    // latest, over the refreshes between. The anchor moves up to `mid`
    // every kAnchorRefreshes, so that the measurement follows slow changes.
    int64_t anchor_time = 0;
    uint64_t anchor_count = 0;
    int64_t mid_time = 0;
    uint64_t mid_count = 0;
    bool have_mid = false;
    uint8_t outliers = 0;  // of the last eight swaps, those that came off the timeline (bits)
};

struct RefreshTick {
    int64_t time = 0;        // the smoothed time of the refresh the swap came back at
    uint32_t refreshes = 1;  // refreshes since the last swap (more than 1: some were missed)
    int64_t next = 0;        // when the next refresh is due
    int64_t period = 0;      // the refresh period, once regular; 0 while unknown or irregular
};

// Refreshes measured in a row before the period counts as regular.
inline constexpr uint64_t kRegularRefreshes = 64;
inline constexpr uint64_t kAnchorRefreshes = 1024;

// Starts a clock for a display whose mode gives `nominal_period_ns` (0 when
// it does not say).
RefreshClock make_refresh_clock(int64_t nominal_period_ns);

// A swap came back at `swapped_at` (ns, any origin).
RefreshTick observe_refresh(RefreshClock& clock, int64_t swapped_at);

// Within this share of a whole number of refreshes a frame (in millionths),
// the show's clock locks to the display.
inline constexpr int64_t kLockTolerancePpm = 2'500;

struct RefreshPacer {
    bool started = false;
    Pacer clock;               // the wall clock's schedule: frame n due at frame_due(clock, n)
    uint64_t shown = 0;        // the frame the last refresh showed
    int64_t last_refresh = 0;  // when that refresh was
    // Locked to the display: `per_frame` refreshes each frame, counted from
    // `lock_frame` (frame = lock_frame + quanta / per_frame).
    uint32_t per_frame = 0;  // 0: not locked
    uint64_t lock_frame = 0;
    uint64_t quanta = 0;
};

struct RefreshPick {
    uint64_t frame = 0;      // the frame to show (the one shown before: show it again)
    bool restarted = false;  // the schedule started afresh (stale sound should go)
    bool locked = false;     // the clock is locked to the refreshes
};

// Starts the schedule afresh: frame `frame` shows at the refresh at
// `refresh_time` (after a pause or a seek, and at the start).
void restart_refresh_pacing(RefreshPacer& pacer, uint64_t frame, int64_t refresh_time);

// The frame that the refresh at `refresh_time` shows; `period` is the
// display's regular period (RefreshTick::period), 0 when it has none. Never
// a frame before the one shown last. Far behind (a stall), the schedule
// starts afresh at the next frame.
RefreshPick pick_frame(RefreshPacer& pacer, int64_t refresh_time, int64_t period);

}  // namespace korva
