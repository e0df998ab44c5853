// The segment-digit readout: the ball object's speeds, angles, ball count
// and zoom in small seven-segment digits whose unlit segments stay faintly
// visible. Drawn opaque into the FrameBuffer every frame; no erase of its own.
#pragma once

#include <array>
#include <cstdint>

#include "core/screen/buffers.h"

namespace korva {

inline constexpr int kSegmentWidth = 4;
inline constexpr int kSegmentHeight = 7;
inline constexpr int kSegmentCell = 5;  // a glyph and one column left alone
inline constexpr uint8_t kSegmentUnlit = 80;
inline constexpr uint8_t kSegmentLit = 81;

// Colour indices row by row, 4 columns by 7 rows.
using SegmentGlyph = std::array<uint8_t, kSegmentWidth * kSegmentHeight>;

inline constexpr uint8_t kSegmentBlank = 0;  // every segment unlit
inline constexpr uint8_t kSegmentMinus = 11;
inline constexpr int kSegmentGlyphCount = 12;  // blank, digits 0..9 at 1..10, minus

namespace segment_detail {

// Segments a to g, bit 0 to bit 6, each two pixels (row, column).
struct SegmentPixels {
    int r0, c0, r1, c1;
};
inline constexpr std::array<SegmentPixels, 7> kSegments = {{
    {0, 1, 0, 2},  // a, top
    {1, 3, 2, 3},  // b, upper right
    {4, 3, 5, 3},  // c, lower right
    {6, 1, 6, 2},  // d, bottom
    {4, 0, 5, 0},  // e, lower left
    {1, 0, 2, 0},  // f, upper left
    {3, 1, 3, 2},  // g, middle
}};

enum : uint8_t { A = 1, B = 2, C = 4, D = 8, E = 16, F = 32, G = 64 };

inline constexpr std::array<uint8_t, kSegmentGlyphCount> kLit = {
    0,                          // blank
    A | B | C | D | E | F,      // 0
    B | C,                      // 1
    A | B | D | E | G,          // 2
    A | B | C | D | G,          // 3
    B | C | F | G,              // 4
    A | C | D | F | G,          // 5
    A | C | D | E | F | G,      // 6
    A | B | C,                  // 7
    A | B | C | D | E | F | G,  // 8
    A | B | C | D | F | G,      // 9
    G,                          // minus
};

constexpr std::array<SegmentGlyph, kSegmentGlyphCount> build_segment_glyphs() {
    std::array<SegmentGlyph, kSegmentGlyphCount> glyphs{};
    for (int i = 0; i < kSegmentGlyphCount; ++i) {
        for (int s = 0; s < 7; ++s) {
            const uint8_t colour = ((kLit[i] >> s) & 1) != 0 ? kSegmentLit : kSegmentUnlit;
            const SegmentPixels& p = kSegments[s];
            glyphs[i][p.r0 * kSegmentWidth + p.c0] = colour;
            glyphs[i][p.r1 * kSegmentWidth + p.c1] = colour;
        }
    }
    return glyphs;
}

}  // namespace segment_detail

inline constexpr std::array<SegmentGlyph, kSegmentGlyphCount> segment_glyphs =
    segment_detail::build_segment_glyphs();

// Draws glyph `index` opaque (all 28 pixels, colour 0 included) with its
// top-left pixel at `at`; an index past the table draws the blank glyph.
// Returns the next cell, at + 5.
ScreenOffset draw_segment_glyph(const Buffers& b, uint8_t index, ScreenOffset at);

// Draws a sign cell and three digit cells. Values of 128 and more show as
// minus and (65,536 - value) mod 256; leading zeros show as unlit cells, the
// units always as a digit. Returns at + 20.
ScreenOffset print_number(const Buffers& b, uint16_t value, ScreenOffset at);

// Sign-cell offsets of the eight numbers.
inline constexpr ScreenOffset kReadoutSpeedA = 90 * kScreenWidth + 5;
inline constexpr ScreenOffset kReadoutAngleA = 90 * kScreenWidth + 29;
inline constexpr ScreenOffset kReadoutSpeedB = 100 * kScreenWidth + 5;
inline constexpr ScreenOffset kReadoutAngleB = 100 * kScreenWidth + 29;
inline constexpr ScreenOffset kReadoutSpeedC = 110 * kScreenWidth + 5;
inline constexpr ScreenOffset kReadoutAngleC = 110 * kScreenWidth + 29;
inline constexpr ScreenOffset kReadoutCount = 100 * kScreenWidth + 290;
inline constexpr ScreenOffset kReadoutZoom = 110 * kScreenWidth + 290;

// What the readout shows: the ball object's spin speeds and angles, its
// ball count and its zoom.
struct ReadoutValues {
    int16_t speed_a = 0;
    int16_t speed_b = 0;
    int16_t speed_c = 0;
    uint16_t angle_a = 0;
    uint16_t angle_b = 0;
    uint16_t angle_c = 0;
    uint16_t ball_count = 0;
    uint16_t ball_zoom = 0;  // shown as ball_zoom / 64
};

// Draws the speeds and angles at the left edge, the ball count and the zoom
// at the right edge.
void draw_readout(const Buffers& b, const ReadoutValues& v);

}  // namespace korva
