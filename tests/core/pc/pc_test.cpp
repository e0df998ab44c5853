#include "core/pc/pc.h"

#include <gtest/gtest.h>

#include <vector>

namespace korva {
namespace {

std::vector<uint64_t> captured_numbers(const Pc& pc) {
    std::vector<uint64_t> numbers;
    for (const CapturedFrame& f : pc.captured) numbers.push_back(f.number);
    return numbers;
}

TEST(Clock, WaitsReleaseOnePassPerRetrace) {
    Pc pc = make_pc();
    // Outside a retrace both waits move to the next retrace start, and the
    // frame stays in the FrameBuffer for whoever looks next.
    wait_retrace_start(pc);
    EXPECT_EQ(pc.now_ns, retrace_time(1));
    EXPECT_EQ(pc.frames_reached, 1u);
    // Work takes no time, so the next pass is still inside retrace 1, which
    // has already released a pass: it waits for retrace 2.
    wait_retrace_start(pc);
    EXPECT_EQ(pc.now_ns, retrace_time(2));
    wait_next_frame(pc);
    EXPECT_EQ(pc.now_ns, retrace_time(3));
    EXPECT_EQ(pc.frames_reached, 3u);
    EXPECT_TRUE(pc.captured.empty());
}

TEST(Clock, RetraceStartReturnsAtOnceInsideAnUnreleasedRetrace) {
    Pc pc = make_pc();
    wait_next_frame(pc);  // released by retrace 1
    // A pass that overruns into retrace 2 (a long busy-wait) is released at
    // once by wait_retrace_start, but wait_next_frame lets retrace 2 run out.
    busy_wait(pc, 14'269);  // 14,269 us: past t2 = 14,268,123 ns, inside retrace 2
    ASSERT_TRUE(retrace_active(pc));
    const uint64_t inside = pc.now_ns;
    wait_retrace_start(pc);
    EXPECT_EQ(pc.now_ns, inside);
    EXPECT_EQ(pc.released_retrace, 2u);

    Pc other = make_pc();
    wait_next_frame(other);
    busy_wait(other, 14'269);
    wait_next_frame(other);
    EXPECT_EQ(other.now_ns, retrace_time(3));
}

TEST(Clock, OverrunPastTheRetraceWaitsForTheNextOne) {
    Pc pc = make_pc();
    wait_retrace_start(pc);
    busy_wait(pc, 14'268 + 64);  // ends after retrace 2 is over
    ASSERT_FALSE(retrace_active(pc));
    wait_retrace_start(pc);
    EXPECT_EQ(pc.now_ns, retrace_time(3));
}

TEST(Clock, BusyWaitReachesEveryRetraceOnTheWay) {
    Pc pc = make_pc();
    pc.vram[5] = 9;
    pc.dac[7] = 33;
    busy_wait(pc, 50'000);  // 50 ms: retraces 1 to 3
    EXPECT_EQ(pc.now_ns, 50'000'000u);
    // Time runs on past them, so each frame is captured as it stood.
    EXPECT_EQ(captured_numbers(pc), (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_EQ(pc.captured[2].visible[5], 9);
    EXPECT_EQ(pc.captured[2].dac[7], 33);
    // A busy-wait that ends exactly at a retrace start captures it too: the
    // program goes on drawing after it.
    Pc ends_on = make_pc();
    ends_on.now_ns = retrace_time(1) - 1'000;
    busy_wait(ends_on, 1);
    EXPECT_EQ(captured_numbers(ends_on), (std::vector<uint64_t>{1}));
    EXPECT_FALSE(retrace_active(pc));
    // Time 0 is not a retrace.
    EXPECT_FALSE(retrace_active(make_pc()));
}

TEST(Memory, ShrinkThenAllocateUntilFull) {
    Pc pc = make_pc(640);
    // Before the shrink the program's block holds all memory.
    EXPECT_LT(allocate_block(pc, 1), 0);
    shrink_own_memory(pc);
    const int32_t first = allocate_block(pc, 4096);
    ASSERT_GE(first, 0);
    EXPECT_EQ(static_cast<uint32_t>(first), kOwnParagraphs);
    const int32_t second = allocate_block(pc, 544);
    EXPECT_EQ(second, first + 4096);
    // 40,960 paragraphs in all: what is left is served, one more is not.
    const uint32_t left = 40960 - kOwnParagraphs - 4096 - 544;
    EXPECT_GE(allocate_block(pc, static_cast<uint16_t>(left)), 0);
    EXPECT_LT(allocate_block(pc, 1), 0);
}

TEST(Memory, TooSmallToShrinkLeavesNothingFree) {
    Pc pc = make_pc(4);  // 256 paragraphs, less than the program holds
    shrink_own_memory(pc);
    EXPECT_LT(allocate_block(pc, 1), 0);
}

TEST(Keyboard, FifteenCharactersFirstInFirstOut) {
    Pc pc = make_pc();
    EXPECT_FALSE(key_available(pc));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(type_key(pc, static_cast<uint8_t>('a' + i)), i < 15);
    for (int i = 0; i < 15; ++i) {
        ASSERT_TRUE(key_available(pc));
        EXPECT_EQ(read_key(pc), 'a' + i);
    }
    EXPECT_FALSE(key_available(pc));
    // The ring keeps its order after wrapping.
    for (int i = 0; i < 10; ++i) type_key(pc, static_cast<uint8_t>(i));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(read_key(pc), i);
}

TEST(Speaker, LineIsOnWhileBothBitsAreSetAndChangesAreStamped) {
    Pc pc = make_pc();
    pc.record_speaker = true;
    pc.port61 = 0x30;  // other bits are kept
    speaker_on(pc);
    EXPECT_EQ(pc.port61, 0x33);
    EXPECT_TRUE(speaker_line(pc));
    busy_wait(pc, 7);
    speaker_off(pc);
    EXPECT_EQ(pc.port61, 0x30);
    speaker_off(pc);  // no change, no edge
    ASSERT_EQ(pc.speaker_edges.size(), 2u);
    EXPECT_EQ(pc.speaker_edges[0].time_ns, 0u);
    EXPECT_TRUE(pc.speaker_edges[0].on);
    EXPECT_EQ(pc.speaker_edges[1].time_ns, 7'000u);
    EXPECT_FALSE(pc.speaker_edges[1].on);
}

TEST(Display, GraphicsModeClearsMemoryAndPaletteWritesSixBits) {
    Pc pc = make_pc();
    pc.vram[65535] = 9;
    enter_graphics_mode(pc);
    EXPECT_TRUE(pc.graphics_mode);
    EXPECT_EQ(pc.vram[65535], 0);
    const uint8_t entries[6] = {1, 2, 3, 63, 62, 61};
    set_palette_range(pc, 255, 2, entries);  // wraps to entry 0
    EXPECT_EQ(pc.dac[255 * 3 + 2], 3);
    EXPECT_EQ(pc.dac[0], 63);
    enter_text_mode(pc);
    EXPECT_FALSE(pc.graphics_mode);
}

TEST(Console, PrintsUpToTheDollarAndExitKeepsTheStatus) {
    Pc pc = make_pc();
    print_console_text(pc, "ab\n\r$cd");
    EXPECT_EQ(pc.console, "ab\n\r");
    EXPECT_FALSE(pc.exited);
    exit_program(pc, 3);
    EXPECT_TRUE(pc.exited);
    EXPECT_EQ(pc.exit_status, 3);
}

}  // namespace
}  // namespace korva
