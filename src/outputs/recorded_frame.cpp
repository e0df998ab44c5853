#include "outputs/recorded_frame.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "player/keys.h"

namespace korva {

namespace {

// A frame whose name is free is written into an unnamed file of the
// directory and linked in under its name once whole: one directory
// operation instead of two, and nothing left behind by a run that is killed
// meanwhile. False when that way is not open here (a file system without
// unnamed files, a name already taken): the caller goes the other way.
// A write that fails is a failure either way: `err` says why.
bool link_whole_file(const std::string& dir, const RecordedFrame& f, int& err) {
#if defined(O_TMPFILE)
    // The mode given is the frames' own: 0666 less the umask, as for any new file.
    const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    if (!write_all(fd, f.file, err)) {
        close(fd);
        return true;  // failed, and the other way would fail alike
    }
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    const bool linked = linkat(AT_FDCWD, self, AT_FDCWD, f.path.c_str(), AT_SYMLINK_FOLLOW) == 0;
    if (close(fd) != 0 && linked) err = errno;
    return linked;
#else
    (void)dir;
    (void)f;
    (void)err;
    return false;
#endif
}

}  // namespace

bool write_recorded_frame(const std::string& dir, unsigned mode, RecordedFrame& f) {
    const std::string name = frame_file_name(f.number);
    f.path = dir;
    f.path += '/';
    f.path += name;
    const auto failed = [&](int err) {
        f.error = "cannot write frame " + std::to_string(f.number) + " to " + quote_path(f.path) +
                  ": " + std::strerror(err);
        return false;
    };
    f.error.clear();
    // The file, encoded in memory, goes out in one write.
    int err = 0;
    if (link_whole_file(dir, f, err)) return err == 0 || failed(err);

    f.temp_path = dir;
    f.temp_path += "/.";
    f.temp_path += name;
    f.temp_path += "-XXXXXX";
    const int fd = mkostemp(f.temp_path.data(), O_CLOEXEC);
    if (fd < 0) return failed(errno);
    if (fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        err = errno;
    } else {
        write_all(fd, f.file, err);
    }
    if (close(fd) != 0 && err == 0) err = errno;
    if (err != 0) {
        unlink(f.temp_path.c_str());
        return failed(err);
    }
    if (rename(f.temp_path.c_str(), f.path.c_str()) != 0) {
        err = errno;
        unlink(f.temp_path.c_str());
        return failed(err);
    }
    return true;
}

}  // namespace korva
