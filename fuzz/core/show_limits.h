// What must hold at every frame of the show, whatever keys are typed: the
// ball object is never built with a zoom above 4096, its 17 or 23 blocks
// lie inside the area its model and zoom allow (so no block runs past the
// end of a screen row), and no ball ink is left anywhere but in the blocks
// just drawn (an erase restored all the others). Shared by the fuzz target
// and the soak.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "core/app/core.h"
#include "core/app/show.h"

namespace korva::fuzz {

// The area every ball block lies in (rows and columns, inclusive).
inline constexpr int kBlockTop = 22, kBlockBottom = 177;
inline constexpr int kBlockLeft = 81, kBlockRight = 238;
inline constexpr int kBlockWidth = 14, kBlockHeight = 12;
// The palette indices only the ball sprite draws with.
inline constexpr uint8_t kBallInkFirst = 65, kBallInkLast = 72;

struct LimitWatch {
    bool was_active = false;  // the ball object was on at the last frame
};

// Checks the frame the show was just stepped to. Returns what is wrong,
// or an empty string. Ball ink is looked for in the area blocks may lie
// in: every block ever drawn passed the check of that area first. The
// fuzzer learns nothing from the check's own branches, so they are not
// instrumented for it.
#if defined(__clang__)
__attribute__((no_sanitize("coverage")))
#endif
inline std::string
check_frame(LimitWatch& watch, const Show& show) {
    const BallControls& c = show.controls;
    const bool active = c.balls_active == kFlagSet;
    // Blocks are drawn in every pass that begins with the object on.
    const bool drawn = watch.was_active;
    watch.was_active = active;
    if (c.ball_zoom > kBallZoomMax) return "zoom " + std::to_string(c.ball_zoom) + " above 4096";
    if (c.ball_count != 17 && c.ball_count != 23) {
        return "ball count " + std::to_string(c.ball_count);
    }
    const int count = drawn ? c.ball_count : 0;
    int rows[kMaxBalls] = {}, columns[kMaxBalls] = {};
    for (int i = 0; i < count; ++i) {
        const int offset = show.ball.ball_offsets[static_cast<std::size_t>(i)];
        rows[i] = offset / kScreenWidth;
        columns[i] = offset % kScreenWidth;
        if (rows[i] < kBlockTop || rows[i] + kBlockHeight - 1 > kBlockBottom ||
            columns[i] < kBlockLeft || columns[i] + kBlockWidth - 1 > kBlockRight) {
            return "ball " + std::to_string(i) + " at row " + std::to_string(rows[i]) +
                   ", column " + std::to_string(columns[i]);
        }
    }
    const FrameView frame = current_frame(show);
    constexpr int kWidth = kBlockRight - kBlockLeft + 1;
    for (int row = kBlockTop; row <= kBlockBottom; ++row) {
        uint8_t line[kWidth];
        std::memcpy(line, frame.visible + row * kScreenWidth + kBlockLeft, kWidth);
        for (int i = 0; i < count; ++i) {
            if (row >= rows[i] && row < rows[i] + kBlockHeight) {
                std::memset(line + (columns[i] - kBlockLeft), 0, kBlockWidth);
            }
        }
        for (int k = 0; k < kWidth; ++k) {
            if (static_cast<uint8_t>(line[k] - kBallInkFirst) <= kBallInkLast - kBallInkFirst) {
                return "ball ink " + std::to_string(line[k]) + " left at row " +
                       std::to_string(row) + ", column " + std::to_string(kBlockLeft + k);
            }
        }
    }
    return {};
}

}  // namespace korva::fuzz
