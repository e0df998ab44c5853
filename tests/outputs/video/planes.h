// Y, U and V planes of a 4:2:0 picture for the video tests, every byte
// `fill` to begin with.
#pragma once

#include <cstdint>
#include <vector>

#include "outputs/video/yuv_converter.h"

namespace korva::video::testing {

struct Planes {
    int width, height;
    std::vector<uint8_t> y, u, v;
    Planes(int w, int h, uint8_t fill = 0)
        : width(w),
          height(h),
          y(std::size_t(w) * h, fill),
          u(std::size_t(w / 2) * (h / 2), fill),
          v(u.size(), fill) {}
    YuvPlanes view() { return {{y.data(), u.data(), v.data()}, {width, width / 2, width / 2}}; }
    bool operator==(const Planes& o) const { return y == o.y && u == o.u && v == o.v; }
};

}  // namespace korva::video::testing
