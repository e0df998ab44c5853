// The pictures of a GIF: the frame as the window's scaler draws it at the
// GIF's size, as 8-bit indices into the show's own palette, each picture
// only the rectangle that changed since the one before.
//
// The GIF's colour table is the DAC: a pixel that the scaler takes whole
// from the show keeps its exact colour under its own index. Where the
// scaler blends neighbouring pixels (the rows of a 2.4-fold enlargement),
// the pixel takes the nearest colour of the DAC, so that the table stays
// the same from picture to picture while the DAC does. One index that the
// frame does not use is transparent: a pixel whose colour did not change is
// drawn in it, which leaves the picture under it as it was and packs into
// long runs.
//
// A picture needs a colour table of its own only when an index it draws
// has another colour than in the first picture's table (the file's): after
// the DAC changed.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "player/layout.h"
#include "player/picture.h"

namespace korva::video {

// 32-bit pixels B, G, R with an opaque alpha byte in memory order.
inline constexpr PixelLayout kGifPixels{16, 8, 0, 0xFF000000};

struct GifFrame {
    // The rectangle it draws, within the GIF's picture.
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<uint8_t> pixels;          // width x height indices, row by row
    std::array<uint32_t, 256> palette{};  // each index's colour, 0x00RRGGBB
    bool own_palette = false;             // the first picture's table does not do
    int transparent = -1;                 // the index that leaves a pixel as it was, or -1
};

// A map of 24-bit colours to small numbers, emptied cheaply for each picture.
class ColorMap {
  public:
    void clear();
    // The entry of `color`, made with `value` when it is new.
    int32_t& at(uint32_t color, int32_t value);
    // The entry of `color`, or null.
    const int32_t* find(uint32_t color) const;
    template <typename F>
    void each(F f) const {
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            if (keys_[i] != kEmpty) f(keys_[i], values_[i]);
        }
    }

  private:
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    std::size_t slot(uint32_t color) const;
    void grow();
    std::vector<uint32_t> keys_ = std::vector<uint32_t>(1024, kEmpty);
    std::vector<int32_t> values_ = std::vector<int32_t>(1024, 0);
    std::size_t count_ = 0;
};

class GifPicture {
  public:
    // For pictures of width x height (the show 4:3 in the middle, black
    // bars around it).
    void open(int width, int height);

    // Takes the next picture of the GIF: draws the frame and fills `out`
    // with the rectangle that changed (a single pixel when nothing did).
    void next(const uint8_t* visible, const uint8_t* dac, GifFrame& out);

  private:
    struct Rect {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1, y1 past the end
        bool empty() const { return x1 <= x0 || y1 <= y0; }
    };
    Rect changed_rect() const;
    void take_palette(const uint8_t* visible, const uint8_t* dac);
    uint8_t index_of(uint32_t color);

    int width_ = 0, height_ = 0;
    PictureRect place_;
    PictureScaler scaler_;
    std::vector<uint32_t> drawn_;  // the frame as the scaler draws it
    std::vector<uint32_t> shown_;  // what the pictures so far show (as drawn)
    std::vector<RowSpan> spans_;
    bool first_ = true;

    std::array<uint32_t, 256> palette_{};  // the DAC's colours, 0x00RRGGBB
    std::array<uint32_t, 256> table_{};    // the first picture's: the file's table
    std::array<uint32_t, 256> lut_{};
    int transparent_ = -1;
    // Each colour's index while the palette and the transparent index stay:
    // the DAC's own colours, and the nearest ones for blends.
    ColorMap indices_;
};

}  // namespace korva::video
