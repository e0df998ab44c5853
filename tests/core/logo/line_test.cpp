#include "core/logo/line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

namespace korva {
namespace {

using Pixel = std::pair<int, int>;  // (row, column)

class LineTest : public ::testing::Test {
  protected:
    static constexpr uint8_t kUntouched = 0xEE;
    static constexpr uint8_t kInk = 200;

    LineTest() : frame(65536, kUntouched), background(65536) {
        // A backdrop that differs from the frame everywhere and varies by offset.
        for (int i = 0; i < 65536; ++i) background[i] = static_cast<uint8_t>(1 + i % 199);
        buffers = {frame.data(), background.data()};
    }

    // The offsets the frame changed at.
    std::set<int> changed() const {
        std::set<int> out;
        for (int i = 0; i < 65536; ++i) {
            if (frame[i] != kUntouched) out.insert(i);
        }
        return out;
    }

    static std::set<int> offsets(const std::vector<Pixel>& pixels) {
        std::set<int> out;
        for (const Pixel& p : pixels) out.insert(p.first * 320 + p.second);
        return out;
    }

    std::vector<uint8_t> frame, background;
    Buffers buffers;
};

struct LineCase {
    uint16_t row1, col1, row2, col2;
    std::vector<Pixel> pixels;
};

const std::vector<LineCase>& line_cases() {
    static const std::vector<LineCase> cases = {
        {0, 0, 3, 3, {{0, 0}, {0, 1}, {1, 2}, {2, 3}}},
        {3, 3, 0, 0, {{0, 0}, {0, 1}, {1, 2}, {2, 3}}},
        {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {0, 5, 2, 0, {{0, 5}, {0, 4}, {0, 3}, {1, 2}, {1, 1}, {1, 0}}},
        {0,
         0,
         10,
         5,
         {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 2}, {6, 2}, {7, 3}, {8, 3}, {9, 4}, {10, 4}}},
        {4, 2, 4, 9, {{4, 2}, {4, 3}, {4, 4}, {4, 5}, {4, 6}, {4, 7}, {4, 8}, {4, 9}}},
        {4, 9, 4, 2, {{4, 2}, {4, 3}, {4, 4}, {4, 5}, {4, 6}, {4, 7}, {4, 8}, {4, 9}}},
        {7, 7, 7, 7, {{7, 7}}},
        // Mostly vertical going left, walked down from the upper endpoint.
        {6, 2, 0, 4, {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 3}, {5, 3}, {6, 3}}},
        // A diagonal going left never reaches the end column.
        {199, 0, 197, 2, {{197, 2}, {197, 1}, {198, 0}}},
        {199, 319, 199, 319, {{199, 319}}},
    };
    return cases;
}

TEST_F(LineTest, ColourModePlotsExactlyTheLinePixels) {
    for (const LineCase& c : line_cases()) {
        std::fill(frame.begin(), frame.end(), kUntouched);
        draw_line(buffers, kInk, c.row1, c.col1, c.row2, c.col2);
        EXPECT_EQ(changed(), offsets(c.pixels))
            << "(" << c.row1 << "," << c.col1 << ")-(" << c.row2 << "," << c.col2 << ")";
        for (int at : changed()) ASSERT_EQ(frame[at], kInk);
    }
}

TEST_F(LineTest, RestoreModeCopiesTheSamePixelsFromTheBackground) {
    for (const LineCase& c : line_cases()) {
        std::fill(frame.begin(), frame.end(), kUntouched);
        draw_line(buffers, kRestoreColour, c.row1, c.col1, c.row2, c.col2);
        EXPECT_EQ(changed(), offsets(c.pixels))
            << "(" << c.row1 << "," << c.col1 << ")-(" << c.row2 << "," << c.col2 << ")";
        for (int at : changed()) ASSERT_EQ(frame[at], background[at]);
    }
}

// Exactly max(dx, dy) + 1 pixels, ending on the end point's row or column,
// and a restore with the same endpoints takes the drawing away again.
TEST_F(LineTest, PixelCountAndEraseOverAFanOfLines) {
    const Pixel centre{100, 160};
    for (int r = 40; r <= 160; r += 11) {
        for (int col = 60; col <= 260; col += 17) {
            std::fill(frame.begin(), frame.end(), kUntouched);
            const uint16_t r1 = static_cast<uint16_t>(centre.first),
                           c1 = static_cast<uint16_t>(centre.second);
            const uint16_t r2 = static_cast<uint16_t>(r), c2 = static_cast<uint16_t>(col);
            draw_line(buffers, kInk, r1, c1, r2, c2);
            const std::set<int> drawn = changed();
            const int dy = std::abs(r - centre.first), dx = std::abs(col - centre.second);
            ASSERT_EQ(static_cast<int>(drawn.size()), std::max(dx, dy) + 1) << r << "," << col;
            // The lower endpoint is where the walk ends.
            const Pixel end = r2 > r1 ? Pixel{r, col} : centre;
            bool on_end_axis = false;
            for (int at : drawn) {
                if (dx >= dy ? at % 320 == end.second : at / 320 == end.first) on_end_axis = true;
            }
            EXPECT_TRUE(on_end_axis) << r << "," << col;

            draw_line(buffers, kRestoreColour, r1, c1, r2, c2);
            for (int at : drawn) ASSERT_EQ(frame[at], background[at]);
            for (int i = 0; i < 65536; ++i) {
                if (!drawn.count(i)) {
                    ASSERT_EQ(frame[i], kUntouched);
                }
            }
        }
    }
}

TEST_F(LineTest, PixelsDrawnOnlyIntoTheFrameAreLostOnRestore) {
    draw_line(buffers, kInk, 10, 10, 10, 20);
    frame[10 * 320 + 15] = 77;  // another effect's pixel on the line
    frame[11 * 320 + 15] = 77;  // and one beside it
    draw_line(buffers, kRestoreColour, 10, 10, 10, 20);
    EXPECT_EQ(frame[10 * 320 + 15], background[10 * 320 + 15]);
    EXPECT_EQ(frame[11 * 320 + 15], 77);
}

// The rule of the header, one pixel at a time with every offset wrapped:
// the oracle for lines anywhere, across the end of the plane too.
void reference_line(std::vector<uint8_t>& frame, const std::vector<uint8_t>& background,
                    uint8_t colour, int row1, int col1, int row2, int col2) {
    if (row2 > row1) {
        std::swap(row1, row2);
        std::swap(col1, col2);
    }
    // Walks from (row2, col2), the upper endpoint, down to (row1, col1).
    const int dy = row1 - row2;
    const int dx = std::abs(col1 - col2);
    const int step = col1 < col2 ? -1 : 1;
    uint16_t at = static_cast<uint16_t>(row2 * 320 + col2);
    auto plot = [&] { frame[at] = colour == 0 ? background[at] : colour; };
    plot();
    const int along = std::max(dx, dy);
    int err = 0;
    for (int n = 0; n < along; ++n) {
        if (dx >= dy) {
            at = static_cast<uint16_t>(at + step);
            err += dy;
            if (err > dx) {
                err -= dx;
                at = static_cast<uint16_t>(at + 320);
            }
        } else {
            at = static_cast<uint16_t>(at + 320);
            err += dx;
            if (err > dy) {
                err -= dy;
                at = static_cast<uint16_t>(at + step);
            }
        }
        plot();
    }
}

// Lines in every direction from points on the screen and below it, short
// and long, whose pixels end before the end of the plane, touch it, or wrap
// past it, in both modes.
TEST_F(LineTest, EveryLineSetsTheSamePixelsAsTheOneAtATimeRule) {
    // Lines whose last pixel is the plane's last byte or the first past it.
    // (With equal rows the walk starts from the second endpoint.)
    const std::pair<Pixel, Pixel> edges[] = {
        {{204, 255}, {204, 254}}, {{204, 256}, {204, 255}}, {{203, 255}, {204, 255}},
        {{203, 256}, {204, 256}}, {{202, 257}, {204, 256}}, {{204, 200}, {205, 0}},
        {{0, 1}, {3, 0}},         {{0, 0}, {3, 65535}},
    };
    for (const auto& [p, q] : edges) {
        for (const uint8_t colour : {kInk, kRestoreColour}) {
            std::fill(frame.begin(), frame.end(), kUntouched);
            std::vector<uint8_t> expected = frame;
            reference_line(expected, background, colour, p.first, p.second, q.first, q.second);
            draw_line(buffers, colour, static_cast<uint16_t>(p.first),
                      static_cast<uint16_t>(p.second), static_cast<uint16_t>(q.first),
                      static_cast<uint16_t>(q.second));
            ASSERT_EQ(frame, expected) << "(" << p.first << "," << p.second << ")-(" << q.first
                                       << "," << q.second << ") colour " << int{colour};
        }
    }
    const Pixel origins[] = {{100, 160}, {0, 0}, {199, 319}, {203, 50}, {204, 255}, {190, 300}};
    const int reaches[] = {0, 1, 3, 17, 90, 230};
    // Around a square, in sevenths of the reach: every octant, steep and flat.
    constexpr std::pair<int, int> kDirections[] = {
        {-7, -7}, {-7, -3}, {-7, 0}, {-7, 5}, {-7, 7}, {-2, 7}, {0, 7},  {4, 7},
        {7, 7},   {7, 6},   {7, 0},  {7, -1}, {7, -7}, {3, -7}, {0, -7}, {-5, -7}};
    for (const Pixel& o : origins) {
        for (const int reach : reaches) {
            for (const auto& [ur, uc] : kDirections) {
                const int r2 = std::max(0, o.first + ur * reach / 7);
                const int c2 = std::max(0, o.second + uc * reach / 7);
                for (const uint8_t colour : {kInk, kRestoreColour}) {
                    std::fill(frame.begin(), frame.end(), kUntouched);
                    std::vector<uint8_t> expected = frame;
                    reference_line(expected, background, colour, o.first, o.second, r2, c2);
                    draw_line(buffers, colour, static_cast<uint16_t>(o.first),
                              static_cast<uint16_t>(o.second), static_cast<uint16_t>(r2),
                              static_cast<uint16_t>(c2));
                    ASSERT_EQ(frame, expected) << "(" << o.first << "," << o.second << ")-(" << r2
                                               << "," << c2 << ") colour " << int{colour};
                }
            }
        }
    }
}

TEST_F(LineTest, GuardOffScreenEndpointsWrapInsideThePlanesAndEraseExactly) {
    // The show's endpoints are always on the screen. Others are not clipped:
    // rows past the row table are computed and wrapped (204 * 320 = 65280).
    draw_line(buffers, kInk, 204, 0, 204, 0);
    EXPECT_EQ(changed(), (std::set<int>{65280}));
    frame[65280] = kUntouched;

    // Huge differences wrap around the plane; the line drawn in colour is
    // undone exactly by the same line in restore mode, and the background
    // is never written.
    const std::vector<uint8_t> background_before = background;
    struct Ends {
        uint16_t r1, c1, r2, c2;
    };
    for (const Ends e : {Ends{0, 0, 65535, 65535}, Ends{65535, 0, 0, 65535},
                         Ends{300, 500, 1000, 40000}, Ends{199, 319, 40000, 3}}) {
        SCOPED_TRACE(e.r2);
        draw_line(buffers, kInk, e.r1, e.c1, e.r2, e.c2);
        const std::set<int> drawn = changed();
        EXPECT_FALSE(drawn.empty());
        for (int at : drawn) ASSERT_EQ(frame[at], kInk) << at;
        draw_line(buffers, kRestoreColour, e.r1, e.c1, e.r2, e.c2);
        for (int i = 0; i < 65536; ++i) {
            ASSERT_EQ(frame[i], drawn.count(i) ? background[i] : kUntouched) << i;
        }
        std::fill(frame.begin(), frame.end(), kUntouched);
    }
    EXPECT_EQ(background, background_before);
}

}  // namespace
}  // namespace korva
