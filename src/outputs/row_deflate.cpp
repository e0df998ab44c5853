#include "outputs/row_deflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korva {

namespace {

constexpr std::size_t kMinMatch = 3;
constexpr std::size_t kMaxMatch = 258;
constexpr std::size_t kWindow = 32768;

// A code as it goes into the stream: `count` bits, first bit lowest.
struct Code {
    uint32_t bits = 0;
    uint32_t count = 0;
};

constexpr uint32_t reversed(uint32_t code, uint32_t count) {
    uint32_t r = 0;
    for (uint32_t i = 0; i < count; ++i) r |= ((code >> i) & 1u) << (count - 1 - i);
    return r;
}

// The fixed literal/length code of symbol s (0..287). Huffman codes are
// sent from their top bit down, so they are stored reversed.
constexpr Code fixed_symbol(uint32_t s) {
    if (s < 144) return {reversed(0x30 + s, 8), 8};
    if (s < 256) return {reversed(0x190 + (s - 144), 9), 9};
    if (s < 280) return {reversed(s - 256, 7), 7};
    return {reversed(0xC0 + (s - 280), 8), 8};
}

constexpr std::array<Code, 257> make_literal_codes() {
    std::array<Code, 257> codes{};
    for (uint32_t s = 0; s < codes.size(); ++s) codes[s] = fixed_symbol(s);
    return codes;
}
constexpr std::array<Code, 257> kLiteralCodes = make_literal_codes();  // bytes and the end
constexpr uint32_t kEndOfBlock = 256;

constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                  15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                  67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> kDistanceExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                    4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                    9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Symbol code and extra bits of every match length, in one code.
constexpr std::array<Code, kMaxMatch + 1> make_length_codes() {
    std::array<Code, kMaxMatch + 1> codes{};
    for (uint32_t length = kMinMatch; length <= kMaxMatch; ++length) {
        uint32_t i = 0;
        while (i + 1 < kLengthBase.size() && kLengthBase[i + 1] <= length) ++i;
        const Code symbol = fixed_symbol(257 + i);
        codes[length] = {symbol.bits | ((length - kLengthBase[i]) << symbol.count),
                         symbol.count + kLengthExtra[i]};
    }
    return codes;
}
constexpr std::array<Code, kMaxMatch + 1> kLengthCodes = make_length_codes();

// The fixed 5-bit distance code and extra bits of a distance (1..32768).
constexpr Code distance_code(uint32_t distance) {
    uint32_t i = 0;
    while (i + 1 < kDistanceBase.size() && kDistanceBase[i + 1] <= distance) ++i;
    return {reversed(i, 5) | ((distance - kDistanceBase[i]) << 5), 5u + kDistanceExtra[i]};
}

// Collects bits lowest first. After every put it stores eight bytes and
// moves on by the whole ones among them, so that at most seven bits stay
// held and a put may carry up to 56.
struct BitWriter {
    uint8_t* out;
    uint64_t bits = 0;
    uint32_t count = 0;

    [[gnu::always_inline]] void put(uint64_t value, uint32_t n) {
        bits |= value << count;
        count += n;
        uint64_t stored = bits;
        if constexpr (std::endian::native == std::endian::big) stored = __builtin_bswap64(stored);
        std::memcpy(out, &stored, 8);
        out += count / 8;
        bits >>= count & ~7u;  // count is at most 63
        count &= 7u;
    }
    void put(Code c) { put(c.bits, c.count); }

    // Writes the bits still held, the last byte padded with zeros.
    void finish() {
        if (count > 0) *out++ = static_cast<uint8_t>(bits);
        count = 0;
        bits = 0;
    }
};

// Eight bytes, the first one lowest.
uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// 80h in every byte of x that is zero, 0 in the others.
uint64_t zero_bytes(uint64_t x) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    const uint64_t y = (x & kLow7) + kLow7;
    return ~(y | x | kLow7);
}

// Bit i set where byte i of m is 80h (m holds only 80h and 0 bytes): the
// multiplication gathers byte i's top bit into bit 56 + i, without carries.
uint64_t gather_bytes(uint64_t m) {
    return ((m >> 7) * 0x0102040810204080ull) >> 56;
}

// The bits of bytes [begin, end), one at a time, into cleared words.
void neighbours_bytewise(uint64_t* above, uint64_t* left, const uint8_t* d, std::size_t begin,
                         std::size_t end, std::size_t distance) {
    for (std::size_t p = begin; p < end; ++p) {
        const uint64_t bit = uint64_t{1} << (p & 63);
        if (distance != 0 && p >= distance && d[p] == d[p - distance]) above[p >> 6] |= bit;
        if (p >= 1 && d[p] == d[p - 1]) left[p >> 6] |= bit;
    }
}

