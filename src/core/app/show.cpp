/*
 * Builds, copies and moves shows, and brings the machine to its starting state. The records hold
 * pointers into the show's own memory, so copying or moving them is followed by bind_memory, which
 * works the pointers out again from the paragraph numbers that travel with the records.
 */
#include "core/app/show.h"

#include <utility>

#include "core/app/exits.h"

namespace korva {

namespace {

constexpr uint16_t kBackgroundParagraphs = 4096;

// Points the buffers and the sprite program at this show's own memory.
void bind_memory(ShowRecords& s) {
    s.buffers.frame = s.pc.vram.data();
    // A negative paragraph means the block has not been allocated, so there is nothing to point at
    // yet.
    if (s.background_paragraph >= 0) {
        s.buffers.background = block_plane(s.pc, s.background_paragraph).data();
    }
    if (s.sprite_paragraph >= 0) {
        s.sprite.block = block_bytes(s.pc, s.sprite_paragraph, kSpriteParagraphs);
    }
}

}  // namespace

Show::Show(uint32_t memory_kib) {
    pc = make_pc(memory_kib);
    bind_memory(*this);
}

Show::Show(const Show& other) : ShowRecords(other) {
    bind_memory(*this);
}

Show::Show(Show&& other) noexcept : ShowRecords(std::move(other)) {
    bind_memory(*this);
}

Show& Show::operator=(const Show& other) {
    ShowRecords::operator=(other);
    bind_memory(*this);
    return *this;
}

Show& Show::operator=(Show&& other) noexcept {
    ShowRecords::operator=(std::move(other));
    bind_memory(*this);
    return *this;
}

bool start_up(Show& show) {
    Pc& pc = show.pc;
    shrink_own_memory(pc);
    enter_graphics_mode(pc);
    show.background_paragraph = allocate_block(pc, kBackgroundParagraphs);
    if (show.background_paragraph < 0) {
        exit_out_of_memory(pc);
        // The exit call returns, so false is what keeps the script from entering phase A.
        return false;
    }
    show.sprite_paragraph = allocate_block(pc, kSpriteParagraphs);
    if (show.sprite_paragraph < 0) {
        exit_out_of_memory(pc);
        return false;
    }
    // The allocations only recorded paragraph numbers; the background pointer must be bound before
    // the snapshot below uses the buffers.
    bind_memory(show);
    compile_sprite(show.sprite, block_bytes(pc, show.sprite_paragraph, kSpriteParagraphs));
    stars_init(show.stars, show.random);
    load_palette(show.screen, pc);
    paint_backdrop(show.buffers);
    typewriter_start(show.typewriter, kWelcomeLine, kWelcomeRow);
    snapshot_background(show.buffers);
    return true;
}

}  // namespace korva
