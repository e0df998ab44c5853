// Where the picture goes on a screen: always the 4:3 shape of a VGA
// monitor, centred, with black bars around it.
#pragma once

#include <cstdint>

namespace korva {

// The picture is shown as 320 x 240 units (4:3).
inline constexpr int kUnitWidth = 320;
inline constexpr int kUnitHeight = 240;

struct PictureRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    friend bool operator==(const PictureRect&, const PictureRect&) = default;
};

// The largest 4:3 rectangle inside a drawable area, centred (black bars
// fill the rest).
PictureRect fit_picture(int area_w, int area_h);

// The picture in whole-factor pixels: each of the 320 x 200 pixels becomes
// fx x fy screen pixels, with the largest fy that fits and the fx (one of
// the two whole numbers nearest 5 fy / 6) that brings the picture nearest to
// 4:3, centred on black. An area smaller than 320 x 200 gets fit_picture.
PictureRect fit_whole_pixels(int area_w, int area_h);

// The largest whole scale whose window fits in the usable desktop area
// (at least 1, at most `max_scale`).
uint32_t default_scale(int usable_w, int usable_h, uint32_t max_scale);

}  // namespace korva
