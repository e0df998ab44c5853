// The whole show: every subsystem's record in one place, the start-up and
// the script that drives the effects.
#pragma once

#include <cstdint>

#include "app/ball_controls.h"
#include "pc/pc.h"
#include "screen/buffers.h"
#include "screen/screen.h"

namespace korva {

struct Show {
    explicit Show(uint32_t memory_kib = kDefaultMemoryKib) : pc(make_pc(memory_kib)) {}
    // The buffers point into the PC: a show stays where it was made.
    Show(const Show&) = delete;
    Show& operator=(const Show&) = delete;

    Pc pc;
    Buffers buffers;  // set by the start-up
    Screen screen;
    BallControls controls;
};

// Brings the machine into the state the show needs. Leaves through
// exit_out_of_memory (ProgramExit) when an allocation fails.
void start_up(Show& show);

// Start-up, then the show, which never returns: it ends by throwing
// ProgramExit, from an exit or from the frontend's frame hook.
[[noreturn]] void run_show(Show& show);

// Takes at most one character from the console and acts on it.
void poll_keyboard(Show& show);

}  // namespace korva
