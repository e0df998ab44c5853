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
    kFrameShot,   // Shift+F12: the show's own 320 x 200 frame
    kSaveTake,    // Ctrl+S: the take so far as a key file
    kMute,        // M: the sound off and on
    kVolumeUp,    // Ctrl+Up
    kVolumeDown,  // Ctrl+Down
    kLook,        // F3: the CRT look or the sharp one
};

struct PlayerState {
    Timeline timeline;
    bool paused = false;
    bool help = false;            // the help panel is over the picture
    bool escape_pending = false;  // the frontend is closing: ESC still to enter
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

PlayerState make_player(TimelineSettings settings);

// The player's part of a command: help, pause, steps, seeks and a new take.
// The frontend's own (full screen, captures, scaling, looks, sound) change nothing here.
PlayerUpdate apply_command(PlayerState& player, PlayerCommand command);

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

}  // namespace korva
