// Two 65,536-byte planes and the Buffers that point at them, for the text tests.
#pragma once

#include <cstdint>
#include <vector>

#include "core/screen/buffers.h"

namespace korva::test {

struct Planes {
    std::vector<uint8_t> frame = std::vector<uint8_t>(65536);
    std::vector<uint8_t> background = std::vector<uint8_t>(65536);
    Buffers buffers{frame.data(), background.data()};

    Planes() = default;
    Planes(const Planes&) = delete;  // the Buffers point into this object
    Planes& operator=(const Planes&) = delete;

    // Distinct, non-ink contents in each plane, so any write shows.
    void fill_patterns() {
        for (int i = 0; i < 65536; ++i) {
            frame[i] = static_cast<uint8_t>(1 + i % 61);               // never 64
            background[i] = static_cast<uint8_t>(100 + (i * 7) % 97);  // never 64
        }
    }
};

}  // namespace korva::test
