// Pacing to the display's refresh, simulated: ten minutes of refreshes at
// the rates displays have, through the refresh clock (as the window feeds
// it, with the display's nominal rate in whole hertz as SDL reports it) and
// the pacer, and what each refresh showed checked against the show's clock.
#include "player/refresh_pacing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace korva {
namespace {

constexpr int64_t kP = kFramePeriodNs;
constexpr int64_t kStart = 1'000'000'000'000;  // any origin

// What a run of refreshes showed: the frame of each, and when it was up.
struct Shown {
    std::vector<uint64_t> frame;
    std::vector<int64_t> at;
    bool restarted = false;
    bool locked_at_end = false;
};

// Refreshes 0..count-1 at the times `refresh_at` gives; the swap of each is
// measured at `measured_at` (the refresh time plus jitter). Frame 1 is due
// at refresh 0.
Shown run(int64_t count, const std::function<int64_t(int64_t)>& refresh_at,
          const std::function<int64_t(int64_t)>& measured_at, int64_t nominal_ns) {
    Shown s;
    RefreshClock clock = make_refresh_clock(nominal_ns);
    RefreshPacer pacer;
    restart_refresh_pacing(pacer, 1, refresh_at(0));
    RefreshPick pick = pick_frame(pacer, refresh_at(0), 0);
    s.frame.push_back(pick.frame);
    s.at.push_back(refresh_at(0));
    RefreshTick tick = observe_refresh(clock, measured_at(0));
    for (int64_t i = 1; i < count; ++i) {
        pick = pick_frame(pacer, tick.next, tick.period);
        s.restarted = s.restarted || pick.restarted;
        s.locked_at_end = pick.locked;
        s.frame.push_back(pick.frame);
        s.at.push_back(refresh_at(i));
        tick = observe_refresh(clock, measured_at(i));
    }
    return s;
}

Shown run_at(double hz, double seconds, int64_t jitter_ns = 0) {
    const double period = 1e9 / hz;
    const auto at = [=](int64_t i) { return kStart + std::llround(i * period); };
    // A fixed pseudo-random jitter in [-jitter, +jitter].
    const auto measured = [=](int64_t i) {
        if (jitter_ns == 0) return at(i);
        const uint64_t h = (static_cast<uint64_t>(i) + 1) * 0x9E3779B97F4A7C15ull;
        return at(i) + static_cast<int64_t>((h >> 33) % (2 * jitter_ns + 1)) - jitter_ns;
    };
    return run(std::llround(seconds * hz), at, measured, std::llround(1e9 / std::round(hz)));
}

// How far the sound (the wall clock) was past the start of the frame on
// screen, at each refresh from `from` ns on.
std::vector<int64_t> sound_past_picture(const Shown& s, int64_t from = 0) {
    std::vector<int64_t> e;
    for (std::size_t i = 0; i < s.frame.size(); ++i) {
        if (s.at[i] - kStart < from) continue;
        e.push_back(s.at[i] - (kStart + static_cast<int64_t>(s.frame[i] - 1) * kP));
    }
    return e;
}

// The refresh clock settles within the first second (its guess of the
// period from the display's whole hertz is off until then).
constexpr int64_t kSettled = 1'000'000'000;

// How many refreshes showed each frame, from frame `first` to the last one
// that was followed by another.
std::map<uint64_t, int> times_shown(const Shown& s, uint64_t first) {
    std::map<uint64_t, int> count;
    for (uint64_t f = first; f < s.frame.back(); ++f) count[f] = 0;
    for (const uint64_t f : s.frame) {
        if (f >= first && f < s.frame.back()) ++count[f];
    }
    return count;
}

TEST(RefreshPacing, TenMinutesAtEachRateShowEveryFrameAsOftenAsTheRateAllowsInStepWithTheSound) {
    struct Case {
        double hz;
        std::set<int> shown;  // how many refreshes each frame may get
        bool locked;
    };
    const std::vector<Case> cases = {
        {50, {0, 1}, false},  {59.94, {0, 1}, false}, {60, {0, 1}, false},  {75, {1, 2}, false},
        {120, {1, 2}, false}, {144, {2, 3}, false},   {240, {3, 4}, false}, {140.17, {2}, true},
        {70.0, {0, 1}, true}, {70.086, {1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hz) + " Hz");
        const Shown s = run_at(c.hz, 600);
        EXPECT_FALSE(s.restarted);
        EXPECT_EQ(s.locked_at_end, c.locked);
        // Never back, and the sound within a frame of the picture all along (once
        // the clock has settled).
        int64_t worst = 0;
        for (std::size_t i = 0; i < s.frame.size(); ++i) {
            if (i > 0) {
                ASSERT_GE(s.frame[i], s.frame[i - 1]) << "refresh " << i;
            }
        }
        for (const int64_t e : sound_past_picture(s, kSettled))
            worst = std::max(worst, std::abs(e));
        EXPECT_LT(worst, kP) << "the picture and the sound came a frame apart";
        // The whole ten minutes of frames went by.
        EXPECT_NEAR(static_cast<double>(s.frame.back()), 600 * 1e9 / kP, 2);
        // After the first second (the clock settles), each frame as often as
        // the rate allows, and never two dropped in a row.
        std::map<int, int> histogram;
        uint64_t dropped_in_a_row = 0, most_in_a_row = 0;
        for (const auto& [frame, n] : times_shown(s, 71)) {
            ++histogram[n];
            dropped_in_a_row = n == 0 ? dropped_in_a_row + 1 : 0;
            most_in_a_row = std::max(most_in_a_row, dropped_in_a_row);
        }
        for (const auto& [n, frames] : histogram) {
            EXPECT_TRUE(c.shown.count(n) != 0) << frames << " frames shown " << n << " times";
        }
        EXPECT_LE(most_in_a_row, 1u);
    }
}

TEST(RefreshPacing, AtSixtyHertzTheFramesThatCannotBeShownAreSpreadEvenly) {
    for (const double hz : {60.0, 59.94}) {
        SCOPED_TRACE(std::to_string(hz) + " Hz");
        const Shown s = run_at(hz, 600);
        std::vector<uint64_t> dropped;
        for (const auto& [frame, n] : times_shown(s, 71)) {
            if (n == 0) dropped.push_back(frame);
        }
        // 70.086 - 60 frames a second cannot be shown.
        const double seconds = static_cast<double>(s.frame.back() - 71) * kP / 1e9;
        EXPECT_NEAR(dropped.size() / seconds, 1e9 / kP - hz, 0.01);
        // Evenly: the gaps between them differ by at most one frame.
        std::set<uint64_t> gaps;
        for (std::size_t i = 1; i < dropped.size(); ++i) gaps.insert(dropped[i] - dropped[i - 1]);
        ASSERT_FALSE(gaps.empty());
        EXPECT_LE(*gaps.rbegin() - *gaps.begin(), 1u)
            << "gaps from " << *gaps.begin() << " to " << *gaps.rbegin();
    }
}

TEST(RefreshPacing, MeasuredSwapTimesWithJitterStillShowEveryFrameTwiceAt140Hz) {
    // Swaps measured up to 0.7 ms off the refresh, as a busy machine does.
    const Shown s = run_at(140.17, 600, 700'000);
    EXPECT_FALSE(s.restarted);
    EXPECT_TRUE(s.locked_at_end);
    std::map<int, int> histogram;
    for (const auto& [frame, n] : times_shown(s, 71)) ++histogram[n];
    EXPECT_EQ(histogram, (std::map<int, int>{{2, static_cast<int>(s.frame.back() - 71)}}));
    for (const int64_t e : sound_past_picture(s, kSettled)) ASSERT_LT(std::abs(e), kP);

    // At 60 Hz the jitter never makes two frames in a row go unshown.
    const Shown sixty = run_at(60, 120, 700'000);
    int in_a_row = 0;
    for (const auto& [frame, n] : times_shown(sixty, 71)) {
        in_a_row = n == 0 ? in_a_row + 1 : 0;
        ASSERT_LE(in_a_row, 1) << "frame " << frame;
    }
}

TEST(RefreshPacing, AVariableRateDisplayShowsTheNewestDueFrameAtEachRefresh) {
    // Refreshes whenever the display takes them, 48 to 144 a second.
    std::vector<int64_t> times = {kStart};
    uint64_t state = 12345;
    while (times.back() < kStart + 600'000'000'000) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        times.push_back(times.back() + 6'944'444 +
                        static_cast<int64_t>((state >> 33) % 13'888'889));
    }
    RefreshPacer pacer;
    restart_refresh_pacing(pacer, 1, times[0]);
    Shown s;
    for (const int64_t t : times) {
        const RefreshPick pick = pick_frame(pacer, t, 0);
        EXPECT_FALSE(pick.restarted);
        s.frame.push_back(pick.frame);
        s.at.push_back(t);
    }
    const std::vector<int64_t> e = sound_past_picture(s);
    for (std::size_t i = 0; i < e.size(); ++i) {
        // The frame shown is due (its start passed) and the next is not.
        ASSERT_GE(e[i], 0) << i;
        ASSERT_LT(e[i], kP) << i;
    }
    int in_a_row = 0;
    for (const auto& [frame, n] : times_shown(s, 1)) {
        in_a_row = n == 0 ? in_a_row + 1 : 0;
        ASSERT_LE(in_a_row, 1) << "frame " << frame;
    }
}

TEST(RefreshPacing, MissedRefreshesAreCountedAndAStallStartsAfresh) {
    RefreshClock clock = make_refresh_clock(16'666'667);
    RefreshTick tick;
    int64_t t = kStart;
    for (int i = 0; i < 100; ++i, t += 16'666'667) tick = observe_refresh(clock, t);
    EXPECT_EQ(tick.refreshes, 1u);
    EXPECT_NEAR(static_cast<double>(tick.period), 16'666'667, 2);
    // A swap that took three refreshes.
    t += 2 * 16'666'667;
    tick = observe_refresh(clock, t);
    EXPECT_EQ(tick.refreshes, 3u);
    EXPECT_NEAR(static_cast<double>(tick.next - t), 16'666'667, 2);
    EXPECT_NE(tick.period, 0);

    // A display that does not say its rate, and then changes it.
    clock = make_refresh_clock(0);
    t = kStart;
    for (int i = 0; i < 100; ++i, t += 6'944'444) tick = observe_refresh(clock, t);
    EXPECT_NEAR(static_cast<double>(tick.period), 6'944'444, 2);
    for (int i = 0; i < 100; ++i, t += 16'666'667) tick = observe_refresh(clock, t);
    EXPECT_NEAR(static_cast<double>(tick.period), 16'666'667, 2);
    EXPECT_EQ(tick.refreshes, 1u);

    // The pacer far behind its clock (the machine was suspended): the next
    // frame, due now, rather than a race through the missed ones.
    RefreshPacer pacer;
    restart_refresh_pacing(pacer, 100, kStart);
    EXPECT_EQ(pick_frame(pacer, kStart, 0).frame, 100u);
    EXPECT_EQ(pick_frame(pacer, kStart + 3 * kP, 0).frame, 103u);
    const RefreshPick late = pick_frame(pacer, kStart + 5'000'000'000, 0);
    EXPECT_TRUE(late.restarted);
    EXPECT_EQ(late.frame, 104u);
    EXPECT_EQ(pick_frame(pacer, kStart + 5'000'000'000 + kP, 0).frame, 105u);
}

}  // namespace
}  // namespace korva
