// The player around the show, as every frontend with live input has it:
// pause, stepping and seeking, a new take, the help panel's state, and the
// keys typed into the show, all acting on the timeline. Frontends turn
// their own events into these calls (the window its SDL events, the web
// page its key and button events) and do what the returned update says:
// show a frame, drop queued sound, redraw, retitle.
//
// Portable: no window, no files, no clock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "player/chapters.h"
#include "player/timeline.h"

namespace korva {

// The player's keys: they act on the player and the frontend, never on the show.
enum class PlayerCommand : uint8_t {
    kNone,
    kHelp,         // F1
    kPause,        // Pause, F5
    kStepForward,  // F6
    kStepBack,     // Shift+F6
    kSeekBack,     // F7: 701 frames back
    kSeekForward,  // F8: 701 frames forward
    kRestart,      // F9: frame 1 with an empty key log
    kVideo,        // F10: start or stop a video
    kFullscreen,   // F11, Alt+Enter
    kScreenshot,   // F12, Print Screen
    // F2: whole-factor pixels with black borders, or the picture filling the window
    kIntegerScale,
    kFrameShot,        // Shift+F12: the show's own 320 x 200 frame
    kSaveTake,         // Ctrl+S: the take so far as a key file
    kMute,             // M: the sound off and on
    kVolumeUp,         // Ctrl+Up
    kVolumeDown,       // Ctrl+Down
    kLook,             // F3: the CRT look or the sharp one
    kNextChapter,      // PageDown
    kPreviousChapter,  // PageUp
    kSlower,           // [: half the speed
    kFaster,           // ]: twice the speed
    kNormalSpeed,      // backslash: the show's own speed
};

// The speed of play as a power of two: -3 (an eighth) to 3 (eight times).
inline constexpr int8_t kSlowestSpeed = -3;
inline constexpr int8_t kFastestSpeed = 3;

// F7 or F8 held down: after the tap's seek, the frame on screen moves on
// from `from` faster the longer the key is held (see wound_frames).
struct Winding {
    int8_t direction = 0;  // -1 back, +1 forward, 0 not winding
    int64_t since_ns = 0;  // when the key went down
    uint64_t from = 0;     // the frame the tap landed on
};

struct PlayerState {
    Timeline timeline;
    bool paused = false;
    bool help = false;            // the help panel is over the picture
    bool escape_pending = false;  // the frontend is closing: ESC still to enter
    std::vector<Chapter> chapters = {};
    int8_t speed = 0;  // 0: the show's own; the sound is heard only then
    Winding winding = {};
    bool scrubbing = false;  // the seek bar is held: the pointer decides the frame
};

// What the frontend has to do after an input.
struct PlayerUpdate {
    bool landed = false;    // another frame is on screen: show it and write its outputs, silently
    bool resync = false;    // drop the queued sound; pacing starts afresh from the next frame
    bool redraw = false;    // the help panel came or went
    bool title = false;     // the title (or the frame and time shown) changed
    bool position = false;  // a seek or step: show where it went
    bool typed = false;     // the key's codes entered the show's buffer
};

// A player of the show's chapters (found by stepping a show of its own).
PlayerState make_player(TimelineSettings settings);
PlayerState make_player(TimelineSettings settings, std::vector<Chapter> chapters);

// The player's part of a command: help, pause, steps, seeks and a new take.
// The frontend's own (full screen, captures, scaling, looks, sound) change nothing here.
PlayerUpdate apply_command(PlayerState& player, PlayerCommand command);

// Holding F7 or F8: the key went down (the tap's seek is apply_command's)
// and went up again. In between, wind() puts the frame that is due on
// screen; a key released within kWindDelayNs has done no more than the tap.
// Winding pauses nothing: play goes on from where it ends.
inline constexpr int64_t kWindDelayNs = 500'000'000;
void begin_winding(PlayerState& player, int8_t direction, int64_t now_ns);
PlayerUpdate wind(PlayerState& player, int64_t now_ns);
PlayerUpdate end_winding(PlayerState& player, int64_t now_ns);

// How fast winding goes after the key has been held that long, in times
// the show's speed (0 within kWindDelayNs: the tap alone): 4, then doubled
// every half second up to 32.
int wind_speed(int64_t held_ns);
// The frames wound in that time, counted from the tap's landing.
uint64_t wound_frames(int64_t held_ns);

// The pointer holds the seek bar: pressed on it at `frame`, dragged to
// another, let go. Every frame it lands on is exact; while it is held
// nothing plays.
PlayerUpdate press_seek_bar(PlayerState& player, uint64_t frame);
PlayerUpdate drag_seek_bar(PlayerState& player, uint64_t frame);
PlayerUpdate release_seek_bar(PlayerState& player);

// Whether the position is held (winding or scrubbing): the frontend plays
// no frames then, and calls wind() instead.
bool position_held(const PlayerState& player);

// A key for the show, its codes entering whole or not at all. With the help
// panel open, ESC closes it and goes no further; ESC typed while paused
// resumes, so the show can take it.
PlayerUpdate press_show_key(PlayerState& player, std::string_view codes);

// Both updates' requests in `into`.
void merge_update(PlayerUpdate& into, const PlayerUpdate& update);

// Once a frame: the ESC of a closing frontend, when the buffer has room.
void enter_pending_escape(PlayerState& player);

// "M:SS.CC" (or "H:MM:SS.CC") of emulated time, cut to hundredths.
std::string format_show_time(uint64_t time_ns);

// The speed as a viewer reads it: "1/8×" ... "8×" ("1×" for the show's own).
std::string speed_text(int8_t speed);

}  // namespace korva
