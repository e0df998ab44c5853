// A frame as the window shows it, at any size: the window's own scaler
// (4:3, letter- or pillarboxed, sharp even pixels) into an RGB PNG file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korva {

// The picture of a frame (320 x 200 palette indices, 768-byte 6-bit DAC) at
// `width` x `height` as 32-bit pixels 0x00RRGGBB, row by row, the 4:3
// picture centred on black.
std::vector<uint32_t> scaled_picture(const uint8_t* visible, const uint8_t* dac, int width,
                                     int height);

// Writes that picture as an 8-bit RGB PNG, a whole file or none, through a
// symbolic link and only ever as a regular file (output_file.h). On failure
// returns false and sets `error` to a one-line reason naming the path.
bool write_screenshot_png(const std::string& path, const uint8_t* visible, const uint8_t* dac,
                          int width, int height, std::string& error);

// Writes width x height pixels 0x00RRGGBB as an 8-bit RGB PNG, the same way.
bool write_rgb_png(const std::string& path, const std::vector<uint32_t>& pixels, int width,
                   int height, std::string& error);

// Writes 32-bit pixels 0xAARRGGBB, row by row, as an 8-bit RGBA PNG. On
// failure returns false and sets `error` to a one-line reason naming the path.
bool write_rgba_png(const std::string& path, const uint32_t* pixels, int width, int height,
                    std::string& error);

}  // namespace korva
