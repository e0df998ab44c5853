/*
 * Checks how a 320 x 200 indexed frame becomes a picture and a PNG file on disk. A striped frame
 * with known colours goes through scaled_picture, whose pixels are compared directly, and through
 * write_screenshot_png, whose files are opened again with libpng. The PNG checks look at the
 * header, the kind and mode of the file, and what else lies in its folder; the colours are checked
 * in memory only.
 */
#include "outputs/screenshot.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/pc/pc.h"
#include "support/temp_dir.h"

namespace korva {
namespace {

// Columns in four colours, so that positions and bars can be told apart.
struct StripedFrame {
    std::vector<uint8_t> visible = std::vector<uint8_t>(64000);
    std::vector<uint8_t> dac = std::vector<uint8_t>(768, 0);
    StripedFrame() {
        // Each stripe is 80 columns wide: column 79 gives index 1 and column 80 index 2. Index 0
        // is not used, so a black pixel in the result cannot come from a stripe.
        for (int i = 0; i < 64000; ++i) visible[i] = static_cast<uint8_t>(1 + (i % 320) / 80);
        // DAC levels run from 0 to 63, so a 63 here is expected as 0xFF in the scaled picture.
        const uint8_t colours[4][3] = {{63, 0, 0}, {0, 63, 0}, {0, 0, 63}, {63, 63, 63}};
        for (int c = 0; c < 4; ++c) {
            for (int k = 0; k < 3; ++k) dac[(1 + c) * 3 + k] = colours[c][k];
        }
    }
};

TEST(Screenshot, FourThreePictureCentredOnBlack) {
    const StripedFrame f;
    struct Case {
        int w, h;
        int x0, x1;  // the picture's columns
    };
    // At 1600 x 960 a 4:3 picture is 960 * 4 / 3 = 1280 wide, which leaves 320 columns, 160 on
    // each side. x1 is one past the last column, here 1440.
    for (const Case c :
         {Case{1280, 960, 0, 1280}, Case{1600, 960, 160, 1440}, Case{640, 480, 0, 640}}) {
        SCOPED_TRACE(c.w);
        const auto p = scaled_picture(f.visible.data(), f.dac.data(), c.w, c.h);
        ASSERT_EQ(p.size(), std::size_t(c.w) * c.h);
        const int y = c.h / 2;
        // Without bars, x0 - 1 and x1 would fall on the neighbouring rows.
        if (c.x0 > 0) {
            EXPECT_EQ(p[y * c.w + c.x0 - 1], 0u);
            EXPECT_EQ(p[y * c.w + c.x1], 0u);
        }
        const int quarter = (c.x1 - c.x0) / 4;
        EXPECT_EQ(p[y * c.w + c.x0], 0xFF0000u);
        // Two pixels past the border, so that the sample lies within the stripe and not on its
        // edge.
        EXPECT_EQ(p[y * c.w + c.x0 + quarter + 2], 0x00FF00u);
        EXPECT_EQ(p[y * c.w + c.x0 + 2 * quarter + 2], 0x0000FFu);
        EXPECT_EQ(p[y * c.w + c.x1 - 1], 0xFFFFFFu);
    }
}

TEST(Screenshot, WritesAnRgbPngOfTheSizeAsked) {
    korva::testing::TempDir dir;
    const StripedFrame f;
    const std::string path = (dir.path() / "shot.png").string();
    std::string error;
    ASSERT_TRUE(write_screenshot_png(path, f.visible.data(), f.dac.data(), 1280, 960, error))
        << error;
    png_image image{};
    // libpng refuses to read into an image whose version is not set.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
    EXPECT_EQ(image.width, 1280u);
    EXPECT_EQ(image.height, 960u);
    EXPECT_EQ(image.format & PNG_FORMAT_FLAG_COLOR, PNG_FORMAT_FLAG_COLOR);
    png_image_free(&image);

    // The folder "no" does not exist, so the write must fail and the message must name the path.
    EXPECT_FALSE(write_screenshot_png((dir.path() / "no" / "shot.png").string(), f.visible.data(),
                                      f.dac.data(), 64, 48, error));
    EXPECT_NE(error.find("no/shot.png"), std::string::npos) << error;
}

// A screenshot is written as any file of a run is: through a symbolic link
// (which stays a link) into the file it names, which keeps its mode; never
// into a FIFO (a reader is waiting on it here, so nothing would block).
TEST(Screenshot, OnlyARegularFileThroughLinksKeepingItsMode) {
    korva::testing::TempDir dir;
    const StripedFrame f;
    namespace fs = std::filesystem;
    const fs::path fifo = dir.path() / "pipe.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::string error;
    EXPECT_FALSE(
        write_screenshot_png(fifo.string(), f.visible.data(), f.dac.data(), 64, 48, error));
    EXPECT_NE(error.find("FIFO"), std::string::npos) << error;
    char byte = 0;
    // With nothing written, read gives 0 or, while a writer still has the FIFO open, -1; only a
    // byte that arrived gives 1.
    EXPECT_LE(read(reader, &byte, 1), 0) << "written into the FIFO";
    close(reader);

    const fs::path real = dir.path() / "real.png";
    const fs::path link = dir.path() / "link.png";
    { std::ofstream(real) << "older"; }
    // Set by chmod, as the umask does not alter it, and unlike the 0644 that a new file commonly
    // gets.
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    // The target is a bare file name, which is resolved from the link's own folder.
    fs::create_symlink(real.filename(), link);
    ASSERT_TRUE(write_screenshot_png(link.string(), f.visible.data(), f.dac.data(), 64, 48, error))
        << error;
    EXPECT_TRUE(fs::is_symlink(link));
    struct stat st {};
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // "older" is no PNG, so a readable header shows that the new picture reached the file behind
    // the link.
    ASSERT_TRUE(png_image_begin_read_from_file(&image, real.c_str()));
    EXPECT_EQ(image.width, 64u);
    png_image_free(&image);
    // The three expected are the FIFO, the real file and the link.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 3u) << "a temporary file was left";
}

}  // namespace
}  // namespace korva
