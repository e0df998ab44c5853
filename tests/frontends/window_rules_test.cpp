// What the window decides without a display: picture scaling, placement,
// default size, pacing and keys.
#include "frontends/window_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "frontends/picture.h"
#include "pc/pc.h"

namespace korva {
namespace {

// At weight 0 an output pixel is a plain copy of one source pixel, so a whole factor k must give k
// equal copies and no blend: at k = 3, outputs 6, 7 and 8 all come from source 2.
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
        // Length of the current run of blended rows; a copied row sets it back to 0, so the limit
        // of two applies to each boundary and not to the whole picture.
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
                    // Both blends must lie between the same pair of source rows, and the weight
                    // must grow from the first to the second, or the edge would step backwards.
                    EXPECT_EQ(taps[y - 1].a, t.a);
                    EXPECT_LT(taps[y - 1].weight, t.weight);
                }
                EXPECT_LE(blended_in_a_row, 2);
            }
        }
        // Only unblended rows enter the map, so a source row that shows up merely as part of
        // blends fails here.
        ASSERT_EQ(pure.size(), 200u);  // every source row shows
        int least = target, most = 0;
        for (const auto& [row, count] : pure) {
            least = std::min(least, count);
            most = std::max(most, count);
        }
        EXPECT_LE(most - least, 1);
    }
}

// Weights are parts of 256 and the result is rounded down: 255 * 128 / 256 gives 127 (0x7F), 255 *
// 64 / 256 gives 63 (0x3F). Equal colours must come back unchanged, so the two products are to be
// added before the division: for 16 at weight 77, (16 * 179 + 16 * 77) / 256 is 16, while dividing
// each first gives 11 + 4 = 15.
TEST(PictureScaling, BlendIsPerChannel) {
    EXPECT_EQ(blend_pixels(0x00FF0000, 0x0000FF00, 128), 0x007F7F00u);
    EXPECT_EQ(blend_pixels(0xFF102030, 0xFF102030, 77), 0xFF102030u);
    EXPECT_EQ(blend_pixels(0x00000000, 0xFFFFFFFF, 64), 0x3F3F3F3Fu);
}

// Scales 320 x 200 by exactly 2, so that no pixel is blended and the expected colour follows from
// halving the coordinates. The output buffer is kept between updates, as rows that are not redrawn
// must still hold what was drawn before.
class ScalerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each visible row is filled with its own number, and red and green together tell all 256
        // palette entries apart, so a row taken from the wrong place shows as a wrong colour. Row
        // 100 has red 36 and green 25.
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
    // Empties the spans first, so that they describe this update alone. The row pitch is passed in
    // bytes, 4 for each pixel.
    bool update() {
        spans.clear();
        return update_picture(scaler, pc.vram.data(), pc.dac.data(),
                              reinterpret_cast<uint8_t*>(pixels.data()), 640 * 4, spans);
    }
    uint32_t expected(int x, int y) const {
        const uint8_t i = pc.vram[(y / 2) * 320 + x / 2];
        // Widens a 6-bit palette value to 8 bits by repeating its top two bits at the bottom, so
        // that 63 becomes 252 + 3 = 255 and 0 stays 0.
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
    // Odd steps reach both the first and the second copy of the doubled rows and columns.
    for (int y = 0; y < 400; y += 7) {
        for (int x = 0; x < 640; x += 5)
            ASSERT_EQ(pixels[y * 640 + x], expected(x, y)) << x << "," << y;
    }

    EXPECT_FALSE(update());  // the same frame again: nothing to draw
    EXPECT_TRUE(spans.empty());

    // Source pixel (10, 50) covers output columns 20 and 21 in rows 100 and 101, hence one span of
    // two rows. The checks here and after the palette change look at opposite corners of that
    // block.
    pc.vram[50 * 320 + 10] = 3;
    // 64000 is 320 * 200, the first byte past the picture; a change there must not add a span.
    pc.vram[64000] = 9;  // not visible
    ASSERT_TRUE(update());
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].first, 100);
    EXPECT_EQ(spans[0].count, 2);
    EXPECT_EQ(pixels[100 * 640 + 21], expected(21, 100));

    // Entry 3 is the colour of the pixel just changed; its red goes from 3 to 0.
    pc.dac[3 * 3] = 0;  // a palette change redraws everything
    ASSERT_TRUE(update());
    EXPECT_EQ(spans[0].count, 400);
    EXPECT_EQ(pixels[101 * 640 + 20], expected(20, 101));
}

