// The bottom scroller: a looping line of white text moving one pixel per
// frame to the left across rows 180 to 184 of the lower gradient band. A
// marker in the text switches the ball object on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/screen/buffers.h"
#include "core/text/font.h"

namespace korva {

inline constexpr uint8_t kScrollEnd = 0x00;     // go back to scroll_wrap
inline constexpr uint8_t kScrollMarker = 0xFF;  // switches the ball object on
inline constexpr std::size_t kScrollTextLength = 296;
inline constexpr uint16_t kScrollMarkerIndex = 37;
// Where fetching goes on after the end: six blanks before "SALUT LES JEUNES...".
inline constexpr uint16_t scroll_wrap = 54;

using ScrollText = std::array<uint8_t, kScrollTextLength + 1>;

namespace scroll_detail {

struct Builder {
    ScrollText text{};
    std::size_t length = 0;  // bytes appended, the terminator included

    constexpr void put(uint8_t byte) {
        if (length < text.size()) text[length] = byte;
        ++length;
    }
    constexpr void blanks(int n) {
        for (int i = 0; i < n; ++i) put(' ');
    }
    constexpr void words(std::string_view s) {
        for (char ch : s) put(static_cast<uint8_t>(ch));
    }
};

inline constexpr std::string_view kDateNotice = "WRITTEN IN DECEMBER OF 2026.";

constexpr Builder build_scroll_text() {
    Builder b;
    b.blanks(2);                                                      // 0..1
    b.words("PRESS ...ESC... TO QUIT");                               // 2..24
    b.blanks(12);                                                     // 25..36
    b.put(kScrollMarker);                                             // 37
    b.blanks(22);                                                     // 38..59
    b.words("SALUT LES JEUNES...");                                   // 60..78
    b.blanks(5);                                                      // 79..83
    b.words("...ANOTHER GIGA SMOOTH SCROLLING...");                   // 84..118
    b.blanks(12);                                                     // 119..130
    b.words("EXCELLENT DUDE...");                                     // 131..147
    b.blanks(10);                                                     // 148..157
    b.words("SEE YA SOON...");                                        // 158..171
    b.blanks(10);                                                     // 172..181
    b.words(kDateNotice);                                             // 182..209
    b.blanks(9);                                                      // 210..218
    b.words("HAVE YOU EVER SEEN SUCH A THING ON A PC COMPUTER ???");  // 219..270
    b.blanks(25);                                                     // 271..295
    b.put(kScrollEnd);                                                // 296
    return b;
}

inline constexpr Builder kBuilt = build_scroll_text();

}  // namespace scroll_detail

inline constexpr ScrollText scroll_text = scroll_detail::kBuilt.text;

struct Scroller {
    uint16_t scroll_pos = 0;     // next byte of scroll_text to fetch
    uint16_t scroll_column = 7;  // columns of the current glyph fed in, 1..7; 7: fetch next
    const FontGlyph* scroll_glyph = &font_glyphs[kPunctuationGroup];
};

// The shift alone: every pixel of rows 180 to 184 moves one column left,
// as a forward overlapping byte move, so the last column of each row takes
// column 0 of the row below (row 184 takes row 185's first pixel).
void scroller_shift(const Buffers& b);

// One frame: shifts, fetches the next byte when a glyph is complete (the
// terminator wraps; the marker is skipped and reported) and feeds in the
// next glyph column at column 319: white ink on the band's own row colours.
// Writes only rows 180 to 184 of the FrameBuffer. Returns true when the
// marker was read in this call: the show then switches the ball object on.
bool scroller_step(Scroller& s, const Buffers& b);

}  // namespace korva
