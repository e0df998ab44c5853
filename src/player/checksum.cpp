/*
 * Computes CRC-32 through libdeflate where the build has it, and otherwise with eight lookup
 * tables made at compile time. Either way a finished CRC goes in and comes out, so one checksum
 * can run on over several buffers, as a frame's pixels and DAC entries do.
 */
#include "player/checksum.h"

#include <array>

#if KORVA_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace korva {

namespace {

#if !KORVA_HAVE_LIBDEFLATE
// Eight tables of the reflected polynomial 0xEDB88320, for eight bytes a step.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables make_tables() {
    CrcTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    // Entry i of table s stands for byte i followed by s zero bytes, so each table is derived from
    // the one before it.
    for (int s = 1; s < 8; ++s) {
        for (uint32_t i = 0; i < 256; ++i) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    }
    return t;
}

constexpr CrcTables kTables = make_tables();

uint32_t load32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
#endif

}  // namespace

uint32_t crc32_update(uint32_t crc, const uint8_t* bytes, std::size_t size) {
#if KORVA_HAVE_LIBDEFLATE
    // libdeflate folds with carry-less multiplication where the processor has it.
    return libdeflate_crc32(crc, bytes, size);
#else
    // Undoes the closing complement of an earlier call, so its result continues exactly.
    uint32_t c = ~crc;
    while (size >= 8) {
        const uint32_t lo = load32(bytes) ^ c;
        const uint32_t hi = load32(bytes + 4);
        // The first byte has seven more behind it, hence table 7; the last has none, hence table
        // 0.
        c = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
            kTables[4][lo >> 24] ^ kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^
            kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
        bytes += 8;
        size -= 8;
    }
    while (size-- != 0) c = kTables[0][(c ^ *bytes++) & 0xFF] ^ (c >> 8);
    return ~c;
#endif
}

uint32_t frame_checksum(const uint8_t* visible, const uint8_t* dac) {
    return crc32_update(crc32_update(0, visible, kChecksumPixelBytes), dac, kChecksumDacBytes);
}

}  // namespace korva
