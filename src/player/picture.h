// Turns the emulated display (320 x 200 palette indices and the DAC) into
// 32-bit pixels at any size, sharp and even: each axis is enlarged by the
// largest whole factor that fits (nearest neighbour), and what is left is
// made up with linear filtering between neighbouring enlarged pixels. Only
// rows that changed since the last picture are converted and drawn again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace korva {

inline constexpr int kPictureWidth = 320;
inline constexpr int kPictureHeight = 200;

// A 32-bit pixel layout with 8-bit channels.
struct PixelLayout {
    int red_shift = 16;
    int green_shift = 8;
    int blue_shift = 0;
    uint32_t alpha_mask = 0xFF000000;
};

// One output pixel along an axis: source pixel `a`, blended with source
// pixel `b` by weight/256.
struct AxisTap {
    uint16_t a = 0;
    uint16_t b = 0;
    uint16_t weight = 0;  // 0..255, share of b; 0 when a == b
};

// The taps for `target` output pixels from `source` input pixels.
std::vector<AxisTap> make_axis(int source, int target);

// Changes are told apart in blocks of 16 columns, 20 to a row: a block in
// which any pixel changed is drawn again whole. At the usual whole factors
// a block's pixels fill whole lines of memory (64 bytes), so a block is
// about as cheap to draw as a single pixel of it.
inline constexpr int kBlockWidth = 16;
inline constexpr int kRowBlocks = kPictureWidth / kBlockWidth;
using BlockMask = uint64_t;  // bit i: block i of a row

// The changes between the frames a display has shown: a copy of the last
// picture and palette, and which blocks of each source row differ from it.
struct FrameTracker {
    std::array<uint8_t, kPictureWidth * kPictureHeight> shown{};
    std::array<uint8_t, 768> shown_dac{};
    bool valid = false;  // false: everything counts as changed
    // Of each row, bit i set when columns 16i..16i+15 changed.
    std::array<BlockMask, kPictureHeight> blocks{};
    bool dac_changed = false;
    // Blocks to draw again on the next frame whether they changed or not
    // (something was drawn over their pixels).
    std::array<BlockMask, kPictureHeight> forced{};
    bool any_forced = false;
};

// Compares the frame with the last one shown, marks the blocks that
// changed (all of them when the palette changed) and takes the frame as
// shown. Returns whether anything changed.
bool track_frame(FrameTracker& tracker, const uint8_t* frame, const uint8_t* dac);

// The 32-bit value of each palette index in `layout`.
void build_palette_lut(std::array<uint32_t, 256>& lut, const uint8_t* dac,
                       const PixelLayout& layout);

// Blends two 32-bit pixels channel by channel: weight/256 of b.
inline uint32_t blend_pixels(uint32_t a, uint32_t b, uint32_t weight) {
    const uint32_t keep = 256 - weight;
    const uint32_t rb = (((a & 0x00FF00FF) * keep + (b & 0x00FF00FF) * weight) >> 8) & 0x00FF00FF;
    const uint32_t ga =
        ((((a >> 8) & 0x00FF00FF) * keep + ((b >> 8) & 0x00FF00FF) * weight) >> 8) & 0x00FF00FF;
    return rb | (ga << 8);
}

struct PictureScaler {
    int width = 0;  // output picture size
    int height = 0;
    PixelLayout layout;
    std::vector<AxisTap> columns;  // width taps into 320 source columns
    int column_factor = 0;         // width is 320 x this, all copies; 0 otherwise
    std::vector<AxisTap> rows;     // height taps into 200 source rows
    // What a change in source columns c0..c1 touches: the output columns
    // from first_output[c0] (the first that reads column c0 or a later one)
    // to last_output[c1] (the last that reads column c1 or an earlier one).
    std::array<int32_t, kPictureWidth> first_output{};
    std::array<int32_t, kPictureWidth> last_output{};
    // 200 rows scaled across: `width` pixels each, or 320 at a whole factor.
    std::vector<uint32_t> expanded;
    std::array<uint32_t, 256> lut{};
    FrameTracker tracker;
    // Whole-factor pictures are written with stores that bypass the cache,
    // for a target that another process reads (a window surface shared
    // with the window system): writing a line then never waits for it to
    // be read in first. The pixels are the same either way.
    bool stream_output = false;
};

// Blends rows a and b of `count` pixels into `out`, each as blend_pixels
// does. The second form goes a pixel at a time (what machines without the
// processor's vector instructions run).
void blend_row(uint32_t* out, const uint32_t* a, const uint32_t* b, std::size_t count,
               uint32_t weight);
void blend_row_portable(uint32_t* out, const uint32_t* a, const uint32_t* b, std::size_t count,
                        uint32_t weight);

// Sets the output size and pixel layout; the next update redraws everything.
void configure_scaler(PictureScaler& scaler, int width, int height, const PixelLayout& layout);

// A run of output rows that was drawn, all of them over the same columns.
struct RowSpan {
    int first = 0;
    int count = 0;
    int x = 0;  // the first output column drawn
    int width = 0;
};

// Has the output pixels [x, x + w) x [y, y + h) drawn again by the next
// update_picture, changed or not (what was drawn over them goes).
void redraw_area(PictureScaler& scaler, int x, int y, int w, int h);

// Takes the frame, and draws what changed into `pixels` (the top-left pixel
// of the picture; `pitch` bytes per row): in each output row that changed,
// the runs of columns that changed. What was drawn is appended to `spans`.
// Returns whether anything was drawn.
bool update_picture(PictureScaler& scaler, const uint8_t* frame, const uint8_t* dac,
                    uint8_t* pixels, int pitch, std::vector<RowSpan>& spans);

}  // namespace korva
