#include "outputs/key_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace korva {

namespace {

namespace fs = std::filesystem;

// A fresh name beside `path`, for mkstemp.
std::string temporary_name(const std::string& path) {
    const fs::path p(path);
    const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
    return (dir / ("." + p.filename().string() + ".XXXXXX")).string();
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The mode a new file gets (0666 less the umask), or an existing file's own.
mode_t file_mode(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

std::string failure(const std::string& what, const std::string& path) {
    return what + " " + quote_path(path) + ": " + std::strerror(errno);
}

}  // namespace

bool check_key_file_path(const std::string& path, std::string& error) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        error = "cannot write the key file " + quote_path(path) + ": it is a directory";
        return false;
    }
    std::string probe = temporary_name(path);
    const int fd = mkstemp(probe.data());
    if (fd < 0) {
        error = failure("cannot write the key file", path);
        return false;
    }
    close(fd);
    unlink(probe.c_str());
    return true;
}

bool save_key_file(const std::string& path, const KeyLog& log, const TakeHeader& header,
                   std::string& error) {
    const std::string text = format_take(log, header);
    std::string temp = temporary_name(path);
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = failure("cannot write the key file", path);
        return false;
    }
    bool ok = fchmod(fd, file_mode(path)) == 0 && write_all(fd, text) && fsync(fd) == 0;
    int why = ok ? 0 : errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        why = errno;
    }
    if (ok && rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        why = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        errno = why;
        error = failure("cannot write the key file", path);
    }
    return ok;
}

}  // namespace korva
