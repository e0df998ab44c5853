#include "player/refresh_pacing.h"

#include <algorithm>
#include <bit>

namespace korva {

namespace {

int64_t abs64(int64_t v) {
    return v < 0 ? -v : v;
}

// a / b rounded to the nearest whole number (b > 0, a >= 0).
int64_t round_div(int64_t a, int64_t b) {
    return (a + b / 2) / b;
}

}  // namespace

RefreshClock make_refresh_clock(int64_t nominal_period_ns) {
    RefreshClock c;
    c.nominal_ns = std::max<int64_t>(nominal_period_ns, 0);
    c.period_q8 = c.nominal_ns * 256;
    return c;
}

namespace {

// Sets the timeline afresh at a measured refresh.
void anchor_at(RefreshClock& c, int64_t t) {
    c.last = t;
    c.count = 0;
    c.anchor_time = t;
    c.anchor_count = 0;
    c.have_mid = false;
    c.outliers = 0;
}

}  // namespace

RefreshTick observe_refresh(RefreshClock& c, int64_t t) {
    RefreshTick tick;
    tick.time = t;
    if (!c.started) {
        c.started = true;
        anchor_at(c, t);
        tick.next = t + c.period_q8 / 256;
        return tick;
    }
    const int64_t elapsed = t - c.last;
    if (c.period_q8 <= 0) {
        // The display did not say its period: the first interval is the guess.
        if (elapsed > 0) c.period_q8 = elapsed * 256;
        anchor_at(c, t);
        tick.next = t + std::max<int64_t>(elapsed, 0);
        return tick;
    }
    const int64_t period = c.period_q8 / 256;
    const bool regular = c.count - c.anchor_count >= kRegularRefreshes;
    const int64_t q =
        std::max<int64_t>(1, round_div(std::max<int64_t>(elapsed, 0) * 256, c.period_q8));
    tick.refreshes = static_cast<uint32_t>(std::min<int64_t>(q, UINT32_MAX));
    if (q > 64) {
        // A long gap (nothing was shown for a while): the timeline picks up
        // at the measurement, its period as it was.
        anchor_at(c, t);
        tick.next = t + period;
        return tick;
    }
    const int64_t predicted = c.last + q * c.period_q8 / 256;
    const int64_t error = t - predicted;
    const bool off = abs64(error) > period / 4;
    c.outliers = static_cast<uint8_t>(c.outliers << 1 | (off ? 1 : 0));
    if (off) {
        if (std::popcount(c.outliers) < 3) {
            // One swap off the timeline (the scheduler ran something else
            // first): the timeline goes on without it.
            c.last = predicted;
            c.count += static_cast<uint64_t>(q);
            tick.time = predicted;
            tick.next = predicted + period;
            if (regular) tick.period = period;
            return tick;
        }
        // Several lately: the refreshes are not where the timeline is. The rate
        // changed, the display has no steady refresh (a variable rate), or
        // the swaps do not wait for one. The measurement is taken as it is,
        // and the interval as the new guess of the period.
        if (elapsed > 0) c.period_q8 = elapsed * 256;
        anchor_at(c, t);
        tick.next = t + c.period_q8 / 256;
        return tick;
    }
    c.count += static_cast<uint64_t>(q);
    // The timeline follows each measurement by an eighth of its error.
    c.last = predicted + error / 8;
    const uint64_t n = c.count - c.anchor_count;
    if (n >= 16) {
        c.period_q8 = (t - c.anchor_time) * 256 / static_cast<int64_t>(n);
    } else {
        c.period_q8 = std::max<int64_t>(c.period_q8 + error * 256 / (4 * q), 256);
    }
    if (!c.have_mid && n >= kAnchorRefreshes) {
        c.mid_time = t;
        c.mid_count = c.count;
        c.have_mid = true;
    }
    if (c.have_mid && n >= 2 * kAnchorRefreshes) {
        c.anchor_time = c.mid_time;
        c.anchor_count = c.mid_count;
        c.have_mid = false;
    }
    tick.time = c.last;
    tick.next = c.last + c.period_q8 / 256;
    if (n >= kRegularRefreshes) tick.period = c.period_q8 / 256;
    return tick;
}

namespace {

constexpr int64_t kPeriod = kFramePeriodNs;
// How close to a frame away from the sound the locked clock may come.
constexpr int64_t kMargin = kPeriod / 32;

// The refreshes a frame when `period` locks (0: it does not). A lock
// holds until the period is twice the tolerance away, so that a period
// measured near the edge does not lock and unlock by turns.
uint32_t lock_factor(int64_t period, uint32_t locked) {
    if (period <= 0) return 0;
    const int64_t k = round_div(kPeriod, period);
    if (k < 1 || k > 8) return 0;
    const int64_t tolerance = kLockTolerancePpm * (static_cast<int64_t>(k) == locked ? 2 : 1);
    if (abs64(k * period - kPeriod) * 1'000'000 > tolerance * kPeriod) return 0;
    return static_cast<uint32_t>(k);
}

// How far the sound (the wall clock) is past the start of frame n at `t`.
int64_t sound_past(const RefreshPacer& p, uint64_t n, int64_t t) {
    return t - frame_due(p.clock, n);
}

uint64_t locked_frame(const RefreshPacer& p) {
    return p.lock_frame + p.quanta / p.per_frame;
}

// Locks the clock at the refresh at `t`: each frame k refreshes of
// `period`. The frame's first refresh is placed where the drift has the
// most room: a display slightly slower than k refreshes a frame makes each
// frame come a little later than the one before, so they start early (up
// to a frame before their sound), and the other way round; an exact
// multiple sits in the middle.
void lock(RefreshPacer& p, uint32_t k, int64_t t, int64_t period) {
    const int64_t drift = static_cast<int64_t>(k) * period - kPeriod;
    int64_t first;  // the sound past the frame's start at its first refresh
    if (drift > 0) {
        first = -kPeriod + 2 * kMargin;
    } else if (drift < 0) {
        first = kPeriod - 2 * kMargin - (static_cast<int64_t>(k) - 1) * period;
    } else {
        first = -(static_cast<int64_t>(k) - 1) * period / 2;
    }
    // The show's time at t: frame f, and the k-th part of it that t is in.
    const int64_t s = t - first - p.clock.base_time;
    uint64_t f = p.clock.base_frame;
    int64_t into = s;
    if (s >= 0) {
        f += static_cast<uint64_t>(s / kPeriod);
        into = s % kPeriod;
    } else {
        into = 0;
    }
    uint64_t part = static_cast<uint64_t>(into * static_cast<int64_t>(k) / kPeriod);
    if (f < p.shown) {
        f = p.shown;
        part = k - 1;
    }
    p.per_frame = k;
    p.lock_frame = f;
    p.quanta = part;
}

}  // namespace

void restart_refresh_pacing(RefreshPacer& p, uint64_t frame, int64_t refresh_time) {
    p = RefreshPacer{};
    p.started = true;
    restart_pacing(p.clock, frame, refresh_time);
    p.shown = frame == 0 ? 0 : frame - 1;
    p.last_refresh = refresh_time;
}

RefreshPick pick_frame(RefreshPacer& p, int64_t t, int64_t period) {
    RefreshPick pick;
    if (!p.started) restart_refresh_pacing(p, p.shown + 1, t);
    // Far behind (a stall, a dragged window, a suspended machine): start
    // afresh at the next frame rather than race through the missed ones.
    if (sound_past(p, p.shown + 1, t) > kStallNs) {
        restart_refresh_pacing(p, p.shown + 1, t);
        pick.restarted = true;
    }
    const uint32_t k = lock_factor(period, p.per_frame);
    if (k != p.per_frame) {
        if (k == 0) {
            p.per_frame = 0;
        } else {
            lock(p, k, t, period);
        }
    } else if (k != 0) {
        const int64_t elapsed = std::max<int64_t>(t - p.last_refresh, 0);
        p.quanta += static_cast<uint64_t>(std::max<int64_t>(1, round_div(elapsed, period)));
    }

    uint64_t frame = 0;
    if (p.per_frame == 0) {
        // The newest frame due by the wall clock.
        const int64_t since = t - p.clock.base_time;
        frame = since < 0 ? p.shown : p.clock.base_frame + static_cast<uint64_t>(since / kPeriod);
        frame = std::max(frame, p.shown);
    } else {
        frame = locked_frame(p);
        const uint64_t k64 = p.per_frame;
        // A new frame more than a frame before its sound: the last one
        // stays a refresh longer.
        if (frame > p.shown && sound_past(p, frame, t) < -kPeriod + kMargin) {
            frame -= 1;
            p.quanta = (frame - p.lock_frame) * k64 + (k64 - 1);
        }
        // The picture nearly a frame behind its sound: on to the next frame
        // a refresh early.
        while (sound_past(p, frame, t) > kPeriod - kMargin) {
            frame += 1;
            p.quanta = (frame - p.lock_frame) * k64;
        }
        pick.locked = true;
    }
    p.shown = frame;
    p.last_refresh = t;
    pick.frame = frame;
    return pick;
}

}  // namespace korva
