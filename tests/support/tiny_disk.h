// A full disk made real: a tmpfs of a few hundred KiB mounted on a scratch
// directory (which needs root; a test skips when it cannot be had).
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace korva::testing {

class TinyDisk {
  public:
    explicit TinyDisk(std::size_t kib) {
        const std::string options = "size=" + std::to_string(kib) + "k";
        if (mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) ==
            0) {
            mounted_ = true;
        } else {
            why_ = std::strerror(errno);
        }
    }
    ~TinyDisk() {
        if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
    }
    TinyDisk(const TinyDisk&) = delete;
    TinyDisk& operator=(const TinyDisk&) = delete;

    bool mounted() const { return mounted_; }
    // Why it could not be mounted.
    const std::string& why() const { return why_; }
    const std::filesystem::path& path() const { return dir_.path(); }

  private:
    TempDir dir_;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace korva::testing
