// The speaker's sound, made from the line's time-stamped changes.
//
// Two steps, both driven by emulated time only: first each 48 kHz sample is
// the fraction of its period during which the line was on (sample i covers
// [i / 48000 s, (i + 1) / 48000 s) of emulated time), so no change between
// samples is lost; then the signal is shaped like a small speaker: a gentle
// one-pole low-pass and a DC-blocking high-pass, so that a silent line gives
// exactly 0, a chirp does not thump, and the level stays well below full
// scale. The same samples go to the sound device and to a WAV file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/pc/pc.h"

namespace korva {

struct Show;

inline constexpr uint32_t kSampleRate = 48'000;
// Time is integrated in thirds of a nanosecond, so that every sample
// boundary (i x 62,500 / 3 ns) is an exact whole number.
inline constexpr uint64_t kSoundUnitsPerNs = 3;
inline constexpr uint64_t kSoundUnitsPerSample = 62'500;
// The most samples one frame can complete (14,268,123 ns of emulated time).
inline constexpr std::size_t kMaxSamplesPerFrame =
    kRetracePeriodNs * kSoundUnitsPerNs / kSoundUnitsPerSample + 1;

// Filter shape. Stored as literal values rather than computed with exp() so
// that the sound is bit-identical whatever the maths library.
inline constexpr double kLowPassAlpha = 0.407615152811611;   // 1 - exp(-2 pi 4000 / 48000)
inline constexpr double kHighPassPole = 0.9960807097281633;  // exp(-2 pi 30 / 48000)
// The shaped signal stays within [-1, 1]; this puts its peak at -8.7 dBFS.
inline constexpr double kSoundGain = 12'000.0;

struct SoundGenerator {
    bool line_on = false;
    uint64_t position = 0;     // integrated up to here, in sound units
    uint64_t next_sample = 0;  // index of the sample in progress
    uint64_t on_units = 0;     // how long the line was on in the sample in progress
    double low = 0.0;          // low-pass output
    double previous_low = 0.0;
    double high = 0.0;  // high-pass output
};

// How many samples end at or before emulated time `until_ns`, counted from
// the start of emulated time.
constexpr uint64_t samples_completed_by(uint64_t until_ns) {
    return until_ns * kSoundUnitsPerNs / kSoundUnitsPerSample;
}

// Takes the edges (in time order, none earlier than the previous call's
// `until_ns`) and writes into `out` every sample that is complete at
// `until_ns`. Returns how many were written. `out` must hold
// `samples_completed_by(until_ns) - generator.next_sample` samples
// (kMaxSamplesPerFrame when called once per frame); samples beyond its
// size are still computed but dropped. Allocates nothing.
std::size_t render_sound(SoundGenerator& generator, std::span<const SpeakerEdge> edges,
                         uint64_t until_ns, std::span<int16_t> out);

// The sound of the frame the show was just stepped to (or, once it has
// exited, up to its end): takes its speaker changes and renders them into
// `out`, which must hold kMaxSamplesPerFrame samples. Returns how many.
std::size_t render_show_sound(SoundGenerator& generator, Show& show, std::span<int16_t> out);

// The loudness of a player's sound, 0 to 100, as a gain in 1/65536: the
// amplitude follows the square of the fraction, so 50 sounds about half as
// loud (-12 dB), 100 is exactly 65536 (the samples unchanged) and 0 is 0.
uint32_t volume_gain(uint32_t volume);

// `out[i]` = `in[i]` x gain / 65536, rounded to nearest (halves away from
// zero). `gain` is at most 65536, so nothing overflows; with 65536 the
// samples are copied unchanged.
void apply_gain(std::span<const int16_t> in, uint32_t gain, std::span<int16_t> out);

}  // namespace korva
