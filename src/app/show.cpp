/*
 * Prepares the machine and its buffers, runs the script on them, and turns the ProgramExit that
 * ends the show into a plain status for the caller.
 */
#include "app/show.h"

#include "app/exits.h"

namespace korva {

namespace {

constexpr uint16_t kBackgroundParagraphs = 4096;

}  // namespace

void start_up(Show& show) {
    Pc& pc = show.pc;
    shrink_own_memory(pc);
    enter_graphics_mode(pc);
    const int32_t background = allocate_block(pc, kBackgroundParagraphs);
    if (background < 0) exit_out_of_memory(pc);
    // Both pointers must be set before the backdrop is painted and the snapshot taken, since those
    // calls receive only the buffers.
    show.buffers.frame = pc.vram.data();
    show.buffers.background = block_plane(pc, background).data();
    compile_sprite(show.sprite, pc);
    stars_init(show.stars, show.random);
    load_palette(show.screen, pc);
    paint_backdrop(show.buffers);
    typewriter_start(show.typewriter, kWelcomeLine, kWelcomeRow);
    snapshot_background(show.buffers);
}

void run_show(Show& show) {
    start_up(show);
    run_script(show);
}

int run_until_exit(Show& show) {
    try {
        run_show(show);
    } catch (const ProgramExit& e) {
        return e.status;
    }
}

}  // namespace korva
