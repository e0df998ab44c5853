// The parts of the program that are loaded only when a run needs them: the
// window (SDL and everything it brings) is a module of its own, so that a
// headless run starts without loading any of it.
//
// Modules are looked for beside the program (as built) and in
// ../lib/korva-demo next to the program's directory (as installed under
// PREFIX/bin and PREFIX/lib/korva-demo).
#pragma once

#include <string>
#include <vector>

#include "frontends/cli/options.h"

namespace korva {

inline constexpr const char* kWindowModule = "korva-window.so";

// Where a module of that file name is looked for, in order.
std::vector<std::string> module_paths(const std::string& program_dir, const char* file_name);

// Plays the show in a window through the window module and returns the
// exit status; 1 with a one-line reason when the module cannot be loaded.
int run_window_module(const Options& options);

}  // namespace korva
