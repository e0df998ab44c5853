#include "frontends/layout.h"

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

uint32_t default_scale(int usable_w, int usable_h, uint32_t max_scale) {
    const int by_width = usable_w / kUnitWidth;
    const int by_height = usable_h / kUnitHeight;
    const int fits = std::min(by_width, by_height);
    return static_cast<uint32_t>(std::clamp<int64_t>(fits, 1, max_scale));
}

}  // namespace korva