// Sizes the words and fills those whose bytes need the one-at-a-time rule
// (the first ones, up to where every byte has both neighbours, and the last
// partial one); gives the range of whole words in between.
struct WordRange {
    std::size_t begin;
    std::size_t end;
};
WordRange prepare(RowDeflate& state, const uint8_t* d, std::size_t size, std::size_t distance) {
    // One word more than the bytes need: the match finder reads a word ahead.
    const std::size_t words = (size + 63) / 64 + 1;
    state.above.resize(words);
    state.left.resize(words);
    const std::size_t end = size / 64;
    const std::size_t begin = std::min(end, (std::max<std::size_t>(distance, 1) + 63) / 64);
    uint64_t* above = state.above.data();
    uint64_t* left = state.left.data();
    std::fill(above, above + begin, 0);
    std::fill(left, left + begin, 0);
    std::fill(above + end, above + words, 0);
    std::fill(left + end, left + words, 0);
    neighbours_bytewise(above, left, d, 0, begin * 64, distance);
    neighbours_bytewise(above, left, d, end * 64, size, distance);
    return {begin, end};
}

// Consecutive set bits from bit q on, at most `limit`.
inline std::size_t ones_from(const uint64_t* m, std::size_t q, std::size_t limit) {
    std::size_t w = q >> 6;
    const unsigned shift = q & 63;
    uint64_t x = m[w] >> shift;
    std::size_t room = 64 - shift;  // bits of this word from q on
    std::size_t count = 0;
    for (;;) {
        const uint64_t gaps = ~x;  // the bits shifted in from the top count as gaps
        const std::size_t ones = gaps == 0 ? 64 : static_cast<std::size_t>(std::countr_zero(gaps));
        if (ones < room) return std::min(count + ones, limit);
        count += room;
        if (count >= limit) return limit;
        x = m[++w];  // the word past the last is clear
        room = 64;
    }
}

// Bit i set where bits i, i + 1 and i + 2 of the bit string are all set
// (word w and the one after it).
uint64_t three_set(const uint64_t* m, std::size_t w) {
    const uint64_t a = m[w];
    const uint64_t b = m[w + 1];
    return a & ((a >> 1) | (b << 63)) & ((a >> 2) | (b << 62));
}

// The bits of every byte of x in reverse order.
uint64_t reverse_bits_of_bytes(uint64_t x) {
    x = ((x >> 1) & 0x5555555555555555ull) | ((x & 0x5555555555555555ull) << 1);
    x = ((x >> 2) & 0x3333333333333333ull) | ((x & 0x3333333333333333ull) << 2);
    return ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((x & 0x0F0F0F0F0F0F0F0Full) << 4);
}

// Literals. Bytes below 144 have 8-bit codes, 30h + the byte: eight of
// those at once are eight code bytes, made by one addition and one bit
// reversal of the whole word (a shorter run of them too, while eight bytes
// can be read: the bytes past it only ride along and are cut off). Others
// go by the table, up to six a put. `end` is the end of the data.
[[gnu::always_inline]] inline void put_literals(BitWriter& w, const uint8_t* bytes,
                                                std::size_t count, const uint8_t* end) {
    constexpr uint64_t k70 = 0x7070707070707070ull;
    constexpr uint64_t k80 = 0x8080808080808080ull;
    // 80h in every byte of 144 or more: top bit set, and one of the next three.
    auto above_143 = [](uint64_t x) { return x & ((x & k70) + k70) & k80; };
    while (count >= 8) {
        const uint64_t x = load64(bytes);
        if (above_143(x) != 0) break;
        const uint64_t codes = reverse_bits_of_bytes(x + 0x3030303030303030ull);
        w.put(codes & 0xFFFFFFFFu, 32);
        w.put(codes >> 32, 32);
        bytes += 8;
        count -= 8;
    }
    if (count > 0 && count < 8 && end - bytes >= 8) {
        const uint64_t x = load64(bytes);
        const uint64_t kept = (uint64_t{1} << (8 * count)) - 1;
        if ((above_143(x) & kept) == 0) {
            // A carry out of a byte past the run goes only further past it.
            w.put(reverse_bits_of_bytes(x + 0x3030303030303030ull) & kept,
                  static_cast<uint32_t>(8 * count));
            return;
        }
    }
    while (count > 0) {
        const std::size_t take = std::min<std::size_t>(count, 6);
        uint64_t bits = 0;
        uint32_t n = 0;
        for (std::size_t i = 0; i < take; ++i) {
            const Code c = kLiteralCodes[bytes[i]];
            bits |= uint64_t{c.bits} << n;
            n += c.count;
        }
        w.put(bits, n);
        bytes += take;
        count -= take;
    }
}

}  // namespace

