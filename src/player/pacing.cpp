#include "player/pacing.h"

namespace korva {

int64_t frame_due(const Pacer& pacer, uint64_t frame) {
    return pacer.base_time + static_cast<int64_t>(frame - pacer.base_frame) * kFramePeriodNs;
}

void restart_pacing(Pacer& pacer, uint64_t frame, int64_t now) {
    pacer = Pacer{true, now, frame};
}

PaceStep pace_frame(Pacer& pacer, uint64_t frame, int64_t now) {
    PaceStep step;
    if (!pacer.started || frame < pacer.base_frame) {
        restart_pacing(pacer, frame, now);
        step.wake_at = now;
        return step;
    }
    const int64_t due = frame_due(pacer, frame);
    if (now - due > kStallNs) {
        restart_pacing(pacer, frame, now);
        step.wake_at = now;
        step.restarted = true;
        return step;
    }
    step.wake_at = due;
    // More than a whole frame late: the next frame is already due, so this
    // one is not shown at all.
    step.present = now - due < kFramePeriodNs;
    return step;
}

}  // namespace korva
