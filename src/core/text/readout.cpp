/*
 * Draws eight numbers at fixed places as opaque segment digits. draw_readout passes each value to
 * print_number, which splits it into a sign cell and three digit cells and lets draw_segment_glyph
 * copy each one. Every cell is written on each call, blanks included, so a shorter number fully
 * covers a longer one.
 */
#include "core/text/readout.h"

#include <cstring>

namespace korva {

static_assert(segment_detail::kSegments.size() * 2 + 14 == kSegmentWidth * kSegmentHeight);

ScreenOffset draw_segment_glyph(const Buffers& b, uint8_t index, ScreenOffset at) {
    const SegmentGlyph& g = segment_glyphs[index < kSegmentGlyphCount ? index : kSegmentBlank];
    constexpr int kReach = (kSegmentHeight - 1) * kScreenWidth + kSegmentWidth;
    // kReach is 6 * 320 + 4 = 1924, so offsets up to 63612 take the row copies; beyond that each
    // pixel goes through offset_add.
    if (at + kReach <= 65536) {
        // The whole glyph lies before the end of the plane: a row at a time.
        uint8_t* const frame = b.frame;
#pragma GCC unroll 7
        for (int r = 0; r < kSegmentHeight; ++r) {
            std::memcpy(frame + at + r * kScreenWidth, g.data() + r * kSegmentWidth, kSegmentWidth);
        }
    } else {
        for (int r = 0; r < kSegmentHeight; ++r) {
            for (int c = 0; c < kSegmentWidth; ++c) {
                b.frame[offset_add(at, r * kScreenWidth + c)] = g[r * kSegmentWidth + c];
            }
        }
    }
    return offset_add(at, kSegmentCell);
}

ScreenOffset print_number(const Buffers& b, uint16_t value, ScreenOffset at) {
    unsigned m = value;
    if (value >= 128) {
        // 65533 shows as minus 3, and an unsigned 200 as minus 56.
        m = (65536u - value) & 0xFFu;
        at = draw_segment_glyph(b, kSegmentMinus, at);
    } else {
        at = draw_segment_glyph(b, kSegmentBlank, at);
    }
    bool digit_drawn = false;
    for (unsigned divisor : {100u, 10u, 1u}) {
        const unsigned q = m / divisor;
        m -= q * divisor;
        // 7 gives two blanks and a 7, while 105 keeps its middle zero because digit_drawn is
        // already set.
        if (q == 0 && !digit_drawn && divisor != 1) {
            at = draw_segment_glyph(b, kSegmentBlank, at);
        } else {
            // Glyph 0 is the blank, so digit q sits at q + 1.
            at = draw_segment_glyph(b, static_cast<uint8_t>(q + 1), at);
            digit_drawn = true;
        }
    }
    return at;
}

void draw_readout(const Buffers& b, const ReadoutValues& v) {
    print_number(b, static_cast<uint16_t>(v.speed_a), kReadoutSpeedA);
    print_number(b, v.angle_a, kReadoutAngleA);
    print_number(b, static_cast<uint16_t>(v.speed_b), kReadoutSpeedB);
    print_number(b, v.angle_b, kReadoutAngleB);
    print_number(b, static_cast<uint16_t>(v.speed_c), kReadoutSpeedC);
    print_number(b, v.angle_c, kReadoutAngleC);
    print_number(b, v.ball_count, kReadoutCount);
    print_number(b, static_cast<uint16_t>(v.ball_zoom >> 6), kReadoutZoom);
}

}  // namespace korva
