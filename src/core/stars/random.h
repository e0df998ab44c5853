// The show's only source of pseudo-random numbers: three 16-bit words mixed
// by carry-chained additions, an exclusive-or and two one-bit rotations
// through the carry. It is never seeded, so every run gives the same stream.
#pragma once

#include <cstdint>

namespace korva {

struct RandomGenerator {
    uint16_t r0 = 0;  // never written; enters the mix only while it is non-zero
    uint16_t r1 = 0;
    uint16_t r2 = 0;
    uint16_t r3 = 0;  // also the last result
};

// Advances the state by one step and returns the new r3.
uint16_t random_next(RandomGenerator& rng);

}  // namespace korva
