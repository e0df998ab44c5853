// The present log of --present-log: a line for each frame the window put
// on the screen, so that how it paces can be checked (by the tests, and by
// anyone on their own display). Tab-separated, under a header line:
//
//   frame      the frame's number
//   wall_ns    when it went up, in ns since the window opened
//   refreshes  how many of the display's refreshes it stayed up for, where
//              the presenter follows them (vsync); "-" where it does not
//   bytes      what was sent to the display for it: the picture's texture
//              data (GL) or the window surface's rectangles (cpu), and the
//              text of the on-screen display
//
// A frame shown again (a redraw, the on-screen display changing over it)
// adds to its line; the line is written once the next frame goes up, the
// last one when the log closes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korva {

inline constexpr std::string_view kPresentLogHeader = "frame\twall_ns\trefreshes\tbytes\n";

struct PresentedFrame {
    uint64_t frame = 0;
    int64_t wall_ns = 0;
    bool refreshes_known = false;
    uint64_t refreshes = 0;
    uint64_t bytes = 0;
};

// One line of the log, with its line feed.
std::string present_log_line(const PresentedFrame& presented);

struct PresentLog {
    int fd = -1;
    std::string path;
    std::string pending;  // lines not yet written
    bool have_current = false;
    PresentedFrame current;  // the frame on screen, its line still open
    bool failed = false;     // a write failed: nothing more is written
};

// Creates (or truncates) the file and writes the header. On failure returns
// false with a one-line reason naming the file.
bool present_log_open(PresentLog& log, const std::string& path, std::string& error);

// Frame `frame` went up at `wall_ns`, `bytes` sent for it; what was up
// before it stayed for `previous_refreshes` refreshes (nothing: not known,
// without vsync). Another frame than the last closes the last one's line.
// Returns false with a one-line reason when a write failed. Does nothing
// when the log is not open.
bool present_log_add(PresentLog& log, uint64_t frame, int64_t wall_ns, uint64_t bytes,
                     std::optional<uint64_t> previous_refreshes, std::string& error);

// Writes the last line (how long its frame stayed up is not known) and
// what is pending, and closes the file. Returns false on any failure, with
// a one-line reason unless present_log_add gave it already. Does nothing
// when not open.
bool present_log_close(PresentLog& log, std::string& error);

}  // namespace korva
