// The scaler shared by the window and the videos.
#include "frontends/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "frontends/layout.h"
#include "pc/pc.h"

namespace korva {
namespace {

TEST(PictureScaling, WholeFactorsAreNearestNeighbour) {
    for (int k = 1; k <= 4; ++k) {
        const auto taps = make_axis(320, 320 * k);
        for (int x = 0; x < 320 * k; ++x) {
            EXPECT_EQ(taps[x].a, x / k);
            EXPECT_EQ(taps[x].weight, 0);
        }
    }
}

TEST(PictureScaling, LeftoverIsSharpAndEven) {
    // 200 rows to 720 (scale 3: 240 units of 3 pixels) and to odd sizes from
    // twice the height up; below that every row is a blend of two.
    for (const int target : {720, 601, 999, 1080, 400, 1999}) {
        SCOPED_TRACE(target);
        const auto taps = make_axis(200, target);
        std::map<int, int> pure;  // output rows that are a copy of one source row
        int blended_in_a_row = 0;
        for (int y = 0; y < target; ++y) {
            const AxisTap& t = taps[y];
            if (y > 0) {
                EXPECT_GE(t.a, taps[y - 1].a);  // in order
            }
            if (t.weight == 0) {
                EXPECT_EQ(t.a, t.b);
                ++pure[t.a];
                blended_in_a_row = 0;
            } else {
                EXPECT_EQ(t.b, t.a + 1);  // only neighbours blend
                // Only at the boundary of two enlarged pixels: at most two
                // output pixels fall between their centres, in order.
                if (++blended_in_a_row == 2) {
                    EXPECT_EQ(taps[y - 1].a, t.a);
                    EXPECT_LT(taps[y - 1].weight, t.weight);
                }
                EXPECT_LE(blended_in_a_row, 2);
            }
        }
        ASSERT_EQ(pure.size(), 200u);  // every source row shows
        int least = target, most = 0;
        for (const auto& [row, count] : pure) {
            least = std::min(least, count);
            most = std::max(most, count);
        }
        EXPECT_LE(most - least, 1);
    }
}

TEST(PictureScaling, BlendIsPerChannel) {
    EXPECT_EQ(blend_pixels(0x00FF0000, 0x0000FF00, 128), 0x007F7F00u);
    EXPECT_EQ(blend_pixels(0xFF102030, 0xFF102030, 77), 0xFF102030u);
    EXPECT_EQ(blend_pixels(0x00000000, 0xFFFFFFFF, 64), 0x3F3F3F3Fu);
}

class ScalerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int r = 0; r < 200; ++r) {
            std::fill(pc.vram.begin() + r * 320, pc.vram.begin() + (r + 1) * 320, uint8_t(r));
        }
        for (int i = 0; i < 256; ++i) {
            pc.dac[i * 3] = static_cast<uint8_t>(i & 63);
            pc.dac[i * 3 + 1] = static_cast<uint8_t>((i >> 2) & 63);
            pc.dac[i * 3 + 2] = 63;
        }
        configure_scaler(scaler, 640, 400, PixelLayout{});
        pixels.assign(640 * 400, 0);
    }
    bool update() {
        spans.clear();
        return update_picture(scaler, pc.vram.data(), pc.dac.data(),
                              reinterpret_cast<uint8_t*>(pixels.data()), 640 * 4, spans);
    }
    uint32_t expected(int x, int y) const {
        const uint8_t i = pc.vram[(y / 2) * 320 + x / 2];
        auto c = [](uint8_t v) { return uint32_t((v << 2) | (v >> 4)); };
        return 0xFF000000u | c(pc.dac[i * 3]) << 16 | c(pc.dac[i * 3 + 1]) << 8 |
               c(pc.dac[i * 3 + 2]);
    }

    Pc pc = make_pc(64);
    PictureScaler scaler;
    std::vector<uint32_t> pixels;
    std::vector<RowSpan> spans;
};

TEST_F(ScalerTest, DrawsOnlyWhatChanged) {
    ASSERT_TRUE(update());
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].first, 0);
    EXPECT_EQ(spans[0].count, 400);
    for (int y = 0; y < 400; y += 7) {
        for (int x = 0; x < 640; x += 5)
            ASSERT_EQ(pixels[y * 640 + x], expected(x, y)) << x << "," << y;
    }

    EXPECT_FALSE(update());  // the same frame again: nothing to draw
    EXPECT_TRUE(spans.empty());

    pc.vram[50 * 320 + 10] = 3;
    pc.vram[64000] = 9;  // not visible
    ASSERT_TRUE(update());
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].first, 100);
    EXPECT_EQ(spans[0].count, 2);
    EXPECT_EQ(pixels[100 * 640 + 21], expected(21, 100));

    pc.dac[3 * 3] = 0;  // a palette change redraws everything
    ASSERT_TRUE(update());
    EXPECT_EQ(spans[0].count, 400);
    EXPECT_EQ(pixels[101 * 640 + 20], expected(20, 101));
}

// With --integer-scale the window draws into the rectangle fit_whole_pixels
// gives: every output pixel is its source pixel's colour, in blocks of whole
// pixels, never a blend of two.
TEST(PictureScaling, WholePixelPlacementDrawsUnblendedBlocks) {
    Pc pc = make_pc(64);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) pc.vram[y * 320 + x] = static_cast<uint8_t>(x * 7 + y * 13);
    }
    for (int i = 0; i < 768; ++i) pc.dac[i] = static_cast<uint8_t>((i * 5) & 63);
    std::array<uint32_t, 256> lut{};
    build_palette_lut(lut, pc.dac.data(), PixelLayout{});
    for (const auto& [area_w, area_h] : {std::pair{1280, 960}, std::pair{960, 720},
                                         std::pair{1920, 1080}, std::pair{1600, 1200}}) {
        SCOPED_TRACE(std::to_string(area_w) + "x" + std::to_string(area_h));
        const PictureRect r = fit_whole_pixels(area_w, area_h);
        ASSERT_EQ(r.w % 320, 0);
        ASSERT_EQ(r.h % 200, 0);
        const int fx = r.w / 320, fy = r.h / 200;
        PictureScaler scaler;
        configure_scaler(scaler, r.w, r.h, PixelLayout{});
        std::vector<uint32_t> pixels(std::size_t(r.w) * r.h, 0);
        std::vector<RowSpan> spans;
        ASSERT_TRUE(update_picture(scaler, pc.vram.data(), pc.dac.data(),
                                   reinterpret_cast<uint8_t*>(pixels.data()), r.w * 4, spans));
        int wrong = 0;
        for (int y = 0; y < r.h; ++y) {
            for (int x = 0; x < r.w; ++x) {
                wrong += pixels[std::size_t(y) * r.w + x] != lut[pc.vram[(y / fy) * 320 + x / fx]];
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
}  // namespace korva
