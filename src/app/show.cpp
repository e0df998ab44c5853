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
    show.buffers.frame = pc.vram.data();
    show.buffers.background = block_plane(pc, background).data();
    load_palette(show.screen, pc);
    paint_backdrop(show.buffers);
    snapshot_background(show.buffers);
}

void poll_keyboard(Show& show) {
    Pc& pc = show.pc;
    if (!key_available(pc)) return;
    const uint8_t c = read_key(pc);
    if (c == 0x1B) exit_farewell(pc);
}

void run_show(Show& show) {
    start_up(show);
    // The red fade-in, one step a frame, then the bands stay until ESC.
    for (uint16_t k = 1; k <= 62; ++k) {
        fade_gradient_step(show.screen, show.pc, static_cast<uint16_t>(64 - k));
        wait_retrace_start(show.pc);
        poll_keyboard(show);
    }
    for (;;) {
        wait_retrace_start(show.pc);
        poll_keyboard(show);
    }
}

}  // namespace korva
