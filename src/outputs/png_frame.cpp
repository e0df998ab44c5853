/*
 * Encodes a 320x200 picture of palette indices as an indexed PNG in memory and writes such bytes
 * to a file. encode_frame_png lays the chunks one after another into the encoder's buffer: the
 * data goes in first, then close_chunk puts the length, type and CRC around it. The buffers stay
 * in the PngEncoder between calls, so the returned span is good only until that encoder is used
 * again or destroyed.
 */
#include "outputs/png_frame.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#if KORVA_HAVE_LIBDEFLATE
#include <libdeflate.h>
#else
#include <zlib.h>
#endif

#include "core/pc/pc.h"
#include "outputs/row_deflate.h"
#include "player/checksum.h"

namespace korva {

namespace {

constexpr std::size_t kWidth = 320;
constexpr std::size_t kHeight = 200;
constexpr std::size_t kRowBytes = kWidth + 1;  // the filter byte, then the row
// 321 x 200 = 64200 bytes, filter bytes included.
constexpr std::size_t kImageBytes = kRowBytes * kHeight;

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kChunkOverhead = 12;  // length, type, CRC
constexpr std::size_t kHeaderBytes = 13;
constexpr std::size_t kPaletteBytes = 768;
constexpr std::size_t kPhysBytes = 9;
constexpr std::size_t kZlibOverhead = 6;  // two header bytes, the Adler-32 of the rows
// The buffer is not grown while encoding, so this must cover the worst case: 864 bytes of fixed
// parts plus the bound of the deflated rows. A chunk added to the file must be added here too.
constexpr std::size_t kFileBound = sizeof kSignature + kChunkOverhead + kHeaderBytes +
                                   kChunkOverhead + kPaletteBytes + kChunkOverhead + kPhysBytes +
                                   kChunkOverhead + kZlibOverhead + row_deflate_bound(kImageBytes) +
                                   kChunkOverhead;

// PNG stores numbers with the high byte first: 320 becomes 00 00 01 40.
uint8_t* put32(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v >> 24);
    at[1] = static_cast<uint8_t>(v >> 16);
    at[2] = static_cast<uint8_t>(v >> 8);
    at[3] = static_cast<uint8_t>(v);
    return at + 4;
}

// Writes the chunk whose `size` bytes of data are already in place after
// its length and type, and returns where the next chunk starts.
uint8_t* close_chunk(uint8_t* chunk, const char (&type)[5], std::size_t size) {
    put32(chunk, static_cast<uint32_t>(size));
    std::memcpy(chunk + 4, type, 4);
    // The CRC covers the type and the data but not the length, hence 4 + size bytes from chunk +
    // 4. The next chunk starts 12 + size bytes after this one.
    const uint32_t crc = crc32_update(0, chunk + 4, 4 + size);
    return put32(chunk + 8 + size, crc);
}

uint32_t adler32_of(const uint8_t* bytes, std::size_t size) {
#if KORVA_HAVE_LIBDEFLATE
    return libdeflate_adler32(1, bytes, size);
#else
    // zlib's adler32 returns its starting value, 1, for a null buffer; the libdeflate branch
    // passes the same 1 directly.
    return static_cast<uint32_t>(adler32(adler32(0, nullptr, 0), bytes, static_cast<uInt>(size)));
#endif
}

}  // namespace

std::span<const uint8_t> encode_frame_png(PngEncoder& encoder, const uint8_t* pixels,
                                          const uint8_t* dac) {
    if (encoder.rows.size() != kImageBytes) encoder.rows.assign(kImageBytes, 0);
    if (encoder.file.size() != kFileBound) encoder.file.assign(kFileBound, 0);
    // Filter type 0 (none) on every row: filters do not help indexed pictures.
    uint8_t* row = encoder.rows.data();
    for (std::size_t r = 0; r < kHeight; ++r, row += kRowBytes) {
        row[0] = 0;
        std::memcpy(row + 1, pixels + r * kWidth, kWidth);
    }

    uint8_t* const start = encoder.file.data();
    std::memcpy(start, kSignature, sizeof kSignature);
    uint8_t* at = start + sizeof kSignature;

    uint8_t* data = at + 8;
    data = put32(data, kWidth);
    data = put32(data, kHeight);
    const uint8_t rest[5] = {8, 3, 0, 0, 0};  // bit depth, indexed colour, deflate, no interlace
    std::memcpy(data, rest, sizeof rest);
    at = close_chunk(at, "IHDR", kHeaderBytes);

    data = at + 8;
    // The order of the bytes is kept, so `dac` must hold 256 entries of red, green and blue, as
    // PLTE wants them.
    for (std::size_t i = 0; i < kPaletteBytes; ++i) data[i] = dac_to_8bit(dac[i]);
    at = close_chunk(at, "PLTE", kPaletteBytes);

    data = at + 8;
    data = put32(data, kPngPixelsPerUnitX);
    data = put32(data, kPngPixelsPerUnitY);
    data[0] = 0;  // the unit is unknown: only the ratio counts
    at = close_chunk(at, "pHYs", kPhysBytes);

    data = at + 8;
    data[0] = 0x78;  // deflate with a 32 KiB window
    // Taken as one number the two header bytes are 0x7801 = 30721 = 31 x 991; zlib readers refuse
    // a header that is not a multiple of 31, so neither byte can change alone.
    data[1] = 0x01;  // the fastest compression; the header's check bits
    const std::size_t deflated = row_deflate(encoder.deflate, encoder.rows, kRowBytes, data + 2);
    // The checksum is of the rows before compression, filter bytes included, and follows directly
    // after the deflated data.
    put32(data + 2 + deflated, adler32_of(encoder.rows.data(), kImageBytes));
    at = close_chunk(at, "IDAT", 2 + deflated + 4);

    at = close_chunk(at, "IEND", 0);
    encoder.size = static_cast<std::size_t>(at - start);
    return {start, encoder.size};
}

// A short write goes on from where it stopped. `error_number` is set only on failure, so the
// caller must start it at 0.
bool write_all(int fd, std::span<const uint8_t> bytes, int& error_number) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error_number = errno;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool write_file_bytes(const std::string& path, std::span<const uint8_t> bytes, std::string& error) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    int err = 0;
    write_all(fd, bytes, err);
    // Some file systems report a failed write only on close, so that counts as a failure too, but
    // an earlier error keeps its place as the cause.
    if (close(fd) != 0 && err == 0) err = errno;
    if (err != 0) {
        error = "cannot write " + path + ": " + std::strerror(err);
        return false;
    }
    return true;
}

bool write_frame_png(PngEncoder& encoder, const std::string& path, const uint8_t* pixels,
                     const uint8_t* dac, std::string& error) {
    return write_file_bytes(path, encode_frame_png(encoder, pixels, dac), error);
}

bool write_frame_png(const std::string& path, const uint8_t* pixels, const uint8_t* dac,
                     std::string& error) {
    // Both buffers are allocated anew for this one picture; for a run of frames, the overload that
    // takes an encoder reuses them.
    PngEncoder encoder;
    return write_frame_png(encoder, path, pixels, dac, error);
}

std::string frame_file_name(uint64_t frame) {
    char name[40];
    // Six digits at least, so that names sort in frame order up to 999999: frame 42 is
    // "frame-000042.png". The longest 64-bit number has 20 digits and needs 31 bytes of the 40.
    std::snprintf(name, sizeof name, "frame-%06" PRIu64 ".png", frame);
    return name;
}

}  // namespace korva
