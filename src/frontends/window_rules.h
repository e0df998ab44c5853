// The window's decisions that need no display: where the picture goes, the
// default size, the pacing of frames against the wall clock, and what each
// key enters into the console.
#pragma once

#include <SDL_keyboard.h>
#include <SDL_scancode.h>

#include <cstdint>

#include "pc/pc.h"

namespace korva {

// The picture is shown as 320 x 240 units (4:3).
inline constexpr int kUnitWidth = 320;
inline constexpr int kUnitHeight = 240;

struct PictureRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

// The largest 4:3 rectangle inside a drawable area, centred (black bars
// fill the rest).
PictureRect fit_picture(int area_w, int area_h);

// The largest whole scale whose window fits in the usable desktop area
// (at least 1, at most `max_scale`).
uint32_t default_scale(int usable_w, int usable_h, uint32_t max_scale);

// Frames are shown at the display's emulated rate (70.086 per second of
// wall time) whatever the monitor's refresh: frame n is due at
// base_time + (n - base_frame) x period.
inline constexpr int64_t kFramePeriodNs = static_cast<int64_t>(kRetracePeriodNs);
// Further behind than this (a dragged window, a suspended machine) the
// schedule starts afresh instead of racing to catch up.
inline constexpr int64_t kStallNs = 100'000'000;

struct Pacer {
    bool started = false;
    int64_t base_time = 0;
    uint64_t base_frame = 0;
};

struct PaceStep {
    int64_t wake_at = 0;     // sleep until then (no sleep when not later than now)
    bool present = true;     // false: presenting is too slow, drop this frame
    bool restarted = false;  // the schedule was reset (stale sound should go)
};

PaceStep pace_frame(Pacer& pacer, uint64_t frame, int64_t now);

// What a key press enters by itself, as DOS delivers it: ESC, Enter,
// Backspace, Tab and the control letters one code each; the numeric
// keypad's digits and + - * / . their characters whatever NumLock says;
// keys without a character (arrows, function keys, ...) 0 then their scan
// code. Printable characters are not here: they come from text input,
// typed in the user's layout.
struct KeyBytes {
    uint8_t count = 0;
    uint8_t bytes[2] = {0, 0};
};

KeyBytes key_down_bytes(SDL_Scancode scancode, uint16_t modifiers);

// The character of a numeric keypad key, or 0 for any other key.
uint8_t keypad_character(SDL_Scancode scancode);

// Enters a key's bytes; a two-byte code goes in whole or not at all, so
// the show never reads half of one. Returns whether it was taken.
bool enter_key_bytes(Pc& pc, const KeyBytes& key);

}  // namespace korva
