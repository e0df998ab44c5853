/*
 * Checks the integer arithmetic that fits a 4:3 picture into a window and picks a starting scale.
 */
#include "frontends/layout.h"

#include <gtest/gtest.h>

namespace korva {
namespace {

TEST(PicturePlacement, FourThreeCentredWithBars) {
    struct Case {
        int w, h;
        PictureRect r;
    };
    // In 1280x720 the height limits: 720 * 4 / 3 = 960 wide, and the spare 320 is split 160 a
    // side.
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

TEST(PicturePlacement, DefaultScaleIsTheLargestThatFits) {
    // 1280 / 320 = 4, but one pixel less gives 3. Results stay between 1, even where that does not
    // fit, and the given cap.
    EXPECT_EQ(default_scale(1280, 1024, 16), 4u);
    EXPECT_EQ(default_scale(1920, 1040, 16), 4u);
    EXPECT_EQ(default_scale(1279, 1024, 16), 3u);
    EXPECT_EQ(default_scale(300, 200, 16), 1u);
    EXPECT_EQ(default_scale(100000, 100000, 16), 16u);
}

}  // namespace
}  // namespace korva
