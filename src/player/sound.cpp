/*
 * Turns speaker edges into 16-bit samples by walking emulated time from edge to edge. Each stretch
 * adds its on-time to the sample in progress; when the walk reaches a sample's end, the collected
 * duty goes through the two filters and out to the sink. All state lives in the generator, so a
 * sample may begin in one call and finish in a later one, and calls must follow each other in
 * time. Volume is a separate step on finished samples and leaves the generator alone.
 */
#include "player/sound.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/app/core.h"

namespace korva {

namespace {

// Counted in nanoseconds: the largest time that still fits 64 bits after the conversion to sound
// units.
constexpr uint64_t kMaxUnits = std::numeric_limits<uint64_t>::max() / kSoundUnitsPerNs;

// States this small are below any audible or even representable sample;
// setting them to zero keeps the filters out of subnormal numbers.
constexpr double kNegligible = 1e-9;

struct SampleSink {
    std::span<int16_t> out;
    std::size_t written = 0;

    void put(int16_t v) {
        if (written < out.size()) out[written] = v;
        // Counts dropped samples too, so a short buffer changes neither the filters nor the sample
        // index.
        ++written;
    }
};

// Finishes the sample in progress: shapes its duty value and stores it.
void finish_sample(SoundGenerator& g, SampleSink& sink) {
    const double duty = static_cast<double>(g.on_units) / static_cast<double>(kSoundUnitsPerSample);
    g.low += kLowPassAlpha * (duty - g.low);
    // The high-pass needs the low-pass output of both this sample and the one before, so
    // previous_low may only be overwritten afterwards.
    g.high = g.low - g.previous_low + kHighPassPole * g.high;
    g.previous_low = g.low;
    // The filters decay towards zero without reaching it soon; the snap to exact zeros is also
    // what lets quiet() become true.
    if (duty == 0.0 && std::fabs(g.low) < kNegligible && std::fabs(g.high) < kNegligible) {
        g.low = g.previous_low = g.high = 0.0;
    }
    const double scaled = std::floor(g.high * kSoundGain + 0.5);
    sink.put(static_cast<int16_t>(std::clamp(scaled, -32768.0, 32767.0)));
    g.on_units = 0;
    ++g.next_sample;
}

bool quiet(const SoundGenerator& g) {
    return !g.line_on && g.on_units == 0 && g.low == 0.0 && g.high == 0.0 && g.previous_low == 0.0;
}

// Integrates the line from the current position up to `to` (sound units).
void advance(SoundGenerator& g, uint64_t to, SampleSink& sink) {
    while (g.position < to) {
        const uint64_t sample_start = g.next_sample * kSoundUnitsPerSample;
        const uint64_t sample_end = sample_start + kSoundUnitsPerSample;
        // The shortcut needs a sample boundary and at least one whole sample ahead, so it always
        // moves forward. It writes the zeros the filters would have given.
        if (quiet(g) && g.position == sample_start && to >= sample_end) {
            // A silent stretch: whole samples of exactly zero.
            const uint64_t whole = (to - sample_start) / kSoundUnitsPerSample;
            for (uint64_t i = 0; i < whole; ++i) sink.put(0);
            g.next_sample += whole;
            g.position = g.next_sample * kSoundUnitsPerSample;
            continue;
        }
        const uint64_t step_end = std::min(sample_end, to);
        // A line on from 10,000 to 20,000 ns adds 60,000 - 30,000 = 30,000 units to sample 0, a
        // duty of 30,000 / 62,500 = 0.48.
        if (g.line_on) g.on_units += step_end - g.position;
        g.position = step_end;
        if (g.position == sample_end) finish_sample(g, sink);
    }
}

}  // namespace

std::size_t render_sound(SoundGenerator& generator, std::span<const SpeakerEdge> edges,
                         uint64_t until_ns, std::span<int16_t> out) {
    SampleSink sink{out};
    for (const SpeakerEdge& edge : edges) {
        const uint64_t at = std::min(edge.time_ns, kMaxUnits) * kSoundUnitsPerNs;
        advance(generator, at, sink);
        // Switched only after the time before the edge has been integrated at the old level.
        generator.line_on = edge.on;
    }
    advance(generator, std::min(until_ns, kMaxUnits) * kSoundUnitsPerNs, sink);
    return std::min(sink.written, out.size());
}

std::size_t render_show_sound(SoundGenerator& generator, Show& show, std::span<int16_t> out) {
    const std::span<const SpeakerEdge> edges = take_speaker_edges(show);
    return render_sound(generator, edges, sound_time(show), out);
}

uint32_t volume_gain(uint32_t volume) {
    const uint64_t v = std::min<uint32_t>(volume, 100);
    // The 5000 rounds to nearest: volume 50 gives (2500 x 65536 + 5000) / 10000 = 16384, a quarter
    // of full amplitude.
    return static_cast<uint32_t>((v * v * 65536 + 5000) / 10000);
}

void apply_gain(std::span<const int16_t> in, uint32_t gain, std::span<int16_t> out) {
    gain = std::min<uint32_t>(gain, 65536);
    const std::size_t n = std::min(in.size(), out.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int64_t product = int64_t{in[i]} * gain;
        // Negative products are shifted as positives, since a plain right shift rounds downwards.
        // At gain 32768, 3 becomes 2 and -3 becomes -2.
        const int64_t rounded =
            product >= 0 ? (product + 32768) >> 16 : -((-product + 32768) >> 16);
        out[i] = static_cast<int16_t>(rounded);
    }
}

}  // namespace korva
