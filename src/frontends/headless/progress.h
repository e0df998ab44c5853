// The progress line of a headless run with a known end: frames done of
// all, percent, frames per second and time left, redrawn in place a few
// times a second on standard error when that is a terminal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "player/settings.h"

namespace korva {

struct Progress {
    bool on = false;
    std::FILE* to = nullptr;
    uint64_t stop = 0;   // the last frame
    uint64_t first = 0;  // the first frame seen (0: none yet)
    int64_t started_ns = 0;
    int64_t next_ns = 0;  // when the line is drawn next
    bool drawn = false;
};

inline constexpr int64_t kProgressIntervalNs = 250'000'000;

// Shown only for a run with --frames, without --quiet, with `to` a terminal.
Progress make_progress(const Settings& options, std::FILE* to);

// Frame `frame` is done at `now_ns` (a steady clock).
void progress_frame(Progress& progress, uint64_t frame, int64_t now_ns);

// Ends the line (once anything was drawn), so what follows starts afresh.
void progress_end(Progress& progress);

// The line itself: "frame 350 of 700 (50%), 1,234 frames/s, 0:05 left".
std::string progress_line(uint64_t done, uint64_t total, int64_t elapsed_ns);

}  // namespace korva
