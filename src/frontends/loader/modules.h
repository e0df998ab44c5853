// The parts of the program loaded only by the runs that need them: the
// window (SDL and everything it brings) and the video writer (FFmpeg's
// libraries) are modules of their own, so that a headless run starts
// without loading any of it.
//
// Modules are looked for beside the program (as built) and in
// ../lib/korva-demo next to the program's directory (as installed under
// PREFIX/bin and PREFIX/lib/korva-demo).
#pragma once

#include <string>
#include <vector>

namespace korva {

inline constexpr const char* kWindowModule = "korva-window.so";
inline constexpr const char* kVideoModule = "korva-video.so";

// Where a module of that file name is looked for, in order.
std::vector<std::string> module_paths(const std::string& program_dir, const char* file_name);

// Loads the module (once; later calls find it loaded) and returns its
// entry `symbol`, or null with a one-line reason in `error`.
void* module_entry(const char* file_name, const char* symbol, std::string& error);

}  // namespace korva
