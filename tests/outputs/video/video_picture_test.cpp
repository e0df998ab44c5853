#include "outputs/video/video_picture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "outputs/video/planes.h"
#include "player/layout.h"
#include "player/picture.h"

namespace korva::video {
namespace {

using testing::Planes;

// What the picture must be: the window's scaler at full size on black,
// every pixel converted.
struct Reference {
    int width, height;
    PictureRect rect;
    PictureScaler scaler;
    std::vector<uint32_t> rgb;
    std::vector<RowSpan> spans;
    YuvConverter to_yuv;
    Reference(int w, int h) : width(w), height(h), rect(fit_picture(w, h)) {
        configure_scaler(scaler, rect.w, rect.h, kBgr0);
        rgb.assign(std::size_t(w) * h, 0);
        std::string error;
        EXPECT_TRUE(to_yuv.open(w, h, error)) << error;
    }
    void picture(const uint8_t* visible, const uint8_t* dac, Planes& out) {
        spans.clear();
        update_picture(
            scaler, visible, dac,
            reinterpret_cast<uint8_t*>(rgb.data() + std::size_t(rect.y) * width + rect.x),
            width * 4, spans);
        to_yuv.convert_all(rgb.data(), out.view());
    }
};

// Frames as the show makes them: flat runs of colour, some rows changing
// from frame to frame (or none), now and then a palette change.
struct Frames {
    std::mt19937 random{2026};
    std::vector<uint8_t> visible = std::vector<uint8_t>(kPictureWidth * kPictureHeight, 0);
    std::vector<uint8_t> dac = std::vector<uint8_t>(768, 0);
    void paint_row(int y) {
        int x = int(random() % kPictureWidth);
        const int length = 1 + int(random() % 120);
        const auto colour = uint8_t(random());
        for (int i = 0; i < length && x < kPictureWidth; ++i, ++x) {
            visible[std::size_t(y) * kPictureWidth + x] = colour;
        }
    }
    void first() {
        for (auto& c : dac) c = uint8_t(random() % 64);
        for (int y = 0; y < kPictureHeight; ++y) {
            for (int k = 0; k < 6; ++k) paint_row(y);
        }
    }
    void next(int n) {
        if (n % 7 == 3) return;  // the same picture again
        if (n % 5 == 4) {
            for (int k = 0; k < 3; ++k) dac[random() % dac.size()] = uint8_t(random() % 64);
        }
        int y = int(random() % kPictureHeight);
        const int rows = 1 + int(random() % (n % 4 == 0 ? 60 : 6));
        for (int i = 0; i < rows && y < kPictureHeight; ++i, ++y) paint_row(y);
        paint_row(int(random() % kPictureHeight));
    }
};

// Buffers filled every frame, every few frames, or new in between all end
// up holding what converting the whole full-size picture gives, at every
// size, made at half width or not.
TEST(VideoPicture, BuffersHoldTheWholePictureConvertedAtFullSize) {
    const struct {
        int width, height;
        bool halved;
    } cases[] = {
        {1280, 960, true},    // the default: 4 pixels a source pixel
        {2560, 1920, true},   // 8
        {1280, 1080, true},   // letterboxed
        {1288, 960, true},    // pillarboxed, bars of 4
        {1284, 960, false},   // bars of 2: pairs straddle source pixels
        {1920, 1440, false},  // 6: pairs of half pixels straddle them
        {640, 480, false},    // 2
        {802, 450, false},    // no whole factor
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        VideoPicture made;
        std::string error;
        ASSERT_TRUE(made.open(c.width, c.height, error)) << error;
        EXPECT_EQ(made.halved(), c.halved);
        Reference reference(c.width, c.height);
        Frames frames;
        frames.first();
        Planes want(c.width, c.height, 0xAA);
        Planes every(c.width, c.height, 0xAA), third(c.width, c.height, 0xAA),
            late(c.width, c.height, 0xAA);
        uint64_t every_held = 0, third_held = 0, late_held = 0;
        for (int n = 1; n <= 30; ++n) {
            if (n > 1) frames.next(n);
            made.update(frames.visible.data(), frames.dac.data());
            reference.picture(frames.visible.data(), frames.dac.data(), want);
            made.fill(every.view(), every_held);
            ASSERT_TRUE(every == want) << "frame " << n;
            if (n % 3 == 0) {
                made.fill(third.view(), third_held);
                ASSERT_TRUE(third == want) << "frame " << n;
            }
            if (n >= 11) {
                made.fill(late.view(), late_held);
                ASSERT_TRUE(late == want) << "frame " << n;
            }
        }
    }
}

TEST(VideoPicture, DoubleBytesWritesEachByteTwice) {
    for (const std::size_t count : {0, 1, 15, 16, 17, 33, 640}) {
        std::vector<uint8_t> in(count), out(2 * count + 1, 0x5C);
        for (std::size_t i = 0; i < count; ++i) in[i] = uint8_t(i * 7 + 1);
        double_bytes(out.data(), in.data(), count);
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_EQ(out[2 * i], in[i]) << count << " at " << i;
            ASSERT_EQ(out[2 * i + 1], in[i]) << count << " at " << i;
        }
        EXPECT_EQ(out[2 * count], 0x5C) << count;  // nothing past the end
    }
}

}  // namespace
}  // namespace korva::video
