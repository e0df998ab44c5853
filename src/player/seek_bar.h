// The seek bar over the bottom of the picture, as every frontend shows it:
// the take so far, a mark where each chapter begins, the frame on screen,
// and where a click along it lands. Frontends draw it their own way (the
// window's presenters over the picture, the page in its own canvas) from
// this one model, and hand the pointer's position back to it.
//
// Portable: no window, no files, no clock.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "player/chapters.h"
#include "player/commands.h"
#include "player/layout.h"

namespace korva {

struct SeekBar {
    uint64_t end = 1;      // the bar spans frames 1 to end
    uint64_t reached = 0;  // the take so far: frames 1 to reached
    uint64_t frame = 0;    // the frame on screen
    // The chapters that begin within the bar (the player's, while it lives).
    std::span<const Chapter> marks;
};

// The bar reaches this far past the last chapter's start before the take
// does, so that every chapter has its mark from the first frame on; a take
// that goes further stretches it.
inline constexpr uint64_t kSeekBarLead = kSeekFrames;

SeekBar seek_bar(const PlayerState& player);

// Positions along a track of `width` units (pixels of the frontend's own):
// where a frame is, and the frame a position stands for (outside the track:
// its ends). Frame 1 is at 0, the bar's end at width - 1.
int64_t seek_bar_position(const SeekBar& bar, uint64_t frame, int64_t width);
uint64_t seek_bar_frame(const SeekBar& bar, int64_t position, int64_t width);

// A mark within this many units of the pointer is under it: the pointer
// names its chapter, and a press there lands on the chapter's first frame.
int64_t seek_bar_reach(int64_t width);

// The chapter whose mark is under the pointer at `position` (the nearest),
// or null.
const Chapter* seek_bar_mark_at(const SeekBar& bar, int64_t position, int64_t width);

// Where a press at `position` lands: the first frame of the chapter whose
// mark is under it, else the frame the position stands for.
uint64_t seek_bar_target(const SeekBar& bar, int64_t position, int64_t width);

// Whether the bar is shown: while paused, while the bar is held, and for
// kSeekBarLingerNs after the pointer last moved over the picture (at
// `pointer_moved_ns`; 0: never).
inline constexpr int64_t kSeekBarLingerNs = 2'000'000'000;
bool seek_bar_shown(const PlayerState& player, int64_t pointer_moved_ns, int64_t now_ns);

// Where the bar lies over a picture at `picture` (a window's pixels): a
// band over its bottom, the track inside it; the marks and the pointer's
// label are drawn from the track's place.
struct SeekBarGeometry {
    PictureRect band;
    PictureRect track;
};
SeekBarGeometry seek_bar_geometry(const PictureRect& picture);

// Whether a point is on the band (where a press seeks).
bool on_seek_bar(const SeekBarGeometry& geometry, int x, int y);

// What the pointer at `position` along a track of `width` shows: the name
// of the chapter there (under a mark: the mark's, and its first frame), the
// frame and its time ("logo · frame 106 · 0:01.51").
std::string seek_bar_label(const SeekBar& bar, int64_t position, int64_t width);

}  // namespace korva
