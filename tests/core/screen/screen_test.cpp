/*
 * Checks the backdrop, the text band and the palette by comparing whole planes and palette entries
 * with values computed here. Palette changes are made in a Screen and read back from the dac of a
 * Pc, where three consecutive bytes hold one entry's red, green and blue.
 */
#include "core/screen/screen.h"

#include <gtest/gtest.h>

#include <vector>

namespace korva {
namespace {

// The background starts as 0xAA, not 0, so bytes that the snapshot failed to copy would show.
// buffers comes last because it takes its addresses from the two vectors.
struct Planes {
    std::vector<uint8_t> frame = std::vector<uint8_t>(65536, 0);
    std::vector<uint8_t> background = std::vector<uint8_t>(65536, 0xAA);
    Buffers buffers{frame.data(), background.data()};
};

uint8_t expected_backdrop(int offset) {
    const int r = offset / 320;
    if (r < 64) return static_cast<uint8_t>(159 - r);
    if (r >= 136 && r < 200) return static_cast<uint8_t>(96 + r - 136);
    return 0;
}

TEST(Backdrop, BandsThenSnapshotOfAllBytes) {
    Planes p;
    paint_backdrop(p.buffers);
    snapshot_background(p.buffers);
    for (int i = 0; i < 65536; ++i) {
        ASSERT_EQ(p.frame[i], expected_backdrop(i)) << i;
        ASSERT_EQ(p.background[i], expected_backdrop(i)) << i;
    }
    // Mirror order: row r and row 199 - r share a colour within the bands.
    for (int r = 0; r < 64; ++r) EXPECT_EQ(p.frame[r * 320], p.frame[(199 - r) * 320]);
}

TEST(Backdrop, TextBandClearZeroesFiveRowsOfBothBuffers) {
    Planes p;
    std::fill(p.frame.begin(), p.frame.end(), 7);
    std::fill(p.background.begin(), p.background.end(), 8);
    clear_text_band(p.buffers, 41600);
    for (int i = 0; i < 65536; ++i) {
        const bool inside = i >= 41600 && i < 43200;  // rows 130..134
        ASSERT_EQ(p.frame[i], inside ? 0 : 7) << i;
        ASSERT_EQ(p.background[i], inside ? 0 : 8) << i;
    }
    // Near the end of the plane the band wraps to offset 0.
    clear_text_band(p.buffers, 65000);
    // 65000 + 1600 = 66600, which is 1064 past the end of the plane, so offsets 0 to 1063 are
    // cleared and 1064 keeps its 7.
    EXPECT_EQ(p.frame[65535], 0);
    EXPECT_EQ(p.frame[1063], 0);
    EXPECT_EQ(p.frame[1064], 7);
}

TEST(Palette, InitialTableAndLoad) {
    Screen s;
    Pc pc = make_pc();
    load_palette(s, pc);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(pc.dac[i * 3], i);
        EXPECT_EQ(pc.dac[i * 3 + 2], i);
    }
    const int fixed[][4] = {{64, 0, 40, 0},  {65, 0, 0, 16}, {70, 0, 0, 52}, {71, 0, 0, 63},
                            {72, 8, 24, 63}, {73, 0, 0, 0},  {80, 21, 9, 4}, {81, 50, 38, 10},
                            {96, 0, 0, 0},   {159, 0, 0, 0}};
    for (const auto& e : fixed) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(pc.dac[e[0] * 3 + c], e[c + 1]) << e[0];
    }
    EXPECT_EQ(s.text_green(), 40);
}

TEST(Palette, PulseBrightensTo63ThenFadesTo0) {
    Screen s;
    Pc pc = make_pc();
    int steps = 0;
    int reached_63 = 0;
    do {
        pulse_text_colour(s);
        set_text_colour(s, pc);
        ++steps;
        if (s.text_green() == 63 && reached_63 == 0) reached_63 = steps;
    } while (s.text_green() != 0 && steps < 1000);
    // Green starts at 40, so 23 steps reach 63 and 63 more reach 0, 86 in all: the turn at the top
    // costs no extra step. The direction is then still 0xFFFF, which is -1 in 16 bits.
    EXPECT_EQ(reached_63, 23);
    EXPECT_EQ(steps, 86);
    EXPECT_EQ(s.pulse_direction, 0xFFFF);
    EXPECT_EQ(pc.dac[64 * 3 + 1], 0);
}

TEST(Palette, BrightenFrom50Reaches63In13Steps) {
    Screen s;
    Pc pc = make_pc();
    s.text_green() = 50;
    int steps = 0;
    while (s.text_green() != 63) {
        brighten_text_step(s, pc);
        ++steps;
    }
    EXPECT_EQ(steps, 13);
    EXPECT_EQ(pc.dac[64 * 3 + 1], 63);
}

TEST(Palette, RedFadeInEndsAtGMinusOne) {
    Screen s;
    Pc pc = make_pc();
    // The argument runs from 63 down to 2, and step k raises the red of the entries with g >= 64 -
    // k by one. Entry 96 + 40 therefore stays at 0 until k = 24, when 40 + 24 - 63 = 1.
    for (int k = 1; k <= 62; ++k) {
        fade_gradient_step(s, pc, static_cast<uint16_t>(64 - k));
        // After step k the red of entry 96 + g is max(0, g + k - 63).
        EXPECT_EQ(pc.dac[(96 + 63) * 3], k);
        EXPECT_EQ(pc.dac[(96 + 40) * 3], std::max(0, 40 + k - 63));
    }
    for (int g = 0; g < 64; ++g) {
        EXPECT_EQ(pc.dac[(96 + g) * 3], std::max(0, g - 1)) << g;
        EXPECT_EQ(pc.dac[(96 + g) * 3 + 1], 0);
        EXPECT_EQ(pc.dac[(96 + g) * 3 + 2], 0);
    }
}

}  // namespace
}  // namespace korva
