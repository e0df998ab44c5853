// Recorded frames of the real show, read back by libpng.

#include "outputs/png_frame.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/app/core.h"
#include "support/temp_dir.h"

namespace korva {
namespace {

namespace fs = std::filesystem;
using korva::testing::TempDir;

struct Decoded {
    bool ok = false;
    std::vector<uint8_t> pixels;   // 320 x 200 indices
    std::vector<uint8_t> palette;  // 768 bytes, 8-bit
};

void quiet_error(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void quiet_warning(png_structp, png_const_charp) {}

// libpng's reading, which checks every chunk's CRC and the zlib stream; a
// file it cannot read gives ok == false.
Decoded decode(const fs::path& file) {
    Decoded d;
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr) return d;
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return d;
    }
    png_init_io(png, f);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_colorp palette = nullptr;
    int entries = 0;
    png_uint_32 x = 0, y = 0;
    int unit = -1;
    if (png_get_image_width(png, info) == 320 && png_get_image_height(png, info) == 200 &&
        png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE &&
        png_get_bit_depth(png, info) == 8 && png_get_PLTE(png, info, &palette, &entries) &&
        entries == 256 && png_get_pHYs(png, info, &x, &y, &unit) && x == 6 && y == 5 &&
        unit == PNG_RESOLUTION_UNKNOWN) {
        png_bytepp rows = png_get_rows(png, info);
        for (int r = 0; r < 200; ++r) d.pixels.insert(d.pixels.end(), rows[r], rows[r] + 320);
        for (int i = 0; i < 256; ++i) {
            d.palette.insert(d.palette.end(), {palette[i].red, palette[i].green, palette[i].blue});
        }
        d.ok = true;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return d;
}

std::vector<uint8_t> palette_of(const FrameView& f) {
    std::vector<uint8_t> p;
    for (int i = 0; i < 768; ++i) p.push_back(dac_to_8bit(f.dac[i]));
    return p;
}

// Frames of the show as it runs: the typing, the logo over the bands, and
// the ball object with 23 balls (one encoder for all of them).
TEST(RecordedFrame, FramesOfTheShowReadBackExactly) {
    TempDir dir;
    Show show;
    PngEncoder encoder;
    const uint64_t looks[] = {1, 40, 500, 1000, 1750, 2600, 3000};
    std::size_t next = 0;
    for (uint64_t n = 1; n <= 3000; ++n) {
        step_frame(show);
        if (n == 1700) {
            type_key(show, '*');
            type_key(show, '9');
        }
        if (n != looks[next]) continue;
        ++next;
        const FrameView f = current_frame(show);
        const fs::path file = dir.path() / frame_file_name(n);
        std::string error;
        ASSERT_TRUE(write_frame_png(encoder, file.string(), f.visible, f.dac, error)) << error;
        const Decoded d = decode(file);
        ASSERT_TRUE(d.ok) << "frame " << n;
        EXPECT_TRUE(std::equal(d.pixels.begin(), d.pixels.end(), f.visible)) << "frame " << n;
        EXPECT_EQ(d.palette, palette_of(f)) << "frame " << n;
    }
    EXPECT_EQ(next, std::size(looks));
}

}  // namespace
}  // namespace korva
