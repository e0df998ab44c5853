// One recorded frame as a PNG file: 320 x 200, 8-bit indexed, the 256 DAC
// entries as its palette, and a pHYs chunk of 6 pixels per unit across and 5
// down (the 5:6 pixel shape that makes 320 x 200 fill a 4:3 screen).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "outputs/row_deflate.h"

namespace korva {

inline constexpr uint32_t kPngPixelsPerUnitX = 6;
inline constexpr uint32_t kPngPixelsPerUnitY = 5;

// What encoding keeps from frame to frame: the rows as the file stores them,
// the compressor's tables and room for the largest file, so that recording
// allocates nothing per frame. Starts empty; the first frame sizes it.
struct PngEncoder {
    std::vector<uint8_t> rows;  // each row after its filter byte
    RowDeflate deflate;
    std::vector<uint8_t> file;
    std::size_t size = 0;  // the bytes of `file` the last frame made
};

// Encodes the first 64,000 bytes of `pixels` with the 768-byte `dac` as the
// palette into a complete PNG file in the encoder's memory. The bytes stay
// valid until the encoder encodes again.
std::span<const uint8_t> encode_frame_png(PngEncoder& encoder, const uint8_t* pixels,
                                          const uint8_t* dac);

// Writes all of `bytes` to the descriptor, in one write where the system
// allows. On failure returns false with the errno in `error_number`.
bool write_all(int fd, std::span<const uint8_t> bytes, int& error_number);

// Creates or replaces `path` with `bytes`, in one write where the system
// allows. On failure returns false and sets `error` to a one-line reason.
bool write_file_bytes(const std::string& path, std::span<const uint8_t> bytes, std::string& error);

// Encodes the frame with `encoder` and writes it to `path`. On failure
// returns false and sets `error` to a one-line reason.
bool write_frame_png(PngEncoder& encoder, const std::string& path, const uint8_t* pixels,
                     const uint8_t* dac, std::string& error);

// The same for a single frame, with an encoder of its own.
bool write_frame_png(const std::string& path, const uint8_t* pixels, const uint8_t* dac,
                     std::string& error);

// "frame-000001.png": the file name of frame n inside a record directory.
std::string frame_file_name(uint64_t frame);

}  // namespace korva
