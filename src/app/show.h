// The whole show: every subsystem's record in one place, the start-up, the
// script that drives the effects and the keyboard commands.
#pragma once

#include <cstdint>

#include "app/ball_controls.h"
#include "balls/ball_object.h"
#include "balls/sprite.h"
#include "engine3d/engine3d.h"
#include "logo/logo.h"
#include "pc/pc.h"
#include "screen/buffers.h"
#include "screen/screen.h"
#include "stars/random.h"
#include "stars/starfield.h"
#include "text/scroller.h"
#include "text/typewriter.h"

namespace korva {

// Where the script stands, for anyone watching the show run (tests, tools).
enum class ShowPhase : uint8_t { StartUp, A, B, C, D, E, F, G, H };

struct ScriptState {
    ShowPhase phase = ShowPhase::StartUp;
    uint32_t pass = 0;        // passes begun, counting every phase from 1
    uint32_t phase_pass = 0;  // passes begun in the current phase, from 1
    uint16_t lines_left = 0;  // lines still to type in phase D after the current one
};

struct Show {
    explicit Show(uint32_t memory_kib = kDefaultMemoryKib) : pc(make_pc(memory_kib)) {}
    // The buffers point into the PC: a show stays where it was made.
    Show(const Show&) = delete;
    Show& operator=(const Show&) = delete;

    Pc pc;
    Buffers buffers;  // set by the start-up
    Screen screen;
    BallControls controls;
    Typewriter typewriter;
    Scroller scroller;
    RotationTables rotation;  // shared by the logo and the ball object
    Logo logo;
    SpriteProgram sprite;
    BallObject ball;
    RandomGenerator random;
    Starfield stars;
    ScriptState script;
};

// The three lines the typewriter types in the show, zero-terminated.
inline constexpr uint8_t kWelcomeLine[] = "WELCOME TO ...";
inline constexpr uint8_t kTitleLine[] = "KORVA DEMO V0.1     DECEMBER THE 20TH 2026";
inline constexpr uint8_t kCreditsLine[] = "CODE AND GRAPHICS KORVA";
static_assert(sizeof kWelcomeLine - 1 == 14);
static_assert(sizeof kTitleLine - 1 == 42);
static_assert(sizeof kCreditsLine - 1 == 23);

inline constexpr ScreenOffset kWelcomeRow = 130 * kScreenWidth;
inline constexpr ScreenOffset kTitleRow = 60 * kScreenWidth;
inline constexpr ScreenOffset kCreditsRow = 140 * kScreenWidth;

// Brings the machine into the state the show needs. Leaves through
// exit_out_of_memory (ProgramExit) when an allocation fails.
void start_up(Show& show);

// The script's start values, then phases A to G and the endless main loop.
[[noreturn]] void run_script(Show& show);

// Start-up, then the script, which never returns: the show ends by throwing
// ProgramExit, from an exit or from the frontend's frame hook.
[[noreturn]] void run_show(Show& show);

// Runs the show until it ends and returns the exit status it ended with.
int run_until_exit(Show& show);

// Takes at most one character from the console and acts on it.
void poll_keyboard(Show& show);

}  // namespace korva
