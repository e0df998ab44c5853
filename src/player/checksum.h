// The per-frame checksum of --checksums.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korva {

inline constexpr std::size_t kChecksumPixelBytes = 64'000;  // the visible rows
inline constexpr std::size_t kChecksumDacBytes = 480;       // DAC entries 0..159

// CRC-32 (the one of zlib's crc32 and PNG) of `size` bytes, continuing `crc`
// (0 to start).
uint32_t crc32_update(uint32_t crc, const uint8_t* bytes, std::size_t size);

// CRC-32 of the 64,000 visible bytes followed by the 480 bytes of DAC
// entries 0..159 (6-bit red, green, blue).
uint32_t frame_checksum(const uint8_t* visible, const uint8_t* dac);

}  // namespace korva
