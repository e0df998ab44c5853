#include "player/sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "core/pc/pc.h"

namespace korva {
namespace {

// ---- sound -------------------------------------------------------------

// The typewriter's chirp starting at `start`: 100 periods, on and off k µs
// each, k from 100 down to 1.
std::vector<SpeakerEdge> chirp_edges(uint64_t start) {
    std::vector<SpeakerEdge> edges;
    uint64_t t = start;
    for (uint64_t k = 100; k >= 1; --k) {
        edges.push_back({t, true});
        t += k * 1000;
        edges.push_back({t, false});
        t += k * 1000;
    }
    return edges;
}

std::vector<int16_t> render_all(SoundGenerator& g, const std::vector<SpeakerEdge>& edges,
                                uint64_t until) {
    std::vector<int16_t> out(static_cast<std::size_t>(samples_completed_by(until) - g.next_sample));
    out.resize(render_sound(g, edges, until, out));
    return out;
}

int peak(const std::vector<int16_t>& s) {
    int p = 0;
    for (const int16_t v : s) p = std::max(p, std::abs(int{v}));
    return p;
}

TEST(Sound, SilenceIsExactlyZero) {
    SoundGenerator g;
    const auto s = render_all(g, {}, 1'000'000'000);
    EXPECT_EQ(s.size(), 48'000u);
    EXPECT_EQ(peak(s), 0);
}

TEST(Sound, ChirpIsAudibleWithinLevelAndEndsInExactSilence) {
    SoundGenerator g;
    const uint64_t start = 5 * kRetracePeriodNs + 12'345;
    const auto s = render_all(g, chirp_edges(start), 2'000'000'000);
    const std::size_t first = static_cast<std::size_t>(samples_completed_by(start));
    EXPECT_EQ(peak(std::vector<int16_t>(s.begin(), s.begin() + first)), 0);
    const int p = peak(s);
    // Clearly audible, and between -20 and -6 dBFS.
    EXPECT_GE(p, 3277);
    EXPECT_LE(p, 16423);
    // Back to exact zero well within a second, with no thump: the line's
    // average level does not stay in the signal.
    const std::size_t after = first + 48'000;
    ASSERT_LT(after, s.size());
    EXPECT_EQ(peak(std::vector<int16_t>(s.begin() + after, s.end())), 0);
}

TEST(Sound, LineLeftOnDecaysToZero) {
    SoundGenerator g;
    const auto s = render_all(g, {{0, true}}, 3'000'000'000);
    EXPECT_GT(peak(s), 0);
    EXPECT_EQ(peak(std::vector<int16_t>(s.end() - 4800, s.end())), 0);
}

TEST(Sound, EachSampleIsTheFractionOfItsPeriodTheLineWasOn) {
    // Sample 0 lasts 62,500 / 3 ns. On for all of it, or for half of it
    // (split into two pulses inside the sample: no edge may be lost).
    SoundGenerator full;
    const auto a = render_all(full, {{0, true}, {20'834, false}}, 20'834);
    SoundGenerator half;
    const auto b =
        render_all(half, {{1000, true}, {6208, false}, {10'000, true}, {15'209, false}}, 20'834);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0], static_cast<int16_t>(std::floor(kLowPassAlpha * kSoundGain + 0.5)));
    EXPECT_NEAR(b[0] * 2, a[0], 2);

    // A pulse shorter than a sample still sounds.
    SoundGenerator blip;
    const auto c = render_all(blip, {{30'000, true}, {31'000, false}}, 1'000'000);
    EXPECT_GT(peak(c), 0);
}

TEST(Sound, SamplesDoNotDependOnHowTheRunIsCut) {
    const std::vector<SpeakerEdge> edges = chirp_edges(kRetracePeriodNs - 3'000'000);
    SoundGenerator whole;
    const auto expected = render_all(whole, edges, 40 * kRetracePeriodNs);

    // Frame by frame, each frame's edges drained at its retrace, as a run does.
    SoundGenerator g;
    std::vector<int16_t> got;
    std::vector<int16_t> buffer(kMaxSamplesPerFrame);
    std::size_t next_edge = 0;
    for (uint64_t n = 1; n <= 40; ++n) {
        std::vector<SpeakerEdge> frame_edges;
        while (next_edge < edges.size() && edges[next_edge].time_ns <= retrace_time(n)) {
            frame_edges.push_back(edges[next_edge++]);
        }
        const std::size_t count = render_sound(g, frame_edges, retrace_time(n), buffer);
        EXPECT_LE(count, kMaxSamplesPerFrame);
        got.insert(got.end(), buffer.begin(), buffer.begin() + count);
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(got.size(), samples_completed_by(40 * kRetracePeriodNs));
}

TEST(Sound, TooSmallBufferDropsButNeverOverruns) {
    SoundGenerator g;
    std::vector<int16_t> small(10, 7);
    EXPECT_EQ(render_sound(g, {}, 1'000'000'000, std::span(small).first(5)), 5u);
    EXPECT_EQ(small[5], 7);
    EXPECT_EQ(g.next_sample, 48'000u);
}

// ---- the sound device's volume ----------------------------------------

TEST(Volume, GainFollowsTheSquareOfTheSetting) {
    struct Case {
        uint32_t volume, gain;
    };
    for (const Case& c : {Case{100, 65536}, Case{0, 0}, Case{50, 16384}, Case{10, 655}, Case{1, 7},
                          Case{99, 64232}, Case{250, 65536}}) {
        EXPECT_EQ(volume_gain(c.volume), c.gain) << c.volume;
    }
    // Louder never gets quieter.
    for (uint32_t v = 1; v <= 100; ++v) EXPECT_GT(volume_gain(v), volume_gain(v - 1)) << v;
}

TEST(Volume, ScalesWithRoundingAndNeverOverflows) {
    struct Case {
        int16_t in;
        uint32_t gain;
        int16_t out;
    };
    for (const Case& c : {
             Case{32767, 65536, 32767}, Case{-32768, 65536, -32768},  // unchanged at full volume
             Case{12000, 16384, 3000}, Case{-12000, 16384, -3000}, Case{3, 32768, 2},
             Case{-3, 32768, -2},                    // halves go away from zero, alike both ways
             Case{1, 32767, 0}, Case{-1, 32767, 0},  // below a half: 0
             Case{-32768, 0, 0}, Case{32767, 1, 0}, Case{-32768, 65535, -32768},
             Case{32767, 70000, 32767},  // gain capped at 65536
         }) {
        const int16_t in[1] = {c.in};
        int16_t out[1] = {0x5555};
        apply_gain(in, c.gain, out);
        EXPECT_EQ(out[0], c.out) << c.in << " x " << c.gain;
    }
    // A frame's samples: full volume copies them, and an output shorter than
    // the input is filled without a write past its end.
    std::vector<int16_t> in(kMaxSamplesPerFrame);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int16_t>(i * 97 - 16000);
    std::vector<int16_t> copy(in.size());
    apply_gain(in, 65536, copy);
    EXPECT_EQ(copy, in);
    std::vector<int16_t> shorter(10, 0);
    apply_gain(in, 16384, std::span<int16_t>(shorter.data(), 5));
    EXPECT_EQ(shorter[4], (in[4] * 16384 + (in[4] >= 0 ? 32768 : -32768)) / 65536);
    EXPECT_EQ(shorter[5], 0);
}

}  // namespace
}  // namespace korva
