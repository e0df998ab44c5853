// The two 65,536-byte planes that every drawing operation meets through.
#pragma once

#include <cstdint>

namespace korva {

// A ScreenOffset: all offset arithmetic wraps modulo 65,536. Indexing a
// plane with a uint16_t is in bounds by construction, so every sum is
// brought back to 16 bits with `offset_add` before it indexes.
using ScreenOffset = uint16_t;

constexpr ScreenOffset offset_add(ScreenOffset base, int32_t delta) {
    return static_cast<ScreenOffset>(static_cast<uint32_t>(base) + static_cast<uint32_t>(delta));
}

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
inline constexpr int kVisibleBytes = kScreenWidth * kScreenHeight;

struct Buffers {
    uint8_t* frame = nullptr;       // the FrameBuffer: the video window, 65,536 bytes
    uint8_t* background = nullptr;  // the BackgroundBuffer: the bare backdrop plus typed text

    // Copies one byte back from the background: the erase of everything that moves.
    void restore(ScreenOffset at) const { frame[at] = background[at]; }
};

}  // namespace korva
