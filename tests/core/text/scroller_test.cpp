#include "core/text/scroller.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "planes.h"

namespace korva {
namespace {

constexpr int kRow180 = 180 * 320;

// The lower band as the backdrop paints it: row r in colour 96 + r - 136.
void paint_band(test::Planes& p) {
    for (int r = 136; r < 200; ++r) {
        for (int c = 0; c < 320; ++c) p.frame[r * 320 + c] = static_cast<uint8_t>(96 + r - 136);
    }
}

using Column = std::array<uint8_t, 5>;

Column new_column(const test::Planes& p) {
    Column col{};
    for (int i = 0; i < 5; ++i) col[i] = p.frame[kRow180 + 319 + 320 * i];
    return col;
}

// The column a glyph shows in cell column k (0..6).
Column glyph_column(const FontGlyph& g, int k) {
    Column col{};
    for (int i = 0; i < 5; ++i) col[i] = (g[i] & (0x80 >> k)) ? 63 : static_cast<uint8_t>(140 + i);
    return col;
}

TEST(ScrollText, LayoutAndWrapPoint) {
    EXPECT_EQ(scroll_text.size(), 297u);
    EXPECT_EQ(scroll_text[37], 0xFF);
    EXPECT_EQ(scroll_text[296], 0);
    const std::string date(scroll_text.begin() + 182, scroll_text.begin() + 210);
    EXPECT_EQ(date, "WRITTEN IN DECEMBER OF 2026.");
    // Six blanks before "SALUT LES JEUNES..." on every pass after the first.
    const std::string from_wrap(scroll_text.begin() + scroll_wrap, scroll_text.begin() + 79);
    EXPECT_EQ(from_wrap, "      SALUT LES JEUNES...");
}

TEST(ScrollerShift, ForwardOverlappingMoveOneByteDown) {
    test::Planes p;
    p.fill_patterns();
    const auto before = p.frame;
    const auto background_before = p.background;
    scroller_shift(p.buffers);
    for (int i = 0; i < 65536; ++i) {
        const bool moved = i >= 57600 && i < 57600 + 1600;
        ASSERT_EQ(p.frame[i], moved ? before[i + 1] : before[i]) << "offset " << i;
    }
    // Row 181's first pixel lands in row 180's last column, row 185's in row 184's.
    EXPECT_EQ(p.frame[180 * 320 + 319], before[181 * 320]);
    EXPECT_EQ(p.frame[184 * 320 + 319], before[185 * 320]);
    EXPECT_EQ(p.background, background_before);
}

TEST(ScrollerStep, ShiftsRowsAndWritesOnlyTheNewColumn) {
    test::Planes p;
    p.fill_patterns();
    const auto frame_before = p.frame;
    const auto background_before = p.background;
    Scroller s;
    EXPECT_FALSE(scroller_step(s, p.buffers));
    for (int i = 0; i < 65536; ++i) {
        const bool in_rows = i >= 57600 && i < 59200;
        const bool last_column = in_rows && i % 320 == 319;
        if (last_column) continue;
        ASSERT_EQ(p.frame[i], in_rows ? frame_before[i + 1] : frame_before[i]) << "offset " << i;
    }
    EXPECT_EQ(new_column(p), glyph_column(font_glyphs[0], 0));  // index 0 is a blank
    EXPECT_EQ(p.background, background_before);
}

// Runs the scroller from start-up and records the state after every call.
struct ScrollRun {
    struct After {
        uint16_t pos;
        uint16_t column;
        bool marker;
        Column col;
    };
    std::vector<After> calls{After{}};  // calls[t] is after call t; calls[0] unused
    test::Planes p;
    Scroller s;

