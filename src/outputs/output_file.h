// Every file a run writes (the key file, the WAV file, screenshots, videos)
// goes where this says and the way it says.
//
// Where: a symbolic link is followed to the file it names, a dangling one
// too (the file is made where it points), so the link stays a link. What
// is found there must be a regular file or nothing: a device, a FIFO, a
// socket or a directory is refused before anything is written, so that no
// run, not even one of root, replaces /dev/null with a file or writes into
// a pipe it cannot seek in.
//
// How: a file written whole (key files, screenshots, videos) goes into an
// unnamed file in the target's directory, which takes the target's name
// only once it is complete and on disk; a run killed meanwhile leaves
// nothing behind. Where the file system has no unnamed files, a hidden
// `.NAME.PID-N.part` beside the target stands in, and those that processes
// no longer running left are removed. A file that is replaced keeps its
// mode. The WAV file, whose header is rewritten at the end, is written in
// place instead (open_output_in_place).
#pragma once

#include <string>
#include <string_view>

namespace korva {

struct OutputTarget {
    std::string path;     // as given
    std::string file;     // the file itself, every link followed
    bool exists = false;  // a regular file is there now
    unsigned mode = 0;    // its permission bits, when it exists
};

// Finds where `path` leads. On failure (not a regular file, a link loop, a
// directory of the path that cannot be searched) returns false with the
// cause in a few words, without the path ("it is a character device").
bool resolve_output(const std::string& path, OutputTarget& target, std::string& cause);

// Opens the target for writing in place, created if absent, truncated
// otherwise; it must still be a regular file once open. Returns the
// descriptor, or -1 with the cause.
int open_output_in_place(const OutputTarget& target, std::string& cause);

// A file written whole or not at all.
class WholeFile {
  public:
    WholeFile() = default;
    // Discards the file unless it was committed.
    ~WholeFile();
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    // Makes the file in the target's directory: with the mode of the file
    // it replaces, or as a new file is made (the umask applies). On failure
    // returns false with the cause.
    bool open(const OutputTarget& target, std::string& cause);
    // Where it is written: its descriptor, and a path that opens the same
    // file (for libraries that open files themselves).
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

    // Puts the complete file on disk and under the target's name (replacing
    // what was there), and closes it. On failure returns false with the
    // cause; the target is then as it was.
    bool commit(std::string& cause);
    // Closes and forgets the file; the target stays as it was.
    void discard();

  private:
    OutputTarget target_;
    int fd_ = -1;
    bool unnamed_ = false;  // an unnamed file; otherwise `path_` names a temporary one
    std::string path_;
};

// Writes `bytes` to `path` as a whole file: resolve_output, then WholeFile.
// On failure returns false with the cause.
bool write_whole_file(const std::string& path, std::string_view bytes, std::string& cause);

}  // namespace korva
