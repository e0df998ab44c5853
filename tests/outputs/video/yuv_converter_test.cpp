#include "outputs/video/yuv_converter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "outputs/video/planes.h"

namespace korva::video {
namespace {

using testing::Planes;

// Converting only the rows that changed gives, picture after picture, what
// converting each whole picture gives.
TEST(YuvConverter, ChangedRowsConvertAsTheWholePicture) {
    std::mt19937 random(12345);
    const int sizes[][2] = {{1280, 960}, {802, 450}, {640, 722}, {16, 16}, {320, 18}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        YuvConverter incremental, whole;
        std::string error;
        ASSERT_TRUE(incremental.open(w, h, error)) << error;
        ASSERT_TRUE(whole.open(w, h, error)) << error;
        std::vector<uint32_t> rgb(std::size_t(w) * h);
        for (auto& p : rgb) p = random() & 0xFFFFFF;
        Planes kept(w, h), fresh(w, h);
        for (int picture = 0; picture < 24; ++picture) {
            std::vector<RowSpan> changed;
            // Runs of rows, odd and even, near each other and far apart,
            // at the top and at the bottom; sometimes none, sometimes all.
            int row = picture % 3 == 0 ? 0 : int(random() % 7);
            while (row < h && picture % 5 != 4) {
                const int count = std::min(h - row, 1 + int(random() % (picture == 2 ? h : 9)));
                changed.push_back({row, count});
                for (int y = row; y < row + count; ++y) {
                    // Flat colours with sharp edges, as the show's picture has.
                    const uint32_t colour = random() & 0xFFFFFF;
                    for (int x = 0; x < w; ++x) {
                        if (random() % 4 == 0) rgb[std::size_t(y) * w + x] = colour;
                    }
                }
                row += count + int(random() % 30);
            }
            incremental.convert_changed(rgb.data(), changed, kept.view());
            whole.convert_all(rgb.data(), fresh.view());
            ASSERT_TRUE(kept == fresh) << "picture " << picture;
        }
    }
}

// BT.709 in limited range, as the files are tagged.
TEST(YuvConverter, Bt709LimitedRange) {
    const struct {
        uint32_t rgb;
        int y, u, v;
    } cases[] = {
        {0x000000, 16, 128, 128}, {0xFFFFFF, 235, 128, 128}, {0xFF0000, 63, 102, 240},
        {0x00FF00, 173, 42, 26},  {0x0000FF, 32, 240, 118},
    };
    for (const auto& c : cases) {
        YuvConverter converter;
        std::string error;
        ASSERT_TRUE(converter.open(64, 32, error)) << error;
        std::vector<uint32_t> rgb(64 * 32, c.rgb);
        Planes out(64, 32);
        converter.convert_all(rgb.data(), out.view());
        EXPECT_NEAR(out.y[100], c.y, 1) << std::hex << c.rgb;
        EXPECT_NEAR(out.u[100], c.u, 1) << std::hex << c.rgb;
        EXPECT_NEAR(out.v[100], c.v, 1) << std::hex << c.rgb;
    }
}

}  // namespace
}  // namespace korva::video
