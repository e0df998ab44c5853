// A fast deflate encoder for indexed pictures: flat runs of one colour and
// rows that repeat the row above make up nearly all of the show's frames.
// It looks for exactly those two kinds of match (distance 1 and distance
// `row_bytes`) and writes one block with the fixed Huffman codes. Which
// bytes equal their left and upper neighbours is worked out for a whole
// frame at once, many bytes per instruction, and matches are then read off
// those bits; nothing is searched byte by byte. The output is ordinary
// deflate (RFC 1951) that any inflater reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korva {

// What the encoder keeps between calls: one bit per input byte, whether it
// equals the byte `row_bytes` before it (`above`) and the byte before it
// (`left`), 64 bytes to a word; and where three such bytes in a row start
// (`above3`, `left3`).
struct RowDeflate {
    std::vector<uint64_t> above;
    std::vector<uint64_t> left;
    std::vector<uint64_t> above3;
    std::vector<uint64_t> left3;
};

// The most bytes row_deflate can write for `size` bytes of input: every
// byte a 9-bit literal, the block header and the end code, and room for
// the last whole word the bit writer stores.
constexpr std::size_t row_deflate_bound(std::size_t size) {
    return (size * 9 + 3 + 7) / 8 + 1 + 8;
}

// Compresses `data` (rows of `row_bytes` bytes, the last one may be short)
// into `out`, which must hold row_deflate_bound(data.size()) bytes, as one
// final deflate block. Returns the number of bytes written.
std::size_t row_deflate(RowDeflate& state, std::span<const uint8_t> data, std::size_t row_bytes,
                        uint8_t* out);

namespace row_deflate_detail {

// Sets state.above and state.left for `data`: bit p of word p / 64 for
// byte p; bits past the end are clear. `distance` is 1..data.size(), or 0
// for no upper neighbours. The second form does it one word at a time,
// without the processor's vector instructions (what other machines run).
void equal_neighbours(RowDeflate& state, std::span<const uint8_t> data, std::size_t distance);
void equal_neighbours_portable(RowDeflate& state, std::span<const uint8_t> data,
                               std::size_t distance);

}  // namespace row_deflate_detail

}  // namespace korva
