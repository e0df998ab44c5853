// Writing recorded frames into the record directory: each frame's file is
// whole or absent, and the files can be written on a second thread while
// the show steps on (WriteAhead).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "outputs/png_frame.h"

namespace korva {

// One frame's file and what writing it needs, kept from frame to frame so
// that recording allocates nothing per frame.
struct RecordedFrame {
    uint64_t number = 0;
    PngEncoder png;
    std::span<const uint8_t> file;  // the PNG file, in png's memory
    std::vector<int16_t> samples;   // the frame's sound, for a caller that writes it later
    std::string path;               // the frame's file
    std::string temp_path;          // where it is written before it gets its name
    std::string error;              // the one-line reason when writing failed
};

// Writes `frame.file` as the file of frame `frame.number` in `dir`, new
// files with `mode`: the file is whole or absent, and an entry already there
// (a symbolic link included) is replaced, never written through. On failure
// returns false with the reason in `frame.error`.
bool write_recorded_frame(const std::string& dir, unsigned mode, RecordedFrame& frame);

// A thread that writes recorded frames' files, one frame at a time, in the
// order they are handed in. Its caller encodes the next frame meanwhile.
class WriteAhead {
  public:
    // Starts the thread (every signal blocked in it, so that signals reach
    // the thread that steps the show); nullptr if it cannot be started.
    static std::unique_ptr<WriteAhead> start(std::string dir, unsigned mode);
    ~WriteAhead();  // waits for the frame in the works
    WriteAhead(const WriteAhead&) = delete;
    WriteAhead& operator=(const WriteAhead&) = delete;

    // The frame to fill in and hand in next (never the one in the works).
    RecordedFrame& next() { return frames_[next_]; }

    // Waits until the frame handed in last is written and returns it (its
    // `error` says whether that failed), or nullptr when none is in the
    // works. It stays valid until the next hand_in.
    RecordedFrame* take();

    // Starts writing next(). The frame handed in before must have been taken.
    void hand_in();

  private:
    WriteAhead(std::string dir, unsigned mode);
    void work();

    std::string dir_;
    unsigned mode_;
    std::array<RecordedFrame, 2> frames_;
    int next_ = 0;
    bool busy_ = false;  // frames_[1 - next_] is handed in and not yet taken
    bool stop_ = false;
    RecordedFrame* job_ = nullptr;  // the frame the thread writes
    // Counts of frames handed in and written (and one more handed in to
    // stop). Each side waits on the other's count: spinning a little
    // first, since a frame's file takes tens of microseconds and going to
    // sleep and being woken costs as much again.
    std::atomic<uint32_t> handed_in_{0};
    std::atomic<uint32_t> written_{0};
    std::thread thread_;
};

// Whether this process may run on more than one core: only then does
// writing ahead make a run faster.
bool more_than_one_core();

}  // namespace korva
