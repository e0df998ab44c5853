/*
 * Condenses a frame's pixels and palette into one CRC and formats it with the frame number as a
 * text line.
 */
#include "frontends/checksum.h"

#include <zlib.h>

namespace korva {

uint32_t frame_checksum(const uint8_t* visible, const uint8_t* dac) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // Passing the running value on gives the same CRC as one pass over both blocks joined.
    crc = crc32(crc, visible, static_cast<uInt>(kChecksumPixelBytes));
    crc = crc32(crc, dac, static_cast<uInt>(kChecksumDacBytes));
    return static_cast<uint32_t>(crc);
}

std::size_t format_checksum_line(char* out, uint64_t frame, uint32_t crc) {
    char digits[20];
    std::size_t count = 0;
    // Digits come out lowest first and are reversed below; testing last lets frame 0 still yield
    // one digit.
    do {
        digits[count++] = static_cast<char>('0' + frame % 10);
        frame /= 10;
    } while (frame != 0);
    std::size_t length = 0;
    while (count != 0) out[length++] = digits[--count];
    out[length++] = ' ';
    static const char kHex[] = "0123456789abcdef";
    for (int shift = 28; shift >= 0; shift -= 4) out[length++] = kHex[(crc >> shift) & 15];
    out[length++] = '\n';
    // No terminating zero is written, so the caller must use this length.
    return length;
}

}  // namespace korva
