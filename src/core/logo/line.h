// The line rasteriser: straight lines into the FrameBuffer in a solid colour,
// or in restore mode, which copies each pixel of the line back from the
// BackgroundBuffer and so erases a line drawn earlier with the same endpoints.
#pragma once

#include <array>
#include <cstdint>

#include "core/screen/buffers.h"

namespace korva {

// The colour that selects restore mode; palette index 0 is never drawn.
inline constexpr uint8_t kRestoreColour = 0;

// ScreenOffset of column 0 of each screen row.
using RowOffsetTable = std::array<uint16_t, kScreenHeight>;
inline constexpr RowOffsetTable kRowOffsets = [] {
    RowOffsetTable t{};
    for (int r = 0; r < kScreenHeight; ++r) t[r] = static_cast<uint16_t>(r * kScreenWidth);
    return t;
}();

// Draws from (row1, col1) to (row2, col2), walking downward from the upper
// endpoint (from the second one when the rows are equal). A line has exactly
// max(|drow|, |dcol|) + 1 pixels; the step along the shorter axis comes late
// (the error starts at 0 and steps only when it exceeds the longer difference),
// so the end point itself is reached only on the longer axis.
// line_colour 1..255 draws in that colour, 0 restores from the background.
// Endpoints are expected on the screen; others do not clip but stay inside
// the 65,536-byte planes.
void draw_line(const Buffers& buffers, uint8_t line_colour, uint16_t row1, uint16_t col1,
               uint16_t row2, uint16_t col2);

}  // namespace korva