    explicit ScrollRun(int n) {
        paint_band(p);
        for (int t = 1; t <= n; ++t) {
            const bool marker = scroller_step(s, p.buffers);
            calls.push_back({s.scroll_pos, s.scroll_column, marker, new_column(p)});
        }
    }
};

constexpr int kTerminatorCall = 2066;
constexpr int kPeriod = 1694;

TEST(ScrollerStep, CallNumbersOfFetchesMarkerAndTerminator) {
    const ScrollRun run(kTerminatorCall + 2 * kPeriod);
    const auto& a = run.calls;

    // Byte i fetched on call 1 + 7i before the marker, 7j - 6 after it.
    for (int i = 0; i <= 36; ++i) {
        EXPECT_EQ(a[1 + 7 * i].pos, i + 1) << "index " << i;
        EXPECT_EQ(a[1 + 7 * i].column, 1) << "index " << i;
    }
    for (int j = 38; j <= 295; ++j) {
        EXPECT_EQ(a[7 * j - 6].pos, j + 1) << "index " << j;
        EXPECT_EQ(a[7 * j - 6].column, 1) << "index " << j;
    }

    // The marker on call 260, with index 38 fetched in the same call.
    for (int t = 1; t < static_cast<int>(a.size()); ++t) {
        EXPECT_EQ(a[t].marker, t == 260) << "call " << t;
    }
    EXPECT_EQ(a[260].pos, 39);

    // The terminator on call 2066, index 54 fetched in the same call.
    EXPECT_EQ(a[kTerminatorCall - 1].pos, 296);
    EXPECT_EQ(a[kTerminatorCall - 1].column, 7);
    EXPECT_EQ(a[kTerminatorCall].pos, scroll_wrap + 1);
    EXPECT_EQ(a[kTerminatorCall].column, 1);

    // From there on every pass takes 1,694 calls, column for column.
    for (int t = kTerminatorCall; t + kPeriod < static_cast<int>(a.size()); ++t) {
        ASSERT_EQ(a[t].pos, a[t + kPeriod].pos) << "call " << t;
        ASSERT_EQ(a[t].column, a[t + kPeriod].column) << "call " << t;
        ASSERT_EQ(a[t].col, a[t + kPeriod].col) << "call " << t;
    }
    EXPECT_EQ(a[kTerminatorCall + kPeriod - 1].pos, 296);
    EXPECT_EQ(a[kTerminatorCall + kPeriod].pos, scroll_wrap + 1);
}

TEST(ScrollerStep, FirstInkIsThePOnCallsSeventeenToTwentyOne) {
    const ScrollRun run(21);
    const auto& a = run.calls;
    const Column band = glyph_column(font_glyphs[0], 0);
    for (int t = 1; t <= 16; ++t) EXPECT_EQ(a[t].col, band) << "call " << t;
    // "P" fetched on call 15: cell columns 0..6 on calls 15..21, ink from column 2.
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(a[15 + k].col, glyph_column(glyph_for_char('P'), k)) << "call " << 15 + k;
    }
    const Column p_column_2 = {63, 63, 63, 63, 63};
    const Column p_column_3 = {63, 141, 63, 143, 144};
    EXPECT_EQ(a[17].col, p_column_2);
    EXPECT_EQ(a[18].col, p_column_3);
    // A column drawn at 319 on call 17 stands at column 315 on call 21.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(run.p.frame[kRow180 + 320 * i + 315], a[17].col[i]);
}

TEST(ScrollerStep, MarkerIsReadOnceOnly) {
    // After the wrap the text goes on at index 54, past the marker at 37.
    test::Planes p;
    paint_band(p);
    Scroller s;
    int markers = 0;
    for (int t = 1; t <= kTerminatorCall + 2 * kPeriod; ++t) {
        if (scroller_step(s, p.buffers)) ++markers;
    }
    EXPECT_EQ(markers, 1);
}

TEST(ScrollerStep, SevenColumnsPerGlyphAndBitZeroNeverShows) {
    struct Case {
        FontGlyph glyph;
        Column shown;
    };
    const Case cases[] = {
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {63, 63, 63, 63, 63}},
        {{0x01, 0x01, 0x01, 0x01, 0x01}, {140, 141, 142, 143, 144}},
    };
    for (const Case& c : cases) {
        test::Planes p;
        paint_band(p);
        Scroller s;
        s.scroll_glyph = &c.glyph;
        s.scroll_column = 0;
        s.scroll_pos = 2;  // the "P" comes next
        for (int t = 1; t <= 7; ++t) {
            scroller_step(s, p.buffers);
            EXPECT_EQ(new_column(p), c.shown) << "call " << t;
        }
        EXPECT_EQ(s.scroll_pos, 2);
        scroller_step(s, p.buffers);
        EXPECT_EQ(s.scroll_glyph, &glyph_for_char('P'));
        EXPECT_EQ(s.scroll_pos, 3);
    }
}

TEST(ScrollerStep, GuardPositionsOutsideTheTextReadAsItsEnd) {
    // Never produced by the show; a position or column written from outside
    // must not read past the text or test a bit outside the glyph.
    test::Planes p;
    Scroller s;
    s.scroll_pos = 1000;
    s.scroll_column = 40;
    scroller_step(s, p.buffers);
    EXPECT_EQ(s.scroll_pos, scroll_wrap + 1);
    EXPECT_EQ(s.scroll_column, 1);
}

}  // namespace
}  // namespace korva
