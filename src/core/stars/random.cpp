#include "core/stars/random.h"

namespace korva {

namespace {

// A 16-bit addition with carry in; returns the sum and sets `carry` to the carry out.
uint16_t add_with_carry(uint16_t x, uint16_t y, unsigned& carry) {
    const uint32_t sum = uint32_t{x} + uint32_t{y} + carry;
    carry = sum >> 16;
    return static_cast<uint16_t>(sum);
}

}  // namespace

uint16_t random_next(RandomGenerator& rng) {
    const uint16_t old_r3 = rng.r3;
    unsigned c = 0;

    uint16_t t = add_with_carry(rng.r0, 0x47, c);
    t = add_with_carry(t, rng.r2, c);
    rng.r2 = t;

    uint16_t u = add_with_carry(rng.r1, 0x7D6F, c);
    u = add_with_carry(u, old_r3, c);
    // The carry out of that sum is dropped; the exclusive-or leaves it clear.
    u = static_cast<uint16_t>(u ^ rng.r0);
    rng.r1 = u;
    c = 0;

    // r2 rotates left through the clear carry: its top bit becomes the carry.
    const unsigned top = rng.r2 >> 15;
    rng.r2 = static_cast<uint16_t>((rng.r2 << 1) | c);
    c = top;

    uint16_t v = add_with_carry(u, old_r3, c);
    // Rotate right through the carry: the carry enters at bit 15, bit 0 is dropped.
    v = static_cast<uint16_t>((c << 15) | (v >> 1));
    rng.r3 = v;
    return v;
}

}  // namespace korva
