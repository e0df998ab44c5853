// The speaker's sound as a WAV file: 48,000 Hz, 16-bit signed, mono. The
// sizes in the header are written when the file is closed.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace korva {

inline constexpr std::size_t kWavHeaderBytes = 44;
// The RIFF sizes are 32-bit: samples past this many are not written (more
// than twelve hours of sound).
inline constexpr uint64_t kMaxWavSamples = (0xFFFF'FFFFull - 36) / 2;

struct WavWriter {
    std::FILE* file = nullptr;
    std::string path;
    uint64_t samples = 0;  // written so far
};

// The 44-byte header of a file holding `samples` samples.
std::array<uint8_t, kWavHeaderBytes> wav_header(uint64_t samples);

// Creates (or truncates) the file and writes a header for no samples yet.
bool wav_open(WavWriter& wav, const std::string& path, std::string& error);
void wav_append(WavWriter& wav, std::span<const int16_t> samples);
// Writes the final sizes into the header and closes the file. Reports any
// write failure of the whole file. Does nothing when not open.
bool wav_close(WavWriter& wav, std::string& error);

}  // namespace korva
