/*
 * Works out the picture's size and place from plain integers, without touching a window.
 * fit_picture scales freely to 4:3, fit_whole_pixels looks for whole factors and falls back on
 * fit_picture when none fit, and default_scale picks a starting window size.
 */
#include "frontends/layout.h"

#include <algorithm>

namespace korva {

PictureRect fit_picture(int area_w, int area_h) {
    area_w = std::max(area_w, 1);
    area_h = std::max(area_h, 1);
    PictureRect r;
    // Cross-multiplied to compare the shapes without rounding. For 1920 x 1080, 460800 > 345600,
    // so the height limits: w is 1440 and x is 240.
    if (int64_t{area_w} * kUnitHeight > int64_t{area_h} * kUnitWidth) {
        r.h = area_h;
        r.w = static_cast<int>((int64_t{area_h} * kUnitWidth + kUnitHeight / 2) / kUnitHeight);
    } else {
        r.w = area_w;
        r.h = static_cast<int>((int64_t{area_w} * kUnitHeight + kUnitWidth / 2) / kUnitWidth);
    }
    r.w = std::clamp(r.w, 1, area_w);
    r.h = std::clamp(r.h, 1, area_h);
    r.x = (area_w - r.w) / 2;
    r.y = (area_h - r.h) / 2;
    return r;
}

PictureRect fit_whole_pixels(int area_w, int area_h) {
    constexpr int kSourceW = 320;
    constexpr int kSourceH = 200;
    const int max_fx = area_w / kSourceW;
    for (int fy = area_h / kSourceH; fy >= 1 && max_fx >= 1; --fy) {
        // 320 fx : 200 fy is 4:3 when fx = 5 fy / 6.
        const int below = (5 * fy) / 6;
        const int above = (5 * fy + 5) / 6;
        int fx = 0;
        // With fy = 5 the candidates are 4 and 5; 625 < 720 picks 4, giving 1280 x 1000.
        if (below >= 1 && above <= max_fx && above != below) {
            // The shapes' ratios to 4:3 are 5 fy / (6 below) and 6 above / (5 fy);
            // the smaller is nearer, a tie goes to the wider picture.
            fx = int64_t{25} * fy * fy < int64_t{36} * below * above ? below : above;
        } else if (above <= max_fx) {
            fx = above;
        } else if (below >= 1 && below <= max_fx) {
            fx = below;
        }
        // No factor fits the width at this height, so the next smaller fy is tried.
        if (fx == 0) continue;
        PictureRect r;
        r.w = kSourceW * fx;
        r.h = kSourceH * fy;
        r.x = (area_w - r.w) / 2;
        r.y = (area_h - r.h) / 2;
        return r;
    }
    return fit_picture(area_w, area_h);
}

uint32_t default_scale(int usable_w, int usable_h, uint32_t max_scale) {
    const int by_width = usable_w / kUnitWidth;
    const int by_height = usable_h / kUnitHeight;
    const int fits = std::min(by_width, by_height);
    return static_cast<uint32_t>(std::clamp<int64_t>(fits, 1, max_scale));
}

}  // namespace korva
