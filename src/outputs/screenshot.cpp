/*
 * Turns a frame into a PNG file in two stages. The frame is first scaled into a black 32-bit
 * image; its pixels are then unpacked into bytes in PNG channel order and encoded by libpng. Both
 * the RGB and RGBA entry points end in the same writer, which opens the output, encodes through a
 * stdio stream, closes that stream and only then commits, so a failure at any earlier step returns
 * before the commit.
 */
#include "outputs/screenshot.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "outputs/output_file.h"
#include "player/layout.h"
#include "player/picture.h"

namespace korva {

namespace {

// Handed to libpng as its error pointer; a fixed array, so the jump out of an error skips no
// destructor. Longer messages are cut to 199 characters.
struct PngError {
    char message[200];
};

// libpng requires that an error handler never return, so this keeps the message and jumps back to
// the setjmp in encode.
void on_png_error(png_structp png, png_const_charp message) {
    auto* error = static_cast<PngError*>(png_get_error_ptr(png));
    std::snprintf(error->message, sizeof error->message, "%s", message);
    png_longjmp(png, 1);
}

// An empty handler rather than null, since libpng would otherwise print warnings to stderr.
void on_png_warning(png_structp, png_const_charp) {}

// Plain data only between setjmp and a possible longjmp.
bool encode(std::FILE* file, int width, int height, int color_type, png_bytep* rows,
            PngError* error) {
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
    // Zero on the first pass, non-zero when on_png_error jumps here. Both pointers were set before
    // this point and stay unchanged, so they still hold their values for the cleanup.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 color_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::vector<uint32_t> scaled_picture(const uint8_t* visible, const uint8_t* dac, int width,
                                     int height) {
    std::vector<uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                                 0);
    const PictureRect r = fit_picture(width, height);
    PictureScaler scaler;
    configure_scaler(scaler, r.w, r.h, PixelLayout{16, 8, 0, 0});
    std::vector<RowSpan> spans;
    // First pixel of the picture inside the larger image: with r.x 240, r.y 10 and width 1920 it
    // is pixel 10 * 1920 + 240 = 19440.
    uint32_t* origin = pixels.data() + static_cast<std::size_t>(r.y) * width + r.x;
    // The pitch is that of the whole image, not of the picture, so each row steps over the bars at
    // its sides.
    update_picture(scaler, visible, dac, reinterpret_cast<uint8_t*>(origin), width * 4, spans);
    return pixels;
}

namespace {

// Writes `bytes` (rows of `width` pixels of `channels` bytes, RGB or RGBA)
// as a PNG file.
bool write_png(const std::string& path, int width, int height, int channels,
               std::vector<uint8_t>& bytes, std::string& error) {
    // libpng takes one pointer per row; these point into `bytes`, which must hold height * stride
    // bytes and outlive the encoding.
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    const std::size_t stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    for (int y = 0; y < height; ++y)
        rows[static_cast<std::size_t>(y)] = &bytes[std::size_t(y) * stride];

    // The file is whole or absent, through a link, and only ever a regular
    // file (output_file.h).
    std::string cause;
    OutputTarget target;
    WholeFile whole;
    if (!resolve_output(path, target, cause) || !whole.open(target, cause)) {
        error = "cannot write " + path + ": " + cause;
        return false;
    }
    // fclose closes the descriptor it was given, so the stream gets a duplicate and the one in
    // `whole` stays open for the commit.
    const int fd = dup(whole.fd());
    std::FILE* file = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (file == nullptr) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    PngError png_error{};
    const bool encoded =
        encode(file, width, height, channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               rows.data(), &png_error);
    const bool write_failed = std::ferror(file) != 0;
    const int saved = errno;
    // Closing flushes what stdio still buffers, so a full disk may show only here. The stream's
    // error flag and errno are read first, as the stream is gone afterwards and fclose may change
    // errno.
    const bool close_failed = std::fclose(file) != 0;
    if (!encoded) {
        error = "cannot write " + path + ": " + png_error.message;
        return false;
    }
    if (write_failed || close_failed) {
        error = "cannot write " + path + ": " + std::strerror(write_failed ? saved : errno);
        return false;
    }
    if (!whole.commit(cause)) {
        error = "cannot write " + path + ": " + cause;
        return false;
    }
    return true;
}

}  // namespace

bool write_screenshot_png(const std::string& path, const uint8_t* visible, const uint8_t* dac,
                          int width, int height, std::string& error) {
    return write_rgb_png(path, scaled_picture(visible, dac, width, height), width, height, error);
}

bool write_rgb_png(const std::string& path, const std::vector<uint32_t>& pixels, int width,
                   int height, std::string& error) {
    // `pixels` must hold width * height entries, as write_png finds its rows from those sizes.
    // 0x00FF8040 becomes the bytes FF 80 40.
    std::vector<uint8_t> rgb(pixels.size() * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        rgb[i * 3] = static_cast<uint8_t>(pixels[i] >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(pixels[i]);
    }
    return write_png(path, width, height, 3, rgb, error);
}

bool write_rgba_png(const std::string& path, const uint32_t* pixels, int width, int height,
                    std::string& error) {
    // Widened before multiplying, so a large image does not overflow int.
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<uint8_t> rgba(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        rgba[i * 4] = static_cast<uint8_t>(pixels[i] >> 16);
        rgba[i * 4 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        rgba[i * 4 + 2] = static_cast<uint8_t>(pixels[i]);
        // Alpha is the top byte of the pixel but the last in a PNG: 0x80FF4020 becomes FF 40 20
        // 80.
        rgba[i * 4 + 3] = static_cast<uint8_t>(pixels[i] >> 24);
    }
    return write_png(path, width, height, 4, rgba, error);
}

}  // namespace korva
