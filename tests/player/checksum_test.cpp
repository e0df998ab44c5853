/*
 * Checks the frame checksum and the CRC routine against a slow bit-by-bit CRC-32 computed here.
 * One test builds the covered bytes by hand from a patterned frame and palette, then flips bytes
 * on either side of the limits. The other runs the routine over varied lengths, whole and in two
 * pieces.
 */
#include "player/checksum.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/pc/pc.h"

namespace korva {
namespace {

// A frame and DAC with every byte position distinguishable.
void fill_test_frame(Pc& pc) {
    for (std::size_t i = 0; i < pc.vram.size(); ++i) {
        pc.vram[i] = static_cast<uint8_t>((i * 7 + i / 320) & 0xFF);
    }
    for (std::size_t i = 0; i < pc.dac.size(); ++i)
        pc.dac[i] = static_cast<uint8_t>((i * 5) & 0x3F);
}

// CRC-32 (the polynomial of zlib and PNG), one bit at a time.
uint32_t bitwise_crc32(const std::vector<uint8_t>& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const uint8_t byte : bytes) {
        crc ^= byte;
        // The subtraction gives all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in only when a 1 is shifted out: a crc of 1 becomes 0xEDB88320.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

TEST(Checksum, IsCrc32OfVisibleBytesThenFirst160DacEntries) {
    Pc pc = make_pc(64);
    fill_test_frame(pc);
    std::vector<uint8_t> covered(pc.vram.begin(), pc.vram.begin() + 64000);
    // 160 entries of three components each make 480 bytes, so index 479 is the last one covered.
    covered.insert(covered.end(), pc.dac.begin(), pc.dac.begin() + 480);
    const uint32_t expected = bitwise_crc32(covered);
    EXPECT_EQ(frame_checksum(pc.vram.data(), pc.dac.data()), expected);

    // Bytes outside what is covered do not count; bytes inside do.
    pc.vram[64000] ^= 0xFF;
    pc.dac[480] ^= 0x3F;
    EXPECT_EQ(frame_checksum(pc.vram.data(), pc.dac.data()), expected);
    pc.dac[479] ^= 1;
    EXPECT_NE(frame_checksum(pc.vram.data(), pc.dac.data()), expected);

    // The standard CRC-32 check value ties the reference itself to a known answer.
    EXPECT_EQ(bitwise_crc32({'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0xCBF43926u);
}

TEST(Checksum, AnyLengthAndAlignmentIsTheBitwiseCrc) {
    std::vector<uint8_t> bytes(300);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    for (std::size_t start = 0; start < 9; ++start) {
        for (std::size_t size : {0u, 1u, 7u, 8u, 9u, 64u, 255u}) {
            const std::vector<uint8_t> part(bytes.begin() + start, bytes.begin() + start + size);
            EXPECT_EQ(crc32_update(0, part.data(), part.size()), bitwise_crc32(part))
                << start << "+" << size;
            // In two pieces it is the same.
            const std::size_t half = size / 2;
            // The first result seeds the second call; size 1 makes the first piece empty.
            EXPECT_EQ(
                crc32_update(crc32_update(0, part.data(), half), part.data() + half, size - half),
                bitwise_crc32(part));
        }
    }
}

}  // namespace
}  // namespace korva
