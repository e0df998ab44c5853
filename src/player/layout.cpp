#include "player/layout.h"

#include <algorithm>

namespace korva {

PictureRect fit_picture(int area_w, int area_h) {
    area_w = std::max(area_w, 1);
    area_h = std::max(area_h, 1);
    PictureRect r;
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
    // 320 fx : 200 fy over 4:3 is 6 fx : 5 fy; how far a shape is from 4:3,
    // as a fraction at least 1.
    struct Error {
        int64_t num, den;
    };
    auto error = [](int fx, int fy) {
        const int64_t wide = int64_t{6} * fx, tall = int64_t{5} * fy;
        return wide >= tall ? Error{wide, tall} : Error{tall, wide};
    };
    // Taller blocks than 36 max_fx / 25 are never wide enough.
    const int64_t tallest = std::min<int64_t>(area_h / kSourceH, int64_t{36} * max_fx / 25);
    for (int fy = static_cast<int>(tallest); fy >= 1 && max_fx >= 1; --fy) {
        // Pixels at most square (fx <= fy) and at most 1.44 times as tall as
        // wide (36 fx >= 25 fy): within 1.2 of 4:3 either way.
        const int lo = static_cast<int>((int64_t{25} * fy + 35) / 36);
        const int hi = std::min(fy, max_fx);
        int best = 0;
        for (int fx = lo; fx <= hi; ++fx) {
            if (best == 0) {
                best = fx;
                continue;
            }
            const Error e = error(fx, fy), b = error(best, fy);
            if (e.num * b.den <= b.num * e.den) best = fx;  // a tie goes to the wider
        }
        if (best == 0) continue;
        PictureRect r;
        r.w = kSourceW * best;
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
