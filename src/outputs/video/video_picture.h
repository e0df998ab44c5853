// The picture of the lossy formats: the frame as the window's scaler draws
// it at the video's size (centred 4:3, black bars around it) in the 4:2:0
// YUV planes the encoder takes (BT.709, limited range).
//
// The encoder reads a picture while the next ones are made, so pictures go
// out in a few buffers of the caller's; each buffer is brought up to date
// with only the rows that changed since it was last filled.
//
// When each source pixel is a whole number of pairs of pairs of output
// pixels wide (1280 x 960 is 4 wide), every two neighbouring output pixels
// are equal, and so are the two luma samples and the two chroma samples
// they make: the picture is then drawn and converted at half width and each
// sample written twice, with the same result as at full width.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "outputs/video/yuv_converter.h"
#include "player/layout.h"
#include "player/picture.h"

namespace korva::video {

// 32-bit pixels 0x00RRGGBB in memory order B, G, R, 0 (little-endian).
inline constexpr PixelLayout kBgr0{16, 8, 0, 0};

// Writes each of `count` bytes twice in a row.
void double_bytes(uint8_t* out, const uint8_t* in, std::size_t count);

class VideoPicture {
  public:
    // For pictures of width x height (both even). On failure returns false
    // with a one-line reason.
    bool open(int width, int height, std::string& error);

    // Takes the next frame: draws and converts what changed.
    void update(const uint8_t* visible, const uint8_t* dac);

    // Brings `out`, a buffer that holds the picture as it stood after
    // update number `held` (0: nothing yet), to the picture as it stands,
    // and sets `held` to the updates taken.
    void fill(const YuvPlanes& out, uint64_t& held) const;

    // Whether the picture is made at half width.
    bool halved() const { return factor_ == 2; }

  private:
    int width_ = 0, height_ = 0;
    int factor_ = 1;      // output samples per sample made, across
    int made_width_ = 0;  // width_ / factor_
    PictureRect rect_;    // where the picture is, at made_width_
    PictureScaler scaler_;
    std::vector<uint32_t> rgb_;  // made_width_ x height_, bars included
    std::vector<RowSpan> spans_;
    YuvConverter to_yuv_;
    std::vector<uint8_t> y_, u_, v_;  // the planes as they stand, at made_width_
    // For each pair of rows (a chroma row), the update that last changed it.
    std::vector<uint64_t> changed_at_;
    uint64_t updates_ = 0;
};

}  // namespace korva::video
