// The scaler shared by the window and the videos.
#include "player/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/app/core.h"
#include "core/pc/pc.h"
#include "player/layout.h"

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
    EXPECT_EQ(spans[0].x, 0);  // the 16 columns around it, twice as wide
    EXPECT_EQ(spans[0].width, 32);
    EXPECT_EQ(pixels[100 * 640 + 21], expected(21, 100));

    pc.dac[3 * 3] = 0;  // a palette change redraws everything
    ASSERT_TRUE(update());
    EXPECT_EQ(spans[0].count, 400);
    EXPECT_EQ(pixels[101 * 640 + 20], expected(20, 101));
}

// Which 16-column blocks of each row count as changed: those with a changed
// pixel and no others, whatever the value the pixel changed by.
TEST(FrameTracking, MarksTheBlocksWithChangedPixels) {
    std::vector<uint8_t> frame(64000, 0), dac(768, 0);
    FrameTracker tracker;
    ASSERT_TRUE(track_frame(tracker, frame.data(), dac.data()));  // the first: all of it
    EXPECT_TRUE(tracker.dac_changed);
    for (const BlockMask row : tracker.blocks) ASSERT_EQ(row, (BlockMask{1} << 20) - 1);
    EXPECT_FALSE(track_frame(tracker, frame.data(), dac.data()));
    for (const BlockMask row : tracker.blocks) ASSERT_EQ(row, 0u);

    struct Case {
        std::vector<std::pair<int, int>> changed;  // row, column
        std::map<int, BlockMask> blocks;           // rows with changed blocks
    };
    const Case cases[] = {
        {{{0, 0}}, {{0, 1u << 0}}},
        {{{0, 15}}, {{0, 1u << 0}}},
        {{{0, 16}}, {{0, 1u << 1}}},
        {{{7, 7}, {7, 8}}, {{7, 1u << 0}}},  // both halves of one block
        {{{199, 319}}, {{199, 1u << 19}}},
        {{{50, 5}, {50, 200}, {51, 160}}, {{50, (1u << 0) | (1u << 12)}, {51, 1u << 10}}},
    };
    uint8_t value = 1;
    for (const Case& c : cases) {
        for (const auto& [r, col] : c.changed) frame[r * 320 + col] = value;
        value = static_cast<uint8_t>(value * 2 + 1);  // 1, 3, 7, ... and 255 (all bits)
        ASSERT_TRUE(track_frame(tracker, frame.data(), dac.data()));
        EXPECT_FALSE(tracker.dac_changed);
        for (int r = 0; r < 200; ++r) {
            const auto want = c.blocks.find(r);
            ASSERT_EQ(tracker.blocks[r], want == c.blocks.end() ? 0u : want->second)
                << "row " << r << " after changing " << c.changed.front().second;
        }
    }
    dac[767] = 1;  // the palette alone: everything again
    ASSERT_TRUE(track_frame(tracker, frame.data(), dac.data()));
    EXPECT_TRUE(tracker.dac_changed);
    EXPECT_EQ(tracker.blocks[123], (BlockMask{1} << 20) - 1);
}

// The picture as the scaler has always made it, in full and a pixel at a
// time: each source row across by the column taps, then each output row
// from one source row or a blend of two. The scaler must give exactly this.
std::vector<uint32_t> reference_picture(const uint8_t* frame, const uint8_t* dac, int width,
                                        int height, const PixelLayout& layout) {
    std::array<uint32_t, 256> lut{};
    build_palette_lut(lut, dac, layout);
    const std::vector<AxisTap> columns = make_axis(320, width);
    const std::vector<AxisTap> rows = make_axis(200, height);
    std::vector<uint32_t> across(static_cast<std::size_t>(width) * 200);
    for (int r = 0; r < 200; ++r) {
        for (int x = 0; x < width; ++x) {
            const AxisTap& t = columns[x];
            const uint32_t a = lut[frame[r * 320 + t.a]];
            across[r * width + x] =
                t.weight == 0 ? a : blend_pixels(a, lut[frame[r * 320 + t.b]], t.weight);
        }
    }
    std::vector<uint32_t> out(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const AxisTap& t = rows[y];
        for (int x = 0; x < width; ++x) {
            const uint32_t a = across[t.a * width + x];
            out[y * width + x] =
                t.weight == 0 ? a : blend_pixels(a, across[t.b * width + x], t.weight);
        }
    }
    return out;
}

