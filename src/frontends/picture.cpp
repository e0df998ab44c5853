/*
 * Turns palette-indexed frames into 32-bit pixels of a chosen size. configure_scaler prepares the
 * taps of both axes; update_picture then finds the changed frame rows, stretches them sideways
 * into `expanded`, and blends pairs of those rows into the output rows that depend on them. Other
 * output rows are not touched, so the caller's pixels must last from one call to the next, as
 * `expanded` does.
 */
#include "frontends/picture.h"

#include <algorithm>
#include <cstring>

#include "pc/pc.h"

namespace korva {

// Enlarges by a whole factor first and blends only from there to the target, so blending stays
// near the borders between source pixels. From 320 to 800 the factor is 2: output pixel 1 lies
// between two copies of source pixel 0 and needs no blend, while pixel 2 is at position 384, index
// 1 and fraction 128, half source pixel 0 and half 1.
std::vector<AxisTap> make_axis(int source, int target) {
    std::vector<AxisTap> taps(static_cast<std::size_t>(std::max(target, 0)));
    if (source <= 0 || target <= 0) return taps;
    const int64_t factor = std::max(1, target / source);
    const int64_t enlarged = source * factor;
    for (int64_t x = 0; x < target; ++x) {
        // The centre of output pixel x on the enlarged axis, in 1/256 pixel,
        // measured from the centre of enlarged pixel 0.
        int64_t position = ((2 * x + 1) * enlarged * 128) / target - 128;
        position = std::max<int64_t>(position, 0);
        int64_t index = position >> 8;
        int64_t fraction = position & 255;
        // The last enlarged pixel has no neighbour to blend with.
        if (index >= enlarged - 1) {
            index = enlarged - 1;
            fraction = 0;
        }
        AxisTap& tap = taps[static_cast<std::size_t>(x)];
        tap.a = static_cast<uint16_t>(index / factor);
        tap.b = static_cast<uint16_t>(std::min(index + 1, enlarged - 1) / factor);
        tap.weight = tap.a == tap.b ? 0 : static_cast<uint16_t>(fraction);
        // With no weight on b, a change in that row must not cause a redraw, and update_picture
        // tests both taps.
        if (tap.weight == 0) tap.b = tap.a;
    }
    return taps;
}

bool track_frame(FrameTracker& tracker, const uint8_t* frame, const uint8_t* dac) {
    // A new palette can recolour pixels whose indices stayed the same, so it marks every row.
    const bool all = !tracker.valid || std::memcmp(tracker.shown_dac.data(), dac, 768) != 0;
    tracker.dac_changed = all;
    bool any = all;
    for (int r = 0; r < kPictureHeight; ++r) {
        const uint8_t* row = frame + r * kPictureWidth;
        uint8_t* shown = tracker.shown.data() + r * kPictureWidth;
        const bool changed = all || std::memcmp(shown, row, kPictureWidth) != 0;
        tracker.dirty[static_cast<std::size_t>(r)] = changed;
        if (changed) {
            std::memcpy(shown, row, kPictureWidth);
            any = true;
        }
    }
    if (all) std::memcpy(tracker.shown_dac.data(), dac, 768);
    tracker.valid = true;
    return any;
}

void build_palette_lut(std::array<uint32_t, 256>& lut, const uint8_t* dac,
                       const PixelLayout& layout) {
    for (int i = 0; i < 256; ++i) {
        lut[static_cast<std::size_t>(i)] =
            (uint32_t{dac_to_8bit(dac[i * 3])} << layout.red_shift) |
            (uint32_t{dac_to_8bit(dac[i * 3 + 1])} << layout.green_shift) |
            (uint32_t{dac_to_8bit(dac[i * 3 + 2])} << layout.blue_shift) | layout.alpha_mask;
    }
}

void configure_scaler(PictureScaler& scaler, int width, int height, const PixelLayout& layout) {
    scaler.width = std::max(width, 1);
    scaler.height = std::max(height, 1);
    scaler.layout = layout;
    scaler.columns = make_axis(kPictureWidth, scaler.width);
    scaler.rows = make_axis(kPictureHeight, scaler.height);
    scaler.expanded.assign(static_cast<std::size_t>(scaler.width) * kPictureHeight, 0);
    // The buffer was just cleared and the layout may differ, so the next update has to redo the
    // palette and every row.
    scaler.tracker.valid = false;
}

bool update_picture(PictureScaler& scaler, const uint8_t* frame, const uint8_t* dac,
                    uint8_t* pixels, int pitch, std::vector<RowSpan>& spans) {
    if (!track_frame(scaler.tracker, frame, dac)) return false;
    if (scaler.tracker.dac_changed) build_palette_lut(scaler.lut, dac, scaler.layout);

    const auto width = static_cast<std::size_t>(scaler.width);
    const AxisTap* columns = scaler.columns.data();
    const uint32_t* lut = scaler.lut.data();
    for (int r = 0; r < kPictureHeight; ++r) {
        if (!scaler.tracker.dirty[static_cast<std::size_t>(r)]) continue;
        const uint8_t* src = frame + r * kPictureWidth;
        uint32_t* out = scaler.expanded.data() + static_cast<std::size_t>(r) * width;
        for (std::size_t x = 0; x < width; ++x) {
            const AxisTap& t = columns[x];
            out[x] = t.weight == 0 ? lut[src[t.a]]
                                   : blend_pixels(lut[src[t.a]], lut[src[t.b]], t.weight);
        }
    }

    bool drawn = false;
    for (int y = 0; y < scaler.height; ++y) {
        const AxisTap& t = scaler.rows[static_cast<std::size_t>(y)];
        if (!scaler.tracker.dirty[t.a] && !scaler.tracker.dirty[t.b]) continue;
        auto* dst = reinterpret_cast<uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y) * pitch);
        const uint32_t* a = scaler.expanded.data() + std::size_t{t.a} * width;
        if (t.weight == 0) {
            std::memcpy(dst, a, width * sizeof(uint32_t));
        } else {
            const uint32_t* b = scaler.expanded.data() + std::size_t{t.b} * width;
            for (std::size_t x = 0; x < width; ++x) dst[x] = blend_pixels(a[x], b[x], t.weight);
        }
        // Rows next to each other join: 10, 11 and 12 become {10, 3}. Spans are added to the
        // caller's list, which is not cleared here.
        if (!spans.empty() && spans.back().first + spans.back().count == y) {
            ++spans.back().count;
        } else {
            spans.push_back({y, 1});
        }
        drawn = true;
    }
    // Can be false although the frame changed: at height 50, output row 0 blends frame rows 1 and
    // 2, so a change in row 0 alone reaches no output.
    return drawn;
}

}  // namespace korva
