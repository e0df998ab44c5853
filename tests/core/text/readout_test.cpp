#include "core/text/readout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "planes.h"

namespace korva {
namespace {

// '.' colour 0, '-' unlit (80), '#' lit (81); 7 rows of 4.
const std::array<std::string, 12> kPictures = {
    ".--.-..--..-.--.-..--..-.--.",  // blank
    ".##.#..##..#.--.#..##..#.##.",  // 0
    ".--.-..#-..#.--.-..#-..#.--.",  // 1
    ".##.-..#-..#.##.#..-#..-.##.",  // 2
    ".##.-..#-..#.##.-..#-..#.##.",  // 3
    ".--.#..##..#.##.-..#-..#.--.",  // 4
    ".##.#..-#..-.##.-..#-..#.##.",  // 5
    ".##.#..-#..-.##.#..##..#.##.",  // 6
    ".##.-..#-..#.--.-..#-..#.--.",  // 7
    ".##.#..##..#.##.#..##..#.##.",  // 8
    ".##.#..##..#.##.-..#-..#.##.",  // 9
    ".--.-..--..-.##.-..--..-.--.",  // minus
};

uint8_t colour_of(char ch) {
    return ch == '#' ? 81 : ch == '-' ? 80 : 0;
}

TEST(SegmentGlyphs, MatchTheirPictures) {
    for (int g = 0; g < 12; ++g) {
        ASSERT_EQ(kPictures[g].size(), 28u);
        for (int i = 0; i < 28; ++i) {
            EXPECT_EQ(segment_glyphs[g][i], colour_of(kPictures[g][i]))
                << "glyph " << g << " row " << i / 4 << " column " << i % 4;
        }
    }
}

constexpr uint8_t kUntouched = 0xEE;

// The cell at `at` shows glyph g in all 28 pixels, and its fifth column is untouched.
void expect_cell(const test::Planes& p, ScreenOffset at, int g) {
    for (int r = 0; r < 7; ++r) {
        for (int c = 0; c < 4; ++c) {
            ASSERT_EQ(p.frame[offset_add(at, 320 * r + c)], colour_of(kPictures[g][r * 4 + c]))
                << "cell at " << at << " glyph " << g << " row " << r << " column " << c;
        }
        ASSERT_EQ(p.frame[offset_add(at, 320 * r + 4)], kUntouched) << "cell at " << at;
    }
}

void expect_number(const test::Planes& p, ScreenOffset at, const std::array<int, 4>& cells) {
    for (int k = 0; k < 4; ++k) expect_cell(p, offset_add(at, 5 * k), cells[k]);
}

int changed_bytes(const test::Planes& p) {
    int n = 0;
    for (uint8_t v : p.frame) n += v != kUntouched;
    return n;
}

TEST(DrawSegmentGlyph, OpaqueIntoTheFrameOnly) {
    test::Planes p;
    std::fill(p.frame.begin(), p.frame.end(), kUntouched);
    std::fill(p.background.begin(), p.background.end(), kUntouched);
    EXPECT_EQ(draw_segment_glyph(p.buffers, 9, 1000), 1005);
    expect_cell(p, 1000, 9);
    EXPECT_EQ(changed_bytes(p), 28);
    EXPECT_EQ(std::count(p.background.begin(), p.background.end(), kUntouched), 65536);
    // Wraps modulo 65,536.
    EXPECT_EQ(draw_segment_glyph(p.buffers, 1, 65534), 3);
    // An index past the table draws the blank cell.
    draw_segment_glyph(p.buffers, 200, 2000);
    expect_cell(p, 2000, 0);
}

// Cells that end just before the end of the plane, and cells whose last
// rows wrap to its start, by one byte or by most of a row.
TEST(DrawSegmentGlyph, WholeCellAtAndAcrossTheEndOfThePlane) {
    constexpr int kReach = 6 * 320 + 4;  // one past the cell's last pixel
    for (const int at : {65536 - kReach, 65536 - kReach + 1, 65536 - 320 - 2, 65534, 65535}) {
        test::Planes p;
        std::fill(p.frame.begin(), p.frame.end(), kUntouched);
        draw_segment_glyph(p.buffers, 8, static_cast<ScreenOffset>(at));
        expect_cell(p, static_cast<ScreenOffset>(at), 8);
        EXPECT_EQ(changed_bytes(p), 28) << "cell at " << at;
    }
}

TEST(PrintNumber, SignAndLeadingBlanks) {
    // Cells: glyph indices of the sign, hundreds, tens and units cells.
    struct Case {
        uint16_t value;
        std::array<int, 4> cells;
    };
    const Case cases[] = {
        {0, {0, 0, 0, 1}},      {5, {0, 0, 0, 6}},      {100, {0, 2, 1, 1}},
        {127, {0, 2, 3, 8}},    {128, {11, 2, 3, 9}},   {255, {11, 0, 0, 2}},
        {256, {11, 0, 0, 1}},   {300, {11, 3, 2, 3}},   {65407, {11, 2, 3, 10}},
        {65408, {11, 2, 3, 9}}, {65535, {11, 0, 0, 2}}, {40, {0, 0, 5, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        test::Planes p;
        std::fill(p.frame.begin(), p.frame.end(), kUntouched);
        const ScreenOffset at = 50 * 320 + 100;
        EXPECT_EQ(print_number(p.buffers, c.value, at), at + 20);
        expect_number(p, at, c.cells);
        EXPECT_EQ(changed_bytes(p), 4 * 28);
    }
}

TEST(DrawReadout, EightNumbersAtTheirOffsets) {
    test::Planes p;
    std::fill(p.frame.begin(), p.frame.end(), kUntouched);
    std::fill(p.background.begin(), p.background.end(), kUntouched);
    ReadoutValues v;
    v.speed_a = 1;
    v.speed_b = -129;
    v.speed_c = -1;
    v.angle_a = 200;
    v.angle_b = 7;
    v.angle_c = 128;
    v.ball_count = 23;
    v.ball_zoom = 4095;  // shows 63
    draw_readout(p.buffers, v);

    expect_number(p, 28805, {0, 0, 0, 2});    // speed A, 1
    expect_number(p, 28829, {11, 0, 6, 7});   // angle A, 200 as -56
    expect_number(p, 32005, {11, 2, 3, 10});  // speed B, -129
    expect_number(p, 32029, {0, 0, 0, 8});    // angle B, 7
    expect_number(p, 35205, {11, 0, 0, 2});   // speed C, -1
    expect_number(p, 35229, {11, 2, 3, 9});   // angle C, 128 as -128
    expect_number(p, 32290, {0, 0, 3, 4});    // ball count, 23
    expect_number(p, 35490, {0, 0, 7, 4});    // zoom, 4095 >> 6 = 63
    EXPECT_EQ(changed_bytes(p), 8 * 4 * 28);
    EXPECT_EQ(std::count(p.background.begin(), p.background.end(), kUntouched), 65536);
}

}  // namespace
}  // namespace korva
