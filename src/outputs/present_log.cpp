/*
 * Builds a tab-separated log in memory and writes it out in chunks through one file descriptor.
 * One frame at a time is held open in `current`: adding either merges into it or turns it into a
 * line in `pending`, and closing does the same for the last frame. A negative `fd` means no log is
 * open, and adding and closing then succeed without doing anything. Once a write fails, `failed`
 * stays set until the next open, so later adds return false and closing only releases the
 * descriptor.
 */
#include "outputs/present_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "outputs/output_file.h"
#include "player/keys.h"

namespace korva {

namespace {

// Lines are gathered up to this many bytes before one write.
constexpr std::size_t kWriteChunk = 1 << 16;

std::string cannot_write(const PresentLog& log, int err) {
    return "cannot write the present log " + quote_path(log.path) + ": " + std::strerror(err);
}

// Writes the pending lines; on failure marks the log failed and returns
// the errno.
int flush(PresentLog& log) {
    std::size_t done = 0;
    while (done < log.pending.size()) {
        const ssize_t n = ::write(log.fd, log.pending.data() + done, log.pending.size() - done);
        // An interrupted write is retried from the same place. A short one continues at `done`:
        // with 65,540 bytes pending and 65,536 taken, the next turn writes the last 4.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            log.failed = true;
            // A write that returns 0 sets no errno, so EIO is reported for it.
            const int err = n < 0 ? errno : EIO;
            log.pending.clear();
            return err;
        }
        done += static_cast<std::size_t>(n);
    }
    log.pending.clear();
    return 0;
}

}  // namespace

std::string present_log_line(const PresentedFrame& p) {
    std::string line = std::to_string(p.frame) + '\t' + std::to_string(p.wall_ns) + '\t';
    line += p.refreshes_known ? std::to_string(p.refreshes) : "-";
    line += '\t' + std::to_string(p.bytes) + '\n';
    return line;
}

bool present_log_open(PresentLog& log, const std::string& path, std::string& error) {
    log = PresentLog{};
    log.path = path;
    // Where every file a run writes goes: through links, and only into a
    // regular file (written as it goes, like the WAV file).
    OutputTarget target;
    std::string cause;
    if (!resolve_output(path, target, cause) ||
        (log.fd = open_output_in_place(target, cause)) < 0) {
        log.fd = -1;
        error = "cannot create the present log " + quote_path(path) + ": " + cause;
        return false;
    }
    log.pending = kPresentLogHeader;
    // Flushing the header at once makes a file that cannot be written fail here, before any frame
    // is added.
    if (const int err = flush(log); err != 0) {
        error = cannot_write(log, err);
        ::close(log.fd);
        log.fd = -1;
        return false;
    }
    return true;
}

bool present_log_add(PresentLog& log, uint64_t frame, int64_t wall_ns, uint64_t bytes,
                     std::optional<uint64_t> previous_refreshes, std::string& error) {
    if (log.fd < 0) return true;
    if (log.failed) return false;
    if (log.have_current) {
        // The count belongs to the showing that just ended, so it is added before the frame
        // numbers are compared. Frame 5 redrawn after 2 refreshes and replaced after 1 more gets
        // 3. One unknown count leaves the whole line at "-".
        if (previous_refreshes) {
            log.current.refreshes += *previous_refreshes;
        } else {
            log.current.refreshes_known = false;
        }
        if (log.current.frame == frame) {
            log.current.bytes += bytes;
            return true;
        }
        log.pending += present_log_line(log.current);
    }
    // Redraws return above, so `wall_ns` stays that of the first showing.
    log.current = PresentedFrame{frame, wall_ns, true, 0, bytes};
    log.have_current = true;
    if (log.pending.size() >= kWriteChunk) {
        if (const int err = flush(log); err != 0) {
            error = cannot_write(log, err);
            return false;
        }
    }
    return true;
}

bool present_log_close(PresentLog& log, std::string& error) {
    if (log.fd < 0) return true;
    bool ok = !log.failed;
    if (ok && log.have_current) {
        log.current.refreshes_known = false;
        log.pending += present_log_line(log.current);
    }
    if (ok) {
        if (const int err = flush(log); err != 0) {
            error = cannot_write(log, err);
            ok = false;
        }
    }
    // (A write that failed was reported when it failed.)
    if (::close(log.fd) != 0 && ok) {
        error = cannot_write(log, errno);
        ok = false;
    }
    log.fd = -1;
    return ok;
}

}  // namespace korva
