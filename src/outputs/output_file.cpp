/*
 * Finds the regular file a path leads to and writes it, either in place or whole through a
 * temporary. resolve_output fills an OutputTarget, which open_output_in_place or WholeFile::open
 * then takes; the bytes go to fd() or path() between WholeFile::open and commit. Until commit
 * gives the finished file its name, the target is not touched, and discard, which the destructor
 * also calls, drops what was written. The file type is checked again after resolving, because
 * something else may have taken the name between the steps.
 */
#include "outputs/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

namespace korva {

namespace {

// Links followed at most, as the kernel does.
constexpr int kMaxLinks = 40;

// The causes read on after a path and a colon. Only commit can meet the link case: elsewhere links
// have been followed by then, or O_NOFOLLOW refuses them.
std::string kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a directory";
    if (S_ISCHR(mode)) return "it is a character device, not a regular file";
    if (S_ISBLK(mode)) return "it is a block device, not a regular file";
    if (S_ISFIFO(mode)) return "it is a FIFO, not a regular file";
    if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
    if (S_ISLNK(mode)) return "it became a symbolic link while it was written";
    return "it is not a regular file";
}

// "out/k" gives "out", "/k" gives "/", and a bare "k" gives ".", so the result can always be
// opened as a directory.
std::string directory_of(const std::string& file) {
    const auto slash = file.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return file.substr(0, slash);
}

std::string name_of(const std::string& file) {
    const auto slash = file.rfind('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

// The text of the link `file`; empty with errno on failure.
std::string read_link(const std::string& file, std::size_t size_hint) {
    // readlink cuts a long text without saying so, so a result that fills the buffer counts as cut
    // and is read again at twice the size. The 2 extra bytes leave room to spare when the hint is
    // exact, and give the doubling something to start from when the hint is 0, as for links in
    // /proc.
    std::vector<char> text(size_hint + 2);
    for (;;) {
        const ssize_t n = readlink(file.c_str(), text.data(), text.size());
        if (n < 0) return {};
        if (static_cast<std::size_t>(n) < text.size())
            return {text.data(), static_cast<std::size_t>(n)};
        text.resize(text.size() * 2);
    }
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write that takes nothing would repeat forever; it becomes an error, with errno set
        // because the callers read the cause from there.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// ".NAME.PID-N.part": the temporary names beside a target.
std::string temporary_name(const std::string& dir, const std::string& name, uint32_t n) {
    return dir + "/." + name + "." + std::to_string(getpid()) + "-" + std::to_string(n) + ".part";
}

// One counter for the whole process: together with the pid it keeps the names of several files
// being written at once apart, across threads too.
uint32_t next_number() {
    static std::atomic<uint32_t> counter{0};
    return counter.fetch_add(1);
}

// Removes the temporary files of `name` in `dir` that processes no longer
// running left (killed outright while writing).
void remove_stale_temporaries(const std::string& dir, const std::string& name) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return;
    const std::string head = "." + name + ".";
    constexpr std::string_view kTail = ".part";
    while (const dirent* e = readdir(d)) {
        const std::string_view entry = e->d_name;
        // The entry must be longer than head and tail together, so that the two cannot overlap and
        // the middle is not empty.
        if (entry.size() <= head.size() + kTail.size() || entry.substr(0, head.size()) != head ||
            entry.substr(entry.size() - kTail.size()) != kTail) {
            continue;
        }
        // PID-N between them, both in digits.
        const std::string_view middle =
            entry.substr(head.size(), entry.size() - head.size() - kTail.size());
        const auto dash = middle.find('-');
        // "12-3" passes; "-3", "12-" and "1-2-3" do not. For the name "a", the entry
        // ".a.b.12-3.part" leaves "b.12-3", which belongs to the file "a.b" and fails the digits
        // test.
        if (dash == std::string_view::npos || dash == 0 || dash + 1 == middle.size() ||
            middle.find_first_not_of("0123456789-") != std::string_view::npos ||
            middle.find('-', dash + 1) != std::string_view::npos) {
            continue;
        }
        pid_t pid = 0;
        const auto [end, ec] = std::from_chars(middle.data(), middle.data() + dash, pid);
        // A number too large for pid_t is skipped, as is 0, which kill would take for the whole
        // process group. This process's own files are skipped because another WholeFile may still
        // be writing them.
        if (ec != std::errc{} || end != middle.data() + dash || pid <= 0 || pid == getpid()) {
            continue;
        }
        if (kill(pid, 0) == 0 || errno != ESRCH) continue;  // running, or not ours to know
        const std::string path = dir + "/" + std::string(entry);
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(path.c_str());
    }
    closedir(d);
}

}  // namespace

bool resolve_output(const std::string& path, OutputTarget& target, std::string& cause) {
    target = OutputTarget{};
    target.path = path;
    if (path.empty()) {
        cause = "empty path";
        return false;
    }
    struct stat st {};
    // What the path leads to in the end: anything but a regular file is
    // refused, whatever the links on the way (a magic link of /proc to a
    // pipe included).
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        cause = kind_of(st.st_mode);
        return false;
    }
    // The links by hand, to learn the name of the file itself (or where a
    // dangling link points).
    std::string file = path;
    for (int links = 0;; ++links) {
        if (lstat(file.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                cause = std::strerror(errno);
                return false;
            }
            // Nothing has this name, so it is free to be made. A missing parent directory ends
            // here as well and only shows when the file is opened.
            target.file = file;
            return true;
        }
        if (!S_ISLNK(st.st_mode)) break;
        // The 40th link is still followed; finding a 41st is reported as a loop.
        if (links == kMaxLinks) {
            cause = std::strerror(ELOOP);
            return false;
        }
        const std::string text = read_link(file, static_cast<std::size_t>(st.st_size));
        if (text.empty()) {
            cause = std::strerror(errno != 0 ? errno : EINVAL);
            return false;
        }
        // A relative link counts from the directory of the link, not from the working directory:
        // "out/k" pointing to "../x" becomes "out/../x".
        file = text.front() == '/' || file.find('/') == std::string::npos
                   ? text
                   : directory_of(file) + "/" + text;
    }
    if (!S_ISREG(st.st_mode)) {
        cause = kind_of(st.st_mode);
        return false;
    }
    target.file = file;
    target.exists = true;
    target.mode = st.st_mode & 0777;
    return true;
}

int open_output_in_place(const OutputTarget& target, std::string& cause) {
    // Not following a link made since (the file was found by following
    // them), and not waiting for a reader should a FIFO have taken its place.
    const int fd = open(target.file.c_str(),
                        O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        cause = std::strerror(errno);
        return -1;
    }
    struct stat st {};
    // `st` starts zeroed, so a mode of 0 means that fstat itself failed and errno holds the cause.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        cause = st.st_mode == 0 ? std::strerror(errno) : kind_of(st.st_mode);
        close(fd);
        return -1;
    }
    // The file is cut only now that it is known to be regular, which is why the open above goes
    // without O_TRUNC. O_NONBLOCK was wanted for the open alone.
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 || ftruncate(fd, 0) != 0) {
        cause = std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

WholeFile::~WholeFile() {
    discard();
}

bool WholeFile::open(const OutputTarget& target, std::string& cause) {
    discard();
    target_ = target;
    const std::string dir = directory_of(target.file);
    const std::string name = name_of(target.file);
    remove_stale_temporaries(dir, name);
#if defined(O_TMPFILE)
    // The unnamed file is linked in by its /proc path, so that must be there.
    if (access("/proc/self/fd", X_OK) == 0) {
        fd_ = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            unnamed_ = true;
            // These three errors mean that the file system or the kernel has no unnamed files, and
            // the named temporary below takes over. Others, such as a directory without write
            // permission, would stop that one as well.
            path_ = "/proc/self/fd/" + std::to_string(fd_);
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            cause = std::strerror(errno);
            return false;
        }
    }
#endif
    // Skipped when the unnamed file was made. O_EXCL never opens a file that is already there; a
    // taken name just moves on to the next number.
    for (int attempt = 0; fd_ < 0 && attempt < 100; ++attempt) {
        path_ = temporary_name(dir, name, next_number());
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST) {
            cause = std::strerror(errno);
            path_.clear();
            return false;
        }
    }
    if (fd_ < 0) {
        cause = "no free temporary name";
        path_.clear();
        return false;
    }
    // fchmod ignores the umask, so a replaced file keeps its exact permission bits; a new one
    // keeps what 0666 and the umask gave it.
    if (target.exists && fchmod(fd_, static_cast<mode_t>(target.mode)) != 0) {
        cause = std::strerror(errno);
        discard();
        return false;
    }
    return true;
}

