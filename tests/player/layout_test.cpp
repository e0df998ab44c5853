#include "player/layout.h"

#include <gtest/gtest.h>

namespace korva {
namespace {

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

TEST(PicturePlacement, WholePixelsNearestToFourThree) {
    struct Case {
        int w, h;
        PictureRect r;  // 320 fx x 200 fy, centred
    };
    for (const Case& c : {
             Case{320, 200, {0, 0, 320, 200}},   // 1 x 1: the smallest
             Case{640, 480, {0, 40, 640, 400}},  // 2 x 2; 1 x 2 (0.80) has too tall pixels
             Case{960, 720, {0, 60, 960, 600}},  // 3 x 3 (1.60); 2 x 3 (1.07) has too tall pixels
             Case{1280, 960, {160, 80, 960, 800}},     // 3 x 4 (1.20) beats 4 x 4 (1.60)
             Case{1600, 1200, {0, 0, 1600, 1200}},     // 5 x 6: exactly 4:3
             Case{1920, 1080, {320, 40, 1280, 1000}},  // 4 x 5 (1.28) beats 5 x 5 (1.60)
             Case{2560, 1440, {320, 20, 1920, 1400}},  // 6 x 7 (1.37) beats 5 x 7 (1.14)
             Case{640, 1200, {0, 400, 640, 400}},      // too narrow for taller pixels: 2 x 2
             Case{330, 1000, {5, 400, 320, 200}},      // only one column of blocks fits
             Case{959, 719, {159, 159, 640, 400}},     // just too small for 3 x 3: 2 x 2
             Case{2000, 1200, {200, 0, 1600, 1200}},   // 5 x 6 beats 6 x 6 (1.60)
         }) {
        const PictureRect r = fit_whole_pixels(c.w, c.h);
        EXPECT_EQ(r, c.r) << c.w << "x" << c.h << ": got " << r.x << "," << r.y << " " << r.w << "x"
                          << r.h;
    }
    // Smaller than the picture: fitted as usual, never an empty rectangle.
    for (const auto& [w, h] : {std::pair{319, 240}, std::pair{640, 199}, std::pair{0, 0},
                               std::pair{-5, 100}, std::pair{160, 120}}) {
        EXPECT_EQ(fit_whole_pixels(w, h), fit_picture(w, h)) << w << "x" << h;
    }
}

TEST(PicturePlacement, DefaultScaleIsTheLargestThatFits) {
    EXPECT_EQ(default_scale(1280, 1024, 16), 4u);
    EXPECT_EQ(default_scale(1920, 1040, 16), 4u);
    EXPECT_EQ(default_scale(1279, 1024, 16), 3u);
    EXPECT_EQ(default_scale(300, 200, 16), 1u);
    EXPECT_EQ(default_scale(100000, 100000, 16), 16u);
}

}  // namespace
}  // namespace korva