// A sequence of frames that changes in every way a display sees: all at
// once, single pixels at the edges and in the middle, one span of a row,
// the palette alone, nothing, and then frames of the show itself.
struct FrameSequence {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<std::vector<uint8_t>> dacs;
};

FrameSequence varied_frames() {
    FrameSequence s;
    std::vector<uint8_t> f(64000), d(768);
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (auto& v : f) v = static_cast<uint8_t>(next() >> 24);
    for (auto& v : d) v = static_cast<uint8_t>((next() >> 24) & 63);
    auto push = [&] {
        s.frames.push_back(f);
        s.dacs.push_back(d);
    };
    push();
    for (const auto& [r, c] : std::vector<std::pair<int, int>>{
             {0, 0}, {0, 319}, {199, 0}, {199, 319}, {100, 160}, {57, 3}, {58, 318}}) {
        f[r * 320 + c] ^= 0x5A;
        push();
    }
    for (int c = 90; c < 131; ++c) f[120 * 320 + c] = static_cast<uint8_t>(c);
    push();
    d[3 * 7 + 1] ^= 21;  // a palette change alone
    push();
    push();  // nothing changed
    Show show;
    for (uint64_t n = 1; n <= 1790; ++n) {
        step_frame(show);
        if (n == 1700) type_key(show, '*');
        if (n >= 1780) {
            const FrameView v = current_frame(show);
            s.frames.emplace_back(v.visible, v.visible + 64000);
            s.dacs.emplace_back(v.dac, v.dac + 768);
        }
    }
    return s;
}

TEST(PictureScaling, EveryUpdateGivesThePictureOfTheWholeFrame) {
    const FrameSequence seq = varied_frames();
    const PixelLayout layouts[] = {PixelLayout{}, PixelLayout{0, 8, 16, 0}};
    const std::tuple<int, int, bool> sizes[] = {
        {320, 240, false},   {640, 480, false}, {960, 720, false},   {1280, 960, false},
        {1440, 1080, false}, {933, 700, false}, {1000, 750, false},  {321, 241, false},
        {200, 150, false},   {64, 48, false},   {1920, 1440, false}, {320, 240, true},
        {640, 480, true},    {960, 720, true},  {1280, 960, true},   {1000, 750, true}};
    int layout_index = 0;
    // Written through the cache or past it (a window surface): the same pixels.
    for (const auto& [w, h, stream] : sizes) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + (stream ? " streamed" : ""));
        const PixelLayout& layout = layouts[layout_index++ % 2];
        PictureScaler scaler;
        configure_scaler(scaler, w, h, layout);
        scaler.stream_output = stream;
        // Rows padded past the picture: the padding must stay as it is.
        const int stride = w + 3;
        constexpr uint32_t kPadding = 0x12345678;
        std::vector<uint32_t> pixels(static_cast<std::size_t>(stride) * h, kPadding);
        std::vector<uint32_t> before = pixels;
        for (std::size_t i = 0; i < seq.frames.size(); ++i) {
            std::vector<RowSpan> spans;
            update_picture(scaler, seq.frames[i].data(), seq.dacs[i].data(),
                           reinterpret_cast<uint8_t*>(pixels.data()), stride * 4, spans);
            const std::vector<uint32_t> want =
                reference_picture(seq.frames[i].data(), seq.dacs[i].data(), w, h, layout);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < stride; ++x) {
                    const uint32_t got = pixels[y * stride + x];
                    if (x >= w) {
                        ASSERT_EQ(got, kPadding) << "frame " << i << " at " << x << "," << y;
                        continue;
                    }
                    ASSERT_EQ(got, want[y * w + x]) << "frame " << i << " at " << x << "," << y;
                    // Whatever changed on screen is inside what was reported.
                    if (got != before[y * stride + x]) {
                        bool reported = false;
                        for (const RowSpan& s : spans) {
                            reported = reported || (y >= s.first && y < s.first + s.count &&
                                                    x >= s.x && x < s.x + s.width);
                        }
                        ASSERT_TRUE(reported) << "frame " << i << " at " << x << "," << y;
                    }
                }
            }
            before = pixels;
        }
    }
}