namespace row_deflate_detail {

void equal_neighbours_portable(RowDeflate& state, std::span<const uint8_t> data,
                               std::size_t distance) {
    const uint8_t* d = data.data();
    const WordRange r = prepare(state, d, data.size(), distance);
    uint64_t* above = state.above.data();
    uint64_t* left = state.left.data();
    for (std::size_t w = r.begin; w < r.end; ++w) {
        uint64_t up = 0;
        uint64_t same = 0;
        for (std::size_t i = 0; i < 64; i += 8) {
            const std::size_t q = w * 64 + i;
            const uint64_t here = load64(d + q);
            if (distance != 0) up |= gather_bytes(zero_bytes(here ^ load64(d + q - distance))) << i;
            same |= gather_bytes(zero_bytes(here ^ load64(d + q - 1))) << i;
        }
        above[w] = up;
        left[w] = same;
    }
}

void equal_neighbours(RowDeflate& state, std::span<const uint8_t> data, std::size_t distance) {
#if defined(__SSE2__)
    const uint8_t* d = data.data();
    const WordRange r = prepare(state, d, data.size(), distance);
    uint64_t* above = state.above.data();
    uint64_t* left = state.left.data();
    auto mask = [](const uint8_t* a, const uint8_t* b) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        return uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)))};
    };
    for (std::size_t w = r.begin; w < r.end; ++w) {
        const uint8_t* q = d + w * 64;
        above[w] = 0;
        if (distance != 0) {
            const uint8_t* u = q - distance;
            above[w] = mask(q, u) | mask(q + 16, u + 16) << 16 | mask(q + 32, u + 32) << 32 |
                       mask(q + 48, u + 48) << 48;
        }
        left[w] = mask(q, q - 1) | mask(q + 16, q + 15) << 16 | mask(q + 32, q + 31) << 32 |
                  mask(q + 48, q + 47) << 48;
    }
#else
    equal_neighbours_portable(state, data, distance);
#endif
}

}  // namespace row_deflate_detail

std::size_t row_deflate(RowDeflate& state, std::span<const uint8_t> data, std::size_t row_bytes,
                        uint8_t* out) {
    BitWriter w{out};
    w.put(0b011, 3);  // the final block, fixed codes

    const uint8_t* d = data.data();
    const std::size_t n = data.size();
    const std::size_t distance = row_bytes >= 1 && row_bytes <= kWindow ? row_bytes : 0;
    row_deflate_detail::equal_neighbours(state, data, distance);
    const uint64_t* above = state.above.data();
    const uint64_t* left = state.left.data();
    const std::size_t words = (n + 63) / 64;

    const Code left_code = distance_code(1);
    const Code above_code = distance != 0 ? distance_code(static_cast<uint32_t>(distance)) : Code{};
    // Where matches of three or more can start, a word at a time.
    state.above3.resize(words + 1);
    state.left3.resize(words + 1);
    uint64_t* above3 = state.above3.data();
    uint64_t* left3 = state.left3.data();
    for (std::size_t w = 0; w < words; ++w) {
        above3[w] = three_set(above, w);
        left3[w] = three_set(left, w);
    }
    above3[words] = left3[words] = 0;

    const uint8_t* end = d + n;
    std::size_t p = 0;
    while (p < n) {
        // The next byte from p on where a match of three or more starts.
        std::size_t word = p >> 6;
        uint64_t starts = (above3[word] | left3[word]) & (~uint64_t{0} << (p & 63));
        while (starts == 0 && ++word < words) starts = above3[word] | left3[word];
        if (starts == 0) {
            put_literals(w, d + p, n - p, end);
            break;
        }
        const int bit = std::countr_zero(starts);
        const std::size_t q = (word << 6) + static_cast<std::size_t>(bit);
        put_literals(w, d + p, q - p, end);

        // The longer of the two matches there, the shorter code on a tie.
        const std::size_t limit = std::min(kMaxMatch, n - q);
        const std::size_t up = (above3[word] >> bit) & 1u ? ones_from(above, q, limit) : 0;
        const std::size_t run = (left3[word] >> bit) & 1u ? ones_from(left, q, limit) : 0;
        const bool take_run = run >= up;
        const std::size_t length = take_run ? run : up;
        const Code l = kLengthCodes[length];
        const Code dist = take_run ? left_code : above_code;
        w.put(l.bits | (uint64_t{dist.bits} << l.count), l.count + dist.count);
        p = q + length;
    }
    w.put(kLiteralCodes[kEndOfBlock]);
    w.finish();
    return static_cast<std::size_t>(w.out - out);
}

}  // namespace korva
