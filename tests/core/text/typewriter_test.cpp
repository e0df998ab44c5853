/*
 * Drives the typewriter one call at a time against two patterned planes and a simulated PC, and
 * checks what each call leaves behind. typewriter_start sets the cursor and text pointer, then
 * each typewriter_step blinks the underline in the frame and on every seventh call handles one
 * byte of the text. Glyph ink is looked for in the background, the underline in the frame, and
 * sound in the PC's recorded edges and clock. The text is held by pointer, so each test keeps its
 * bytes alive while stepping.
 */
#include "core/text/typewriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <vector>

#include "core/text/font.h"
#include "planes.h"

namespace korva {
namespace {

std::vector<uint8_t> line_of(std::size_t length, uint8_t fill = 'A') {
    std::vector<uint8_t> text(length, fill);
    text.push_back(0);
    return text;
}

// Counting the whole plane works only because fill_patterns never writes 64, so each 64 found was
// drawn.
int ink_count(const std::vector<uint8_t>& plane) {
    return static_cast<int>(std::count(plane.begin(), plane.end(), uint8_t{64}));
}

// Bit 0 is masked off because draw_glyph never shows it.
int ink_bits(const FontGlyph& g) {
    int n = 0;
    for (uint8_t row : g) n += std::popcount(static_cast<uint8_t>(row & 0xFE));
    return n;
}

// 1601 is 5 * 320 + 1: the row just below the five glyph rows, columns 1 to 6 of the cell.
bool underline_drawn(const test::Planes& p, ScreenOffset cursor) {
    for (int i = 0; i < 6; ++i) {
        if (p.frame[offset_add(cursor, 1601 + i)] != 64) return false;
    }
    return true;
}

// Restored means copied from the background. The patterns keep the planes apart (frame 1 to 61,
// background 100 to 196), so equality can't come about by chance.
bool underline_restored(const test::Planes& p, ScreenOffset cursor) {
    for (int i = 0; i < 6; ++i) {
        const ScreenOffset q = offset_add(cursor, 1601 + i);
        if (p.frame[q] != p.background[q]) return false;
    }
    return true;
}

TEST(TypewriterStart, CentresOnTheLowEightBitsOfTheLength) {
    struct Case {
        std::size_t length;
        ScreenOffset row_base;
        ScreenOffset cursor;
    };
    // The cursor is row_base + 160 - (length % 256) * 7 / 2, with the division rounding down.
    // Length 257 counts as 1, and 7 / 2 = 3 gives column 157.
    const Case cases[] = {
        {0, 130 * 320, 130 * 320 + 160},
        {14, 130 * 320, 130 * 320 + 111},  // the welcome line
        {23, 140 * 320, 140 * 320 + 80},   // half-width 161 div 2
        {42, 60 * 320, 60 * 320 + 13},     // the title line
        {256, 60 * 320, 60 * 320 + 160},   // as if empty
        {257, 60 * 320, 60 * 320 + 157},   // as if one character
        {100, 0, 65346},                   // 160 - 350 wraps
    };
    for (const Case& c : cases) {
        const auto text = line_of(c.length);
        Typewriter t;
        // A nonzero start value shows that typewriter_start resets the counter.
        t.blink_counter = 5;
        typewriter_start(t, text.data(), c.row_base);
        EXPECT_EQ(t.typewriter_cursor, c.cursor) << "length " << c.length;
        EXPECT_EQ(t.typewriter_text, text.data());
        EXPECT_EQ(t.blink_counter, 0);
    }
}

TEST(TypewriterStep, SevenCallCycleCharactersAndEnd) {
    test::Planes p;
    p.fill_patterns();
    Pc pc = make_pc();
    pc.record_speaker = true;
    const auto text = line_of(2);  // "AA"
    Typewriter t;
    typewriter_start(t, text.data(), 130 * 320);
    const ScreenOffset start = t.typewriter_cursor;
    const int glyph_ink = ink_bits(glyph_for_char('A'));

    for (int call = 1; call <= 35; ++call) {
        SCOPED_TRACE(call);
        // The underline is checked at the cell held before this call, since every seventh call
        // restores it there and then moves on. On call 7 this is still cell 0, while typed below
        // is already 1.
        const int typed_before = std::min((call - 1) / 7, 2);
        const ScreenOffset cell = offset_add(start, 7 * typed_before);
        const bool end = typewriter_step(t, p.buffers, pc);
        // The end of a line of 2 on call 21, then again every 7 calls.
        EXPECT_EQ(end, call >= 21 && call % 7 == 0);
        const int phase = (call - 1) % 7 + 1;
        if (phase <= 3) {
            EXPECT_TRUE(underline_drawn(p, cell));
        } else {
            EXPECT_TRUE(underline_restored(p, cell));
        }
        const int typed = std::min(call / 7, 2);
        EXPECT_EQ(t.typewriter_cursor, offset_add(start, 7 * typed));
        EXPECT_EQ(t.typewriter_text, text.data() + typed);
        // Glyphs reach the background, the underline never does.
        EXPECT_EQ(ink_count(p.background), typed * glyph_ink);
        EXPECT_EQ(pc.speaker_edges.size(), 200u * typed);
    }
}

TEST(TypewriterStep, EmptyLineAndIdleTypewriterOnlyBlink) {
    // The second pass never calls typewriter_start, so a default Typewriter must act like one at
    // the end of its line.
    for (bool started : {true, false}) {
        SCOPED_TRACE(started);
        test::Planes p;
        p.fill_patterns();
        Pc pc = make_pc();
        pc.record_speaker = true;
        const uint8_t empty[1] = {0};
        Typewriter t;
        if (started) typewriter_start(t, empty, 130 * 320);
        for (int call = 1; call <= 7; ++call) {
            EXPECT_EQ(typewriter_step(t, p.buffers, pc), call == 7);
        }
        EXPECT_EQ(ink_count(p.background), 0);
        EXPECT_TRUE(pc.speaker_edges.empty());
        EXPECT_EQ(pc.now_ns, 0u);
    }
}

TEST(TypewriterStep, ChirpsAfterEveryByteButTheBlank) {
    test::Planes p;
    p.fill_patterns();
    Pc pc = make_pc();
    pc.record_speaker = true;
    // Blank, letter, control byte, lower case, full stop, apostrophe, blank.
    const uint8_t text[] = {' ', 'A', 0x01, 'a', '.', '\'', ' ', 0};
    Typewriter t;
    typewriter_start(t, text, 100 * 320);
    const ScreenOffset start = t.typewriter_cursor;
    std::size_t chirps = 0;
    for (int call = 1; call <= 7 * 8; ++call) {
        const uint64_t before = pc.now_ns;
        typewriter_step(t, p.buffers, pc);
        // The byte decides, not its glyph: 0x01 and 'a' draw the blank yet chirp. The bound of 7
        // keeps out call 56, which reads the terminator.
        const bool chirped = call % 7 == 0 && call / 7 <= 7 && text[call / 7 - 1] != ' ';
        // One chirp lasts 2 * (100 + 99 + ... + 1) = 10,100 microseconds.
        EXPECT_EQ(pc.now_ns - before, chirped ? 10'100'000u : 0u) << "call " << call;
        if (chirped) ++chirps;
        EXPECT_EQ(pc.speaker_edges.size(), 200 * chirps) << "call " << call;
    }
    EXPECT_EQ(chirps, 5u);
    EXPECT_EQ(t.typewriter_cursor, offset_add(start, 7 * 7));  // blanks advance too
}

TEST(SpeakerClick, HundredPeriodsShrinkingFromHundredMicroseconds) {
    Pc pc = make_pc();
    pc.record_speaker = true;
    // Moves the clock first, so edge times must follow the current time and not count from zero.
    busy_wait(pc, 1234);
    pc.port61 = 0x4C;  // other bits of the port are kept
    const uint64_t t0 = pc.now_ns;
    speaker_click(pc);

    ASSERT_EQ(pc.speaker_edges.size(), 200u);
    EXPECT_EQ(pc.speaker_edges[0].time_ns, t0);
    EXPECT_EQ(pc.speaker_edges[1].time_ns, t0 + 100'000);
    EXPECT_EQ(pc.speaker_edges[2].time_ns, t0 + 200'000);
    EXPECT_EQ(pc.speaker_edges[3].time_ns, t0 + 299'000);
    EXPECT_EQ(pc.speaker_edges[198].time_ns, t0 + 10'098'000);
    EXPECT_EQ(pc.speaker_edges[199].time_ns, t0 + 10'099'000);
    uint64_t at = t0;
    for (int j = 0; j < 100; ++j) {
        // Each half period is 1 microsecond shorter than the last, from 100 down to 1, with the
        // line on for the first half and off for the second.
        const uint64_t half = uint64_t(100 - j) * 1000;
        EXPECT_TRUE(pc.speaker_edges[2 * j].on);
        EXPECT_EQ(pc.speaker_edges[2 * j].time_ns, at);
        EXPECT_FALSE(pc.speaker_edges[2 * j + 1].on);
        EXPECT_EQ(pc.speaker_edges[2 * j + 1].time_ns, at + half);
        at += 2 * half;
    }
    EXPECT_EQ(pc.now_ns, t0 + 10'100'000);
    EXPECT_FALSE(speaker_line(pc));
    EXPECT_EQ(pc.port61, 0x4C);
}

TEST(CursorBlink, AloneAfterTheEndBlinksFourAndFour) {
    test::Planes p;
    p.fill_patterns();
    Pc pc = make_pc();
    const auto text = line_of(1);
    Typewriter t;
    typewriter_start(t, text.data(), 130 * 320);
    // Call 7 types the letter and call 14 meets the terminator, leaving the counter at 0 for the
    // blink calls below.
    for (int call = 1; call <= 14; ++call) typewriter_step(t, p.buffers, pc);
    ASSERT_EQ(t.blink_counter, 0);
    const ScreenOffset cell = t.typewriter_cursor;
    const auto background_before = p.background;
    for (int call = 1; call <= 215; ++call) {
        cursor_blink(t, p.buffers);
        // The count starts at 0 and goes up before the choice, so the first drawn run has three
        // calls (1 to 3), and later ones four (8 to 11).
        const bool drawn = call % 8 < 4;
        EXPECT_EQ(underline_drawn(p, cell), drawn) << "call " << call;
        if (!drawn) {
            EXPECT_TRUE(underline_restored(p, cell)) << "call " << call;
        }
        // The show's two runs (76 and 215 calls) end with the underline removed.
        if (call == 76 || call == 215) {
            EXPECT_FALSE(drawn);
        }
    }
    EXPECT_EQ(p.background, background_before);
    // Unlike typewriter_step, cursor_blink alone never sets the counter back at seven.
    EXPECT_EQ(t.blink_counter, 215);
}

}  // namespace
}  // namespace korva