// The tighter side sets the size and the rest is halved into bars: 1280 x 720 allows a width of
// 720 * 4 / 3 = 960 and leaves 160 on each side. An odd leftover pixel goes to the right (321 wide
// starts at 0), and a 1 x 1 window still gets a picture of one pixel.
TEST(PicturePlacement, FourThreeCentredWithBars) {
    struct Case {
        int w, h;
        PictureRect r;
    };
    for (const Case& c :
         {Case{960, 720, {0, 0, 960, 720}}, Case{1280, 720, {160, 0, 960, 720}},
          Case{800, 1000, {0, 200, 800, 600}}, Case{1920, 1080, {240, 0, 1440, 1080}},
          Case{321, 240, {0, 0, 320, 240}}, Case{1, 1, {0, 0, 1, 1}}}) {
        const PictureRect r = fit_picture(c.w, c.h);
        EXPECT_EQ(r.x, c.r.x) << c.w << "x" << c.h;
        EXPECT_EQ(r.y, c.r.y) << c.w << "x" << c.h;
        EXPECT_EQ(r.w, c.r.w) << c.w << "x" << c.h;
        EXPECT_EQ(r.h, c.r.h) << c.w << "x" << c.h;
    }
}

// One step of scale is 320 x 240, and both sides must fit: 1920 x 1040 would take 6 across but
// only 4 down. The result is at least 1, even where that does not fit, and at most the third
// argument.
TEST(PicturePlacement, DefaultScaleIsTheLargestThatFits) {
    EXPECT_EQ(default_scale(1280, 1024, 16), 4u);
    EXPECT_EQ(default_scale(1920, 1040, 16), 4u);
    EXPECT_EQ(default_scale(1279, 1024, 16), 3u);
    EXPECT_EQ(default_scale(300, 200, 16), 1u);
    EXPECT_EQ(default_scale(100000, 100000, 16), 16u);
}

// The first call sets the schedule: frame n is due n - 1 periods after t0. The calls share one
// pacer and build on each other, so their order matters.
TEST(Pacing, FramesFollowTheWallClockAndDropRatherThanSlowDown) {
    Pacer p;
    const int64_t t0 = 5'000'000'000;
    PaceStep s = pace_frame(p, 1, t0);
    EXPECT_TRUE(s.present);
    EXPECT_LE(s.wake_at, t0);

    s = pace_frame(p, 2, t0 + 1'000'000);  // early: sleep to its time
    EXPECT_EQ(s.wake_at, t0 + kFramePeriodNs);
    EXPECT_TRUE(s.present);

    // Presenting fell behind by more than a frame: skip, keep the schedule.
    s = pace_frame(p, 3, t0 + 2 * kFramePeriodNs + kFramePeriodNs + 1);
    EXPECT_FALSE(s.present);
    EXPECT_FALSE(s.restarted);
    // Frame 4 is 1 ms late, less than a period, so it is shown. Its wake time is already past and
    // stays on the old schedule; moving it to now would let small delays add up.
    s = pace_frame(p, 4, t0 + 3 * kFramePeriodNs + 1'000'000);
    EXPECT_TRUE(s.present);
    EXPECT_EQ(s.wake_at, t0 + 3 * kFramePeriodNs);

    // A stall: start afresh from now, at normal speed.
    const int64_t late = t0 + 4 * kFramePeriodNs + kStallNs + 1;
    s = pace_frame(p, 5, late);
    EXPECT_TRUE(s.restarted);
    EXPECT_TRUE(s.present);
    s = pace_frame(p, 6, late + 1000);
    EXPECT_EQ(s.wake_at, late + kFramePeriodNs);
    EXPECT_FALSE(s.restarted);

    // 70.086 frames per second.
    EXPECT_NEAR(1e9 / kFramePeriodNs, 70.086, 0.001);
}

