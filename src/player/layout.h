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
// a block of fx x fy screen pixels, centred on black. The blocks are at
// most square and at most 1.44 times as tall as wide (so the picture is
// within 1.2 of 4:3 either way; 5 x 6 is exact); the tallest that fits,
// then the width that brings the picture nearest to 4:3. An area too small
// for that gets fit_picture.
PictureRect fit_whole_pixels(int area_w, int area_h);

// The largest whole scale whose window fits in the usable desktop area
// (at least 1, at most `max_scale`).
uint32_t default_scale(int usable_w, int usable_h, uint32_t max_scale);

}  // namespace korva