TEST(PictureScaling, RowBlendsAreTheOnesOfEachPixel) {
    std::vector<uint32_t> a(37), b(37);
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = static_cast<uint32_t>(i * 0x9E3779B9u);
        b[i] = static_cast<uint32_t>(~i * 0x85EBCA6Bu);
    }
    for (const uint32_t weight : {0u, 1u, 77u, 128u, 255u}) {
        for (const std::size_t count : {0u, 1u, 3u, 4u, 5u, 36u, 37u}) {
            std::vector<uint32_t> fast(a.size(), 7), slow(a.size(), 7);
            blend_row(fast.data(), a.data(), b.data(), count, weight);
            blend_row_portable(slow.data(), a.data(), b.data(), count, weight);
            for (std::size_t x = 0; x < a.size(); ++x) {
                ASSERT_EQ(slow[x], x < count ? blend_pixels(a[x], b[x], weight) : 7u) << x;
            }
            ASSERT_EQ(fast, slow) << "weight " << weight << " count " << count;
        }
    }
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

// What is drawn over the picture (the window's help and on-screen display)
// goes when its area is asked to be drawn again, on a frame that did not
// change, at whole factors and others, written through the cache or past it.
TEST(PictureScaling, AnAreaDrawnOverIsDrawnAgainWhenAsked) {
    const FrameSequence seq = varied_frames();
    const uint8_t* frame = seq.frames.back().data();
    const uint8_t* dac = seq.dacs.back().data();
    struct Case {
        int w, h;
        bool stream;
        int x, y, aw, ah;  // the area drawn over
    };
    for (const Case& c : std::vector<Case>{{960, 720, true, 25, 30, 400, 48},
                                           {1000, 750, false, 0, 0, 1000, 750},
                                           {1280, 960, true, 1100, 900, 500, 500},
                                           {321, 241, false, 7, 9, 1, 1}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        PictureScaler scaler;
        configure_scaler(scaler, c.w, c.h, PixelLayout{});
        scaler.stream_output = c.stream;
        std::vector<uint32_t> pixels(static_cast<std::size_t>(c.w) * c.h, 0);
        std::vector<RowSpan> spans;
        const auto update = [&] {
            spans.clear();
            return update_picture(scaler, frame, dac, reinterpret_cast<uint8_t*>(pixels.data()),
                                  c.w * 4, spans);
        };
        ASSERT_TRUE(update());
        const std::vector<uint32_t> want = reference_picture(frame, dac, c.w, c.h, PixelLayout{});
        ASSERT_EQ(pixels, want);
        // Something drawn over the area, then the same frame again.
        for (int y = c.y; y < std::min(c.y + c.ah, c.h); ++y) {
            for (int x = c.x; x < std::min(c.x + c.aw, c.w); ++x) pixels[y * c.w + x] = 0x42;
        }
        EXPECT_FALSE(update()) << "nothing changed, and nothing was asked for";
        redraw_area(scaler, c.x, c.y, c.aw, c.ah);
        ASSERT_TRUE(update());
        EXPECT_EQ(pixels, want);
        for (int y = c.y; y < std::min(c.y + c.ah, c.h); ++y) {
            for (int x = c.x; x < std::min(c.x + c.aw, c.w); ++x) {
                bool reported = false;
                for (const RowSpan& s : spans) {
                    reported = reported || (y >= s.first && y < s.first + s.count && x >= s.x &&
                                            x < s.x + s.width);
                }
                ASSERT_TRUE(reported) << x << "," << y;
            }
        }
        EXPECT_FALSE(update()) << "asked for once, drawn once";
    }
}

}  // namespace
}  // namespace korva
