/*
 * Runs the machine as plain operations on one Pc record, with no host clock. Time ties the parts
 * together: the waits and busy_wait all go through advance_time, which counts retraces and saves
 * the frames passed on the way, and speaker edges are stamped with the resulting now_ns. Memory
 * calls have an order: make_pc, shrink_own_memory, every allocate_block, and only then block_bytes
 * or block_plane.
 */
#include "core/pc/pc.h"

#include <algorithm>
#include <cstring>

namespace korva {

Pc make_pc(uint32_t memory_kib) {
    Pc pc;
    pc.total_paragraphs = memory_kib * (1024 / kParagraphBytes);
    // Until it shrinks, the program's block spans all of memory.
    pc.own_paragraphs = pc.total_paragraphs;
    pc.next_free = pc.total_paragraphs;
    // Blocks grow the storage in place, up to all of memory.
    pc.conventional.reserve(std::size_t{pc.total_paragraphs} * kParagraphBytes);
    pc.speaker_edges.reserve(1024);
    return pc;
}

// The second test refuses once a block lies above the program's own: setting next_free back to 320
// would hand out that block's paragraphs again.
void shrink_own_memory(Pc& pc) {
    // A block can be shrunk, never grown: with less memory than the program
    // needs, the call fails and the outcome is ignored.
    if (pc.own_paragraphs < kOwnParagraphs || pc.next_free != pc.own_paragraphs) return;
    pc.own_paragraphs = kOwnParagraphs;
    pc.next_free = kOwnParagraphs;
}

int32_t allocate_block(Pc& pc, uint16_t paragraphs) {
    // Testing next_free first keeps the unsigned subtraction from wrapping. A request for zero
    // paragraphs succeeds and returns next_free.
    if (pc.next_free > pc.total_paragraphs || paragraphs > pc.total_paragraphs - pc.next_free) {
        return -1;
    }
    const auto first = static_cast<int32_t>(pc.next_free);
    pc.next_free += paragraphs;
    // Spans of earlier blocks move with the storage: callers take them once
    // every block is handed out.
    pc.conventional.resize(std::size_t{pc.next_free} * kParagraphBytes, 0);
    return first;
}

// The range must lie in memory already handed out; a -1 from allocate_block has to be caught
// before this call, as it would turn into a huge offset.
std::span<uint8_t> block_bytes(Pc& pc, int32_t paragraph, uint32_t paragraphs) {
    return std::span<uint8_t>(pc.conventional)
        .subspan(static_cast<std::size_t>(paragraph) * kParagraphBytes,
                 std::size_t{paragraphs} * kParagraphBytes);
}

Plane block_plane(Pc& pc, int32_t paragraph) {
    return Plane(block_bytes(pc, paragraph, 4096).data(), 65536);
}

void enter_graphics_mode(Pc& pc) {
    pc.graphics_mode = true;
    pc.vram.fill(0);
    pc.dac.fill(0);
}

void enter_text_mode(Pc& pc) {
    pc.graphics_mode = false;
}

void set_palette_range(Pc& pc, uint8_t first, uint16_t count, const uint8_t* entries) {
    for (uint16_t i = 0; i < count; ++i) {
        // Entry numbers wrap at 256: first 250 with count 10 sets 250..255, then 0..3. The source
        // is read straight on, and values keep their low 6 bits.
        const int index = (first + i) & 0xFF;
        for (int c = 0; c < 3; ++c) pc.dac[index * 3 + c] = entries[i * 3 + c] & 0x3F;
    }
}

bool retrace_active(const Pc& pc) {
    const uint64_t n = pc.now_ns / kRetracePeriodNs;
    return n >= 1 && pc.now_ns - retrace_time(n) < kRetraceLengthNs;
}

void advance_time(Pc& pc, uint64_t time_ns, bool stop_at_end) {
    while (retrace_time(pc.frames_reached + 1) <= time_ns) {
        ++pc.frames_reached;
        pc.now_ns = retrace_time(pc.frames_reached);
        // The frame is already counted in frames_reached, so a later call does not capture it
        // either.
        if (stop_at_end && pc.now_ns == time_ns) break;
        CapturedFrame& f = pc.captured.emplace_back();
        f.number = pc.frames_reached;
        std::memcpy(f.visible.data(), pc.vram.data(), f.visible.size());
        f.dac = pc.dac;
    }
    pc.now_ns = std::max(pc.now_ns, time_ns);
}

namespace {

// Moves time to the first retrace start strictly after now and returns there.
void wait_for_next_retrace(Pc& pc) {
    const uint64_t n = pc.now_ns / kRetracePeriodNs + 1;
    advance_time(pc, retrace_time(n), true);
    pc.released_retrace = n;
}

}  // namespace

void wait_retrace_start(Pc& pc) {
    const uint64_t n = pc.now_ns / kRetracePeriodNs;
    // Inside a pulse that has not yet released a wait, this returns without moving time. Recording
    // n matters: the clock stands still between waits, so without it repeated calls would keep
    // returning in the same pulse.
    if (retrace_active(pc) && pc.released_retrace != n) {
        pc.released_retrace = n;
        return;
    }
    wait_for_next_retrace(pc);
}

void wait_next_frame(Pc& pc) {
    wait_for_next_retrace(pc);
}

bool key_available(const Pc& pc) {
    return pc.key_count != 0;
}

uint8_t read_key(Pc& pc) {
    if (pc.key_count == 0) return 0;  // callers test key_available first
    const uint8_t code = pc.keys[pc.key_head];
    pc.key_head = (pc.key_head + 1) % kKeyBufferSize;
    --pc.key_count;
    return code;
}

bool type_key(Pc& pc, uint8_t code) {
    if (pc.key_count == kKeyBufferSize) return false;
    // The tail is derived from head and count: head 13 with 4 keys waiting writes to index 2.
    pc.keys[(pc.key_head + pc.key_count) % kKeyBufferSize] = code;
    ++pc.key_count;
    return true;
}

bool speaker_line(const Pc& pc) {
    return (pc.port61 & 0x03) == 0x03;
}

namespace {

void write_port61(Pc& pc, uint8_t value) {
    const bool before = speaker_line(pc);
    pc.port61 = value;
    const bool after = speaker_line(pc);
    // Only real changes of the line are logged, so switching on twice gives one edge.
    if (before != after && pc.record_speaker) pc.speaker_edges.push_back({pc.now_ns, after});
}

}  // namespace

void speaker_on(Pc& pc) {
    write_port61(pc, static_cast<uint8_t>(pc.port61 | 0x03));
}

void speaker_off(Pc& pc) {
    write_port61(pc, static_cast<uint8_t>(pc.port61 & ~0x03));
}

void busy_wait(Pc& pc, uint16_t iterations) {
    // Passing false captures every frame passed; the longest wait, 65,535 iterations or about 65.5
    // ms, crosses four or five retraces.
    advance_time(pc, pc.now_ns + uint64_t{iterations} * kBusyWaitIterationNs, false);
}

void print_console_text(Pc& pc, const char* text) {
    const char* end = std::strchr(text, '$');
    pc.console.append(text, end ? static_cast<std::size_t>(end - text) : std::strlen(text));
}

void exit_program(Pc& pc, int status) {
    pc.exited = true;
    pc.exit_status = status;
}

}  // namespace korva