// Keys without a character give 0 and then a scan code, Ctrl with a letter gives its place in the
// alphabet (Z is 26, 0x1A), and the keypad digits tried give the digit with or without Num Lock.
// An empty list means that the key press itself enters nothing.
TEST(Keys, CodesAsDosDeliversThem) {
    struct Case {
        SDL_Scancode key;
        uint16_t mod;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {SDL_SCANCODE_ESCAPE, 0, {0x1B}},
        {SDL_SCANCODE_RETURN, 0, {0x0D}},
        {SDL_SCANCODE_KP_ENTER, 0, {0x0D}},
        {SDL_SCANCODE_BACKSPACE, 0, {0x08}},
        {SDL_SCANCODE_TAB, 0, {0x09}},
        {SDL_SCANCODE_UP, 0, {0, 0x48}},
        {SDL_SCANCODE_DOWN, 0, {0, 0x50}},
        {SDL_SCANCODE_LEFT, 0, {0, 0x4B}},
        {SDL_SCANCODE_RIGHT, 0, {0, 0x4D}},
        {SDL_SCANCODE_F1, 0, {0, 0x3B}},
        {SDL_SCANCODE_F10, 0, {0, 0x44}},
        {SDL_SCANCODE_HOME, 0, {0, 0x47}},
        {SDL_SCANCODE_END, 0, {0, 0x4F}},
        {SDL_SCANCODE_PAGEUP, 0, {0, 0x49}},
        {SDL_SCANCODE_PAGEDOWN, 0, {0, 0x51}},
        {SDL_SCANCODE_INSERT, 0, {0, 0x52}},
        {SDL_SCANCODE_DELETE, 0, {0, 0x53}},
        {SDL_SCANCODE_KP_7, 0, {'7'}},
        {SDL_SCANCODE_KP_7, KMOD_NUM, {'7'}},
        {SDL_SCANCODE_KP_0, 0, {'0'}},
        {SDL_SCANCODE_KP_1, KMOD_NUM, {'1'}},
        {SDL_SCANCODE_KP_9, 0, {'9'}},
        {SDL_SCANCODE_KP_PLUS, 0, {'+'}},
        {SDL_SCANCODE_KP_MINUS, 0, {'-'}},
        {SDL_SCANCODE_KP_MULTIPLY, 0, {'*'}},
        {SDL_SCANCODE_KP_DIVIDE, 0, {'/'}},
        {SDL_SCANCODE_A, 0, {}},
        {SDL_SCANCODE_8, 0, {}},
        {SDL_SCANCODE_A, KMOD_LCTRL, {0x01}},
        {SDL_SCANCODE_Z, KMOD_RCTRL, {0x1A}},
        {SDL_SCANCODE_LSHIFT, 0, {}},
    };
    for (const Case& c : cases) {
        const KeyBytes k = key_down_bytes(c.key, c.mod);
        EXPECT_EQ(std::vector<uint8_t>(k.bytes, k.bytes + k.count), c.bytes)
            << SDL_GetScancodeName(c.key) << " mod " << c.mod;
    }
}

// The buffer takes 15 bytes. With 14 in it, the arrow's two do not fit and the count must stay at
// 14, since a lone 0 would make the next key's byte look like a scan code. ESC needs one byte and
// takes the last place, after which even a single byte is refused.
TEST(Keys, TwoByteCodesEnterWholeOrNotAtAll) {
    Pc pc = make_pc(64);
    for (int i = 0; i < 14; ++i) type_key(pc, 'x');
    EXPECT_FALSE(enter_key_bytes(pc, key_down_bytes(SDL_SCANCODE_UP, 0)));
    EXPECT_EQ(pc.key_count, 14u);
    EXPECT_TRUE(enter_key_bytes(pc, key_down_bytes(SDL_SCANCODE_ESCAPE, 0)));
    EXPECT_EQ(pc.key_count, 15u);
    EXPECT_FALSE(enter_key_bytes(pc, key_down_bytes(SDL_SCANCODE_RETURN, 0)));
}

}  // namespace
}  // namespace korva
