/*
 * Turns one 320 x 200 indexed picture and its 256-entry palette into a PNG file through libpng.
 * The writer expands the palette, points a row table into the caller's pixels and opens the file;
 * the encoder then streams everything out. A libpng error jumps back into the encoder, which frees
 * libpng's structures and returns false with the message left in a caller-owned buffer. The file
 * is closed on success and on failure alike.
 */
#include "frontends/output/png_frame.h"

#include <png.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "pc/pc.h"

namespace korva {

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

struct PngError {
    char message[200];
};

// libpng requires that an error handler not return, hence the jump to the setjmp in encode. The
// message is cut to 199 characters and stored first.
void on_png_error(png_structp png, png_const_charp message) {
    auto* error = static_cast<PngError*>(png_get_error_ptr(png));
    std::snprintf(error->message, sizeof error->message, "%s", message);
    png_longjmp(png, 1);
}

// Replaces libpng's default handler, which would print warnings to stderr.
void on_png_warning(png_structp, png_const_charp) {}

// Plain data only between setjmp and a possible longjmp.
bool encode(std::FILE* file, const png_color* palette, png_bytep* rows, PngError* error) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, error, on_png_error, on_png_warning);
    if (png == nullptr) {
        std::snprintf(error->message, sizeof error->message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(error->message, sizeof error->message, "out of memory");
        return false;
    }
    // Reached a second time, with a nonzero value, when any libpng call below fails.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    // Flat colours compress well even at the fastest level; filters do not
    // help indexed pictures.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette, 256);
    // 320/6 by 200/5 is 53.3 by 40, which is 4:3.
    png_set_pHYs(png, info, kPngPixelsPerUnitX, kPngPixelsPerUnitY, PNG_RESOLUTION_UNKNOWN);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool write_frame_png(const std::string& path, const uint8_t* pixels, const uint8_t* dac,
                     std::string& error) {
    png_color palette[256];
    for (int i = 0; i < 256; ++i) {
        palette[i].red = dac_to_8bit(dac[i * 3]);
        palette[i].green = dac_to_8bit(dac[i * 3 + 1]);
        palette[i].blue = dac_to_8bit(dac[i * 3 + 2]);
    }
    png_bytep rows[kHeight];
    // Rows point into the caller's buffer without copying; row 199 starts at byte 63,680. libpng's
    // row type is not const, though writing only reads it.
    for (int r = 0; r < kHeight; ++r) rows[r] = const_cast<png_bytep>(pixels + r * kWidth);

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    PngError png_error{};
    const bool encoded = encode(file, palette, rows, &png_error);
    // Must be read before fclose, which ends the stream. Closing flushes buffered bytes, so a full
    // disk may show only there.
    const bool write_failed = std::ferror(file) != 0;
    const bool close_failed = std::fclose(file) != 0;
    if (!encoded) {
        error = "cannot write " + path + ": " + png_error.message;
        return false;
    }
    if (write_failed || close_failed) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

std::string frame_file_name(uint64_t frame) {
    char name[40];
    // Six digits is a minimum: 1 gives frame-000001.png, 1234567 gives frame-1234567.png. Even 20
    // digits make 30 characters, within the buffer.
    std::snprintf(name, sizeof name, "frame-%06" PRIu64 ".png", frame);
    return name;
}

}  // namespace korva
