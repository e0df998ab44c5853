// The names of a window's captures: korva-demo-YYYYMMDD-HHMMSS-fNNNNNN.EXT,
// the local date and time and the frame on screen.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace korva {

// The file name for local time `local` and frame `frame` (at least six
// digits).
std::string capture_file_name(const std::tm& local, uint64_t frame, std::string_view extension);

// A path in `dir` (empty: the current directory) under that name that no
// file has yet, nor is in `reserved` (captures being written): a second
// capture of the same frame in the same second gets "-2" before the
// extension, and so on.
std::string unused_capture_path(const std::string& dir, const std::tm& local, uint64_t frame,
                                std::string_view extension,
                                const std::vector<std::string>& reserved = {});

// The local time now.
std::tm local_time_now();

}  // namespace korva
