/*
 * Fits a remembered window size and place onto the displays there are now. The size is raised to
 * the minimum, a display is picked by overlap, the size is shrunk to it where needed, and only
 * then is the window centred or shifted, since both need the final size.
 */
#include "frontends/window/placement.h"

#include <algorithm>
#include <cstdint>

namespace korva {

namespace {

// The shared area in pixels, 0 when the two only touch; 64-bit sums keep x + w from overflowing.
int64_t overlap(const DesktopRect& a, const DesktopRect& b) {
    const int64_t w =
        std::min<int64_t>(int64_t{a.x} + a.w, int64_t{b.x} + b.w) - std::max<int64_t>(a.x, b.x);
    const int64_t h =
        std::min<int64_t>(int64_t{a.y} + a.h, int64_t{b.y} + b.h) - std::max<int64_t>(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

// `at` moved the least that keeps [at, at + length) inside [start, start + room).
int keep_inside(int at, int length, int start, int room) {
    if (length >= room) return start;
    return std::clamp(at, start, start + room - length);
}

}  // namespace

WindowPlacement restore_placement(WindowSize size, std::optional<WindowPosition> position,
                                  std::span<const DesktopRect> displays, int min_w, int min_h) {
    WindowPlacement p;
    int w = std::max(size.width, min_w);
    int h = std::max(size.height, min_h);
    if (displays.empty()) {
        p.rect = {0, 0, w, h};
        p.centred = true;
        return p;
    }
    const DesktopRect* on = &displays[0];
    if (position) {
        const DesktopRect was{position->x, position->y, w, h};
        int64_t most = 0;
        for (const DesktopRect& d : displays) {
            // Strictly more, so a tie keeps the earlier display and no overlap keeps the first.
            if (const int64_t o = overlap(was, d); o > most) {
                most = o;
                on = &d;
            }
        }
    }
    if (w > on->w || h > on->h) {
        // The same shape, as large as fits: the side that meets the
        // display's edge first sets the factor (on->w / w against on->h / h).
        if (int64_t{on->w} * h <= int64_t{on->h} * w) {
            h = static_cast<int>(int64_t{h} * on->w / w);
            w = on->w;
        } else {
            w = static_cast<int>(int64_t{w} * on->h / h);
            h = on->h;
        }
        // With a 160 x 120 minimum, 1600 x 200 on an 800 x 600 display scales to 800 x 100, then
        // the height rises to 120: the minimum wins over the shape, the display over the minimum.
        w = std::clamp(w, std::min(min_w, on->w), on->w);
        h = std::clamp(h, std::min(min_h, on->h), on->h);
    }
    if (!position) {
        p.rect = {on->x + (on->w - w) / 2, on->y + (on->h - h) / 2, w, h};
        p.centred = true;
        return p;
    }
    p.rect = {keep_inside(position->x, w, on->x, on->w), keep_inside(position->y, h, on->y, on->h),
              w, h};
    return p;
}

}  // namespace korva
