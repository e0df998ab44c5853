// One recorded frame as a PNG file: 320 x 200, 8-bit indexed, the 256 DAC
// entries as its palette, and a pHYs chunk of 6 pixels per unit across and 5
// down (the 5:6 pixel shape that makes 320 x 200 fill a 4:3 screen).
#pragma once

#include <cstdint>
#include <string>

namespace korva {

inline constexpr uint32_t kPngPixelsPerUnitX = 6;
inline constexpr uint32_t kPngPixelsPerUnitY = 5;

// Writes the first 64,000 bytes of `pixels` with the 768-byte `dac` as the
// palette. On failure returns false and sets `error` to a one-line reason.
bool write_frame_png(const std::string& path, const uint8_t* pixels, const uint8_t* dac,
                     std::string& error);

// "frame-000001.png": the file name of frame n inside a record directory.
std::string frame_file_name(uint64_t frame);

}  // namespace korva
