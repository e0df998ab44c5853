// The key file of --save-keys: written whole or not at all (output_file.h),
// so a full disk or a crash leaves either the old file or the new one, never
// half of one; through a symbolic link, and never onto anything but a
// regular file.
#pragma once

#include <string>

#include "player/keys.h"
#include "player/take.h"

namespace korva {

// Checks before the run that `path` can be written: it leads to a regular
// file or to nothing, and a file can be made in its directory. On failure
// returns false with a one-line reason.
bool check_key_file_path(const std::string& path, std::string& error);

// Writes the log as a key file at `path`, after the take's header
// (take.h). On failure returns false with a one-line reason; `path` is
// then as it was before.
bool save_key_file(const std::string& path, const KeyLog& log, const TakeHeader& header,
                   std::string& error);

}  // namespace korva
