// Sound as the program writes it (WAV data, SDL's disk audio device):
// 16-bit little-endian mono samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korva::testing {

// The samples held in `bytes`; an odd last byte is no sample.
inline std::vector<int16_t> pcm16_samples(const std::string& bytes) {
    std::vector<int16_t> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<int16_t>(uint16_t(uint8_t(bytes[2 * i])) |
                                      uint16_t(uint8_t(bytes[2 * i + 1])) << 8);
    }
    return out;
}

}  // namespace korva::testing
