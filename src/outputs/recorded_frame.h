// Writing recorded frames into the record directory: each frame's file is
// whole or absent.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "outputs/png_frame.h"

namespace korva {

// One frame's file and what writing it needs, kept from frame to frame so
// that recording allocates nothing per frame.
struct RecordedFrame {
    uint64_t number = 0;
    PngEncoder png;
    std::span<const uint8_t> file;  // the PNG file, in png's memory
    std::string path;               // the frame's file
    std::string temp_path;          // where it is written before it gets its name
    std::string error;              // the one-line reason when writing failed
};

// Writes `frame.file` as the file of frame `frame.number` in `dir`, new
// files with `mode`: the file is whole or absent, and an entry already there
// (a symbolic link included) is replaced, never written through. On failure
// returns false with the reason in `frame.error`.
bool write_recorded_frame(const std::string& dir, unsigned mode, RecordedFrame& frame);

}  // namespace korva
