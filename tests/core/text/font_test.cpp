#include "core/text/font.h"

#include <gtest/gtest.h>

#include <string_view>

#include "planes.h"

namespace korva {
namespace {

// The characters of the font in table order.
constexpr std::string_view kFontOrder = " .?,'0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

TEST(GlyphForChar, EveryByteMapsToItsGlyphOrTheBlank) {
    ASSERT_EQ(kFontOrder.size(), font_glyphs.size());
    for (int c = 0; c < 256; ++c) {
        const std::size_t pos = kFontOrder.find(static_cast<char>(c));
        const std::size_t expected = pos == std::string_view::npos ? 0 : pos;
        EXPECT_EQ(&glyph_for_char(static_cast<uint8_t>(c)), &font_glyphs[expected]) << "byte " << c;
    }
    // No case folding.
    EXPECT_NE(&glyph_for_char('a'), &glyph_for_char('A'));
}

TEST(FontGlyphs, InkOnlyInColumnsTwoToSixAndOnlyTheBlankIsEmpty) {
    for (std::size_t i = 0; i < font_glyphs.size(); ++i) {
        uint8_t any = 0;
        for (uint8_t row : font_glyphs[i]) {
            EXPECT_EQ(row & 0xC1, 0) << "glyph " << i;
            any |= row;
        }
        EXPECT_EQ(any == 0, i == 0) << "glyph " << i;
    }
}

// Every byte of both planes: ink where the glyph has a set bit in 7..1,
// the old value everywhere else.
void expect_only_ink(const std::vector<uint8_t>& frame_before,
                     const std::vector<uint8_t>& background_before, const test::Planes& after,
                     const FontGlyph& g, ScreenOffset at) {
    std::vector<bool> ink(65536, false);
    for (int r = 0; r < 5; ++r) {
        for (int k = 0; k < 7; ++k) {
            if (g[r] & (0x80 >> k)) ink[offset_add(at, r * 320 + k)] = true;
        }
    }
    for (int i = 0; i < 65536; ++i) {
        ASSERT_EQ(after.frame[i], ink[i] ? 64 : frame_before[i]) << "frame offset " << i;
        ASSERT_EQ(after.background[i], ink[i] ? 64 : background_before[i])
            << "background offset " << i;
    }
}

TEST(DrawGlyph, WritesInkIntoBothPlanesAndNothingElse) {
    // Bit 0 is set in every row and must never show.
    const FontGlyph g = {0xFF, 0x81, 0x55, 0x01, 0xAB};
    struct Case {
        ScreenOffset at;
        ScreenOffset next;
    };
    const Case cases[] = {
        {130 * 320 + 111, 130 * 320 + 118},
        {198 * 320 + 10, 198 * 320 + 17},  // runs into the invisible tail
        {65533, 4},                        // wraps modulo 65,536
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        test::Planes p;
        p.fill_patterns();
        const auto frame_before = p.frame;
        const auto background_before = p.background;
        EXPECT_EQ(draw_glyph(p.buffers, g, c.at), c.next);
        expect_only_ink(frame_before, background_before, p, g, c.at);
        // Drawing again changes nothing.
        draw_glyph(p.buffers, g, c.at);
        expect_only_ink(frame_before, background_before, p, g, c.at);
    }
}

TEST(DrawGlyph, AddsInkOverInkAndTheBlankDrawsNothing) {
    test::Planes p;
    p.fill_patterns();
    const auto frame_before = p.frame;
    const auto background_before = p.background;
    const ScreenOffset at = 60 * 320 + 13;
    // "C" over "O": the union of both, nothing cleared.
    draw_glyph(p.buffers, glyph_for_char('O'), at);
    draw_glyph(p.buffers, glyph_for_char('C'), at);
    FontGlyph both{};
    for (int r = 0; r < 5; ++r) {
        both[r] = static_cast<uint8_t>(glyph_for_char('O')[r] | glyph_for_char('C')[r]);
    }
    expect_only_ink(frame_before, background_before, p, both, at);

    // An unmapped byte's blank leaves both planes as they are, and still advances.
    const auto frame_now = p.frame;
    const auto background_now = p.background;
    EXPECT_EQ(draw_glyph(p.buffers, glyph_for_char('a'), at), at + 7);
    EXPECT_EQ(p.frame, frame_now);
    EXPECT_EQ(p.background, background_now);
}

}  // namespace
}  // namespace korva