bool WholeFile::commit(std::string& cause) {
    if (fd_ < 0) {
        cause = std::strerror(EBADF);
        return false;
    }
    const std::string& file = target_.file;
    // The error number comes in by value because discard closes and unlinks, which may change
    // errno.
    const auto failed = [&](int err) {
        cause = std::strerror(err);
        discard();
        return false;
    };
    // The bytes must be on disk before the name points at them, or a crash could leave the name on
    // an incomplete file.
    if (fsync(fd_) != 0) return failed(errno);
    // Whatever took the target's place meanwhile must still be a file.
    struct stat st {};
    const bool there = lstat(file.c_str(), &st) == 0;
    if (there && !S_ISREG(st.st_mode)) {
        cause = kind_of(st.st_mode);
        discard();
        return false;
    }
    if (unnamed_) {
        // A free name takes the file in one step; a taken one is replaced by
        // a rename from a temporary name.
        if (!there &&
            linkat(AT_FDCWD, path_.c_str(), AT_FDCWD, file.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            discard();
            return true;
        }
        // linkat never replaces a file, so EEXIST means that one appeared since the lstat; it is
        // then replaced by the rename below like any other.
        if (!there && errno != EEXIST) return failed(errno);
        const std::string dir = directory_of(file);
        const std::string name = name_of(file);
        std::string temp;
        for (int attempt = 0; attempt < 100; ++attempt) {
            temp = temporary_name(dir, name, next_number());
            if (linkat(AT_FDCWD, path_.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0)
                break;
            if (errno != EEXIST) return failed(errno);
            temp.clear();
        }
        if (temp.empty()) return failed(EEXIST);
        // rename swaps the name in one step, so a reader finds either the old file or the new one.
        // If it fails, the temporary name must go by hand, as discard does not know it.
        if (rename(temp.c_str(), file.c_str()) != 0) {
            const int err = errno;
            unlink(temp.c_str());
            return failed(err);
        }
        discard();
        return true;
    }
    if (close(fd_) != 0) {
        // The descriptor is given up even when close fails; forgetting it first keeps discard from
        // closing it a second time.
        fd_ = -1;
        return failed(errno);
    }
    fd_ = -1;
    if (rename(path_.c_str(), file.c_str()) != 0) return failed(errno);
    path_.clear();
    return true;
}

// Can be called at any time and more than once. An unnamed file vanishes with its descriptor
// unless it was linked in, and its path_ is a /proc entry, so only a named temporary is unlinked.
void WholeFile::discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!unnamed_ && !path_.empty()) unlink(path_.c_str());
    unnamed_ = false;
    path_.clear();
}

bool write_whole_file(const std::string& path, std::string_view bytes, std::string& cause) {
    OutputTarget target;
    if (!resolve_output(path, target, cause)) return false;
    WholeFile file;
    if (!file.open(target, cause)) return false;
    if (!write_all(file.fd(), bytes)) {
        cause = std::strerror(errno);
        return false;
    }
    return file.commit(cause);
}

}  // namespace korva
