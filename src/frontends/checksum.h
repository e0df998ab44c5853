// The per-frame checksum line of --checksums.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/pc.h"

namespace korva {

inline constexpr std::size_t kChecksumPixelBytes = 64'000;  // the visible rows
inline constexpr std::size_t kChecksumDacBytes = 480;       // DAC entries 0..159
// "n xxxxxxxx\n" with n of at most 20 digits.
inline constexpr std::size_t kMaxChecksumLine = 20 + 1 + 8 + 1;

// CRC-32 (zlib's crc32) of the 64,000 visible bytes followed by the 480
// bytes of DAC entries 0..159 (6-bit red, green, blue).
uint32_t frame_checksum(const uint8_t* visible, const uint8_t* dac);
inline uint32_t frame_checksum(const Pc& pc) {
    return frame_checksum(pc.vram.data(), pc.dac.data());
}

// Writes "n xxxxxxxx\n" (lower-case hex, 8 digits) into `out`, which holds
// at least kMaxChecksumLine bytes; returns the length.
std::size_t format_checksum_line(char* out, uint64_t frame, uint32_t crc);

}  // namespace korva
