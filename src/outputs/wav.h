// The speaker's sound as a WAV file: 48,000 Hz, 16-bit signed, mono.
//
// The header is written first for no samples and rewritten with the final
// sizes when the file is closed. The writer keeps count of the bytes that
// actually reached the file, so that after a failed write (a full disk) the
// header still matches the samples on disk: a short file, never a wrong one.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korva {

inline constexpr std::size_t kWavHeaderBytes = 44;
// The RIFF sizes are 32-bit: a file holds at most this many samples (12
// hours 25 minutes of sound).
inline constexpr uint64_t kMaxWavSamples = (0xFFFF'FFFFull - 36) / 2;
// Why samples past that are refused.
inline constexpr const char* kWavFullCause =
    "a WAV file holds at most 12 hours 25 minutes of sound";

struct WavWriter {
    int fd = -1;
    std::string path;
    uint64_t samples = 0;       // taken so far, written or still buffered
    uint64_t data_written = 0;  // bytes of samples that reached the file
    uint64_t max_samples = kMaxWavSamples;
    bool failed = false;           // a write failed: nothing more is written
    std::vector<uint8_t> pending;  // sample bytes not yet written
};

// The 44-byte header of a file holding `samples` samples.
std::array<uint8_t, kWavHeaderBytes> wav_header(uint64_t samples);

// Creates (or truncates) the file, through a symbolic link and only if it
// is a regular file (output_file.h), and writes a header for no samples
// yet. On failure returns false with a one-line reason naming the file.
bool wav_open(WavWriter& wav, const std::string& path, std::string& error);

// Whether `count` more samples fit in the file.
bool wav_has_room(const WavWriter& wav, uint64_t count);

// Appends samples (all of them, or none when they do not fit). Returns
// false with the cause (strerror of the failed write, taken at once) when
// they did not fit or a write failed; nothing more is written then, and
// wav_close still leaves a header that matches what is on disk. Does
// nothing when not open.
bool wav_append(WavWriter& wav, std::span<const int16_t> samples, std::string& cause);

// Writes what is pending, the final sizes into the header (the samples
// that are on disk in whole), and closes the file. Returns false with a
// one-line reason naming the file on any failure. Does nothing when not
// open.
bool wav_close(WavWriter& wav, std::string& error);

}  // namespace korva
