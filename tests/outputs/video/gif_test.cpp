// The GIF file writer, read back with FFmpeg's GIF decoder: what each
// picture packs (noise that fills the code table many times over, runs, a
// single pixel) comes back exactly, a picture's rectangle and transparent
// pixels leave the rest of the picture as it was, and a table of its own
// gives its indices their colours.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "outputs/video/gif_file.h"
#include "support/decode.h"
#include "support/temp_dir.h"

namespace korva::video {
namespace {

constexpr int kW = 96, kH = 64;

std::array<uint32_t, 256> grey_table(uint32_t step) {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t v = (i * step) & 0xFF;
        t[i] = v << 16 | ((v ^ 0x5A) << 8) | (255 - v);
    }
    return t;
}

GifFrame whole(const std::array<uint32_t, 256>& table, const std::vector<uint8_t>& pixels) {
    GifFrame f;
    f.width = kW;
    f.height = kH;
    f.pixels = pixels;
    f.palette = table;
    return f;
}

TEST(GifFile, EveryPicturePacksAndComesBackExactly) {
    const std::array<uint32_t, 256> table = grey_table(1);
    std::vector<std::vector<uint8_t>> pictures;
    uint32_t seed = 12345;
    std::vector<uint8_t> noise(kW * kH);
    for (uint8_t& p : noise) {
        seed = seed * 1103515245u + 12345u;
        p = static_cast<uint8_t>(seed >> 16);
    }
    pictures.push_back(noise);                             // the code table fills and starts again
    pictures.push_back(std::vector<uint8_t>(kW * kH, 7));  // one long run
    std::vector<uint8_t> stripes(kW * kH);
    for (int i = 0; i < kW * kH; ++i) stripes[i] = static_cast<uint8_t>((i / 3) % 5 * 40);
    pictures.push_back(stripes);
    std::vector<uint8_t> bytes;
    GifFileWriter w;
    w.start(kW, kH, table, bytes);
    for (const auto& p : pictures) w.picture(whole(table, p), 2, bytes);
    GifFileWriter::end(bytes);

    testing::TempDir dir;
    const std::string path = (dir.path() / "packed.gif").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    int64_t wrong = 0;
    const testing::Decoded d = testing::decode_video_file(path, [&](const testing::Picture& p) {
        ASSERT_LT(p.index, static_cast<int64_t>(pictures.size()));
        for (int i = 0; i < kW * kH; ++i) {
            const uint32_t c = table[pictures[static_cast<std::size_t>(p.index)][i]];
            const uint32_t got =
                uint32_t(p.rgb[i * 3]) << 16 | uint32_t(p.rgb[i * 3 + 1]) << 8 | p.rgb[i * 3 + 2];
            wrong += got == c ? 0 : 1;
        }
    });
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.pictures, 3);
    EXPECT_EQ(wrong, 0);
    EXPECT_LT(bytes.size(), 2 * kW * kH) << "runs pack small";
}

TEST(GifFile, ARectangleAndTransparentPixelsLeaveTheRestAsItWas) {
    const std::array<uint32_t, 256> table = grey_table(3);
    std::vector<uint8_t> first(kW * kH);
    for (int i = 0; i < kW * kH; ++i) first[i] = static_cast<uint8_t>(i % 200);
    std::vector<uint8_t> bytes;
    GifFileWriter w;
    w.start(kW, kH, table, bytes);
    w.picture(whole(table, first), 2, bytes);
    // A 10 x 6 rectangle at (20, 30): index 255 transparent, the rest 9,
    // with a table of its own in which 9 is another colour.
    GifFrame patch;
    patch.x = 20;
    patch.y = 30;
    patch.width = 10;
    patch.height = 6;
    patch.transparent = 255;
    patch.pixels.assign(60, 9);
    for (int i = 0; i < 60; i += 2) patch.pixels[i] = 255;
    patch.palette = table;
    patch.palette[9] = 0x123456;
    patch.own_palette = true;
    w.picture(patch, 2, bytes);
    // A single transparent pixel: nothing changes.
    GifFrame still;
    still.width = still.height = 1;
    still.pixels = {255};
    still.transparent = 255;
    still.palette = table;
    w.picture(still, 2, bytes);
    GifFileWriter::end(bytes);

    testing::TempDir dir;
    const std::string path = (dir.path() / "patched.gif").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    std::vector<uint32_t> want(kW * kH);
    for (int i = 0; i < kW * kH; ++i) want[i] = table[first[i]];
    std::vector<std::vector<uint32_t>> expected = {want};
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 10; ++x) {
            if ((y * 10 + x) % 2 == 1) want[(30 + y) * kW + 20 + x] = 0x123456;
        }
    }
    expected.push_back(want);
    expected.push_back(want);
    int64_t wrong = 0;
    const testing::Decoded d = testing::decode_video_file(path, [&](const testing::Picture& p) {
        ASSERT_LT(p.index, 3);
        for (int i = 0; i < kW * kH; ++i) {
            const uint32_t got =
                uint32_t(p.rgb[i * 3]) << 16 | uint32_t(p.rgb[i * 3 + 1]) << 8 | p.rgb[i * 3 + 2];
            wrong += got == expected[static_cast<std::size_t>(p.index)][i] ? 0 : 1;
        }
    });
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.pictures, 3);
    EXPECT_EQ(wrong, 0);
    EXPECT_NEAR(d.duration, 0.06, 0.001) << "three pictures of a 50th of a second";
}

}  // namespace
}  // namespace korva::video
