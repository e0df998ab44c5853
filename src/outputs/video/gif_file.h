// The bytes of a GIF89a file: the header with the first picture's colour
// table, the extension that makes it loop for ever, then each picture as
// the rectangle it changes (GIF's own LZW compression, 12-bit codes), with
// its time and, where it needs one, its own colour table.
//
// Written here rather than by FFmpeg's GIF encoder: that encoder compares
// each picture's palette with the first picture's only, and once they
// differ (a fade, a new blended colour) it writes every later picture whole
// with a table of its own; the pictures of GifPicture keep their indices
// and mark what did not change as transparent, whatever the palette does.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "outputs/video/gif_picture.h"

namespace korva::video {

// GIF's dictionary coder for 8-bit indices: appends the minimum code size
// byte, the data in sub-blocks of up to 255 bytes, and the block
// terminator to `out`.
class LzwEncoder {
  public:
    void encode(const uint8_t* pixels, std::size_t count, std::vector<uint8_t>& out);

  private:
    static constexpr std::size_t kTableSize = 1 << 14;
    // (prefix code << 8 | index) << 12 | code; 0: empty (no entry has code 0).
    std::array<uint32_t, kTableSize> table_{};
};

class GifFileWriter {
  public:
    // The header: logical screen width x height, the first picture's table
    // as the global one, loop for ever.
    void start(int width, int height, const std::array<uint32_t, 256>& table,
               std::vector<uint8_t>& out);
    // A picture shown for `delay` hundredths of a second.
    void picture(const GifFrame& frame, int delay, std::vector<uint8_t>& out);
    // The trailer.
    static void end(std::vector<uint8_t>& out);

  private:
    LzwEncoder lzw_;
};

}  // namespace korva::video
