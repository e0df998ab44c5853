/*
 * Turns a character byte into a glyph and stamps that glyph into both planes. draw_glyph returns
 * the offset of the next cell, so a caller can chain characters by feeding each result into the
 * next call.
 */
#include "core/text/font.h"

#include "core/screen/screen.h"

namespace korva {

const FontGlyph& glyph_for_char(uint8_t c) {
    const FontGlyph& blank = font_glyphs[kPunctuationGroup];
    // The order of the tests matters: the question mark lies inside the
    // range between the digits and the letters that is otherwise blank.
    switch (c) {
        case 0x20:
            return blank;
        case 0x2E:
            return font_glyphs[kPunctuationGroup + 1];
        case 0x3F:
            return font_glyphs[kPunctuationGroup + 2];
        case 0x2C:
            return font_glyphs[kPunctuationGroup + 3];
        case 0x27:
            return font_glyphs[kPunctuationGroup + 4];
        default:
            break;
    }
    if (c < 0x30) return blank;
    // The digit's distance from 0x30 indexes its group: 0x37 picks kDigitGroup + 7.
    if (c <= 0x39) return font_glyphs[kDigitGroup + (c - 0x30)];
    if (c < 0x41) return blank;
    if (c <= 0x5A) return font_glyphs[kLetterGroup + (c - 0x41)];
    return blank;
}

ScreenOffset draw_glyph(const Buffers& b, const FontGlyph& g, ScreenOffset at) {
    for (int r = 0; r < kGlyphHeight; ++r) {
        const uint8_t row = g[r];
        for (int k = 0; k < kGlyphWidth; ++k) {
            // Bit 7 is the leftmost pixel; clear bits leave both planes untouched.
            if (((row >> (7 - k)) & 1) == 0) continue;
            const ScreenOffset p = offset_add(at, r * kScreenWidth + k);
            b.frame[p] = kTextColour;
            // The background copy makes a later restore of this pixel bring the text back instead
            // of erasing it.
            b.background[p] = kTextColour;
        }
    }
    return offset_add(at, kGlyphWidth);
}

}  // namespace korva
