// The window's picture (32-bit pixels 0x00RRGGBB) as the 4:2:0 YUV planes
// of the lossy formats (BT.709, limited range), converted by swscale. After
// the first picture only the rows that changed are converted again, with the
// same result as converting the whole picture.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "player/picture.h"

namespace korva::video {

struct YuvPlanes {
    uint8_t* data[3] = {nullptr, nullptr, nullptr};  // Y, U, V
    int stride[3] = {0, 0, 0};
};

class YuvConverter {
  public:
    YuvConverter();
    ~YuvConverter();
    YuvConverter(const YuvConverter&) = delete;
    YuvConverter& operator=(const YuvConverter&) = delete;

    // For pictures of width x height (both even). On failure returns false
    // with a one-line reason.
    bool open(int width, int height, std::string& error);

    // Converts the whole picture `rgb` (width x height pixels, row by row).
    void convert_all(const uint32_t* rgb, const YuvPlanes& out);

    // Converts the rows of `rgb` in `changed` (runs of rows, top to bottom)
    // into planes that hold the conversion of the picture before; the first
    // call converts everything.
    void convert_changed(const uint32_t* rgb, std::span<const RowSpan> changed,
                         const YuvPlanes& out);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace korva::video
