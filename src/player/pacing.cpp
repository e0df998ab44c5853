#include "player/pacing.h"

#include <algorithm>

namespace korva {

namespace {

// Show time into wall time at `speed`.
int64_t at_speed(int64_t show_ns, int8_t speed) {
    return speed >= 0 ? show_ns / (int64_t{1} << speed) : show_ns * (int64_t{1} << -speed);
}

}  // namespace

int64_t frame_period(int8_t speed) {
    return at_speed(kFramePeriodNs, speed);
}

int64_t stall_ns(int8_t speed) {
    return std::max(kStallNs, 2 * frame_period(speed));
}

int64_t frame_due(const Pacer& pacer, uint64_t frame) {
    const int64_t elapsed = static_cast<int64_t>(frame - pacer.base_frame) * kFramePeriodNs;
    return pacer.base_time + at_speed(elapsed, pacer.speed);
}

void restart_pacing(Pacer& pacer, uint64_t frame, int64_t now) {
    pacer = Pacer{true, now, frame, pacer.speed};
}

PaceStep pace_frame(Pacer& pacer, uint64_t frame, int64_t now, int8_t speed) {
    PaceStep step;
    if (!pacer.started || frame < pacer.base_frame || speed != pacer.speed) {
        pacer.speed = speed;
        restart_pacing(pacer, frame, now);
        step.wake_at = now;
        return step;
    }
    const int64_t due = frame_due(pacer, frame);
    if (now - due > stall_ns(pacer.speed)) {
        restart_pacing(pacer, frame, now);
        step.wake_at = now;
        step.restarted = true;
        return step;
    }
    step.wake_at = due;
    // More than a whole frame late: the next frame is already due, so this
    // one is not shown at all.
    step.present = now - due < frame_period(pacer.speed);
    return step;
}

}  // namespace korva
