#include "core/text/scroller.h"

#include <cstring>

namespace korva {

namespace {

constexpr ScreenOffset kShiftStart = 180 * kScreenWidth;  // row 180, column 0
constexpr int kShiftBytes = 5 * kScreenWidth;
constexpr ScreenOffset kNewColumn = 180 * kScreenWidth + 319;
constexpr uint8_t kInk = 63;            // the top of the grey ramp
constexpr uint8_t kFirstBandRow = 140;  // band colour of row 180; row 180 + i has 140 + i

// The layout of the text, position by position.
constexpr bool bytes_at(std::size_t at, std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (scroll_text[at + i] != static_cast<uint8_t>(s[i])) return false;
    }
    return true;
}

constexpr bool only_ends_at(uint8_t value, std::size_t index) {
    for (std::size_t i = 0; i < scroll_text.size(); ++i) {
        if ((scroll_text[i] == value) != (i == index)) return false;
    }
    return true;
}

// A fetch from scroll_wrap on must meet a character before the end, or it
// would never stop.
constexpr bool character_after_wrap() {
    for (std::size_t i = scroll_wrap; i < kScrollTextLength; ++i) {
        if (scroll_text[i] != kScrollEnd && scroll_text[i] != kScrollMarker) return true;
    }
    return false;
}

static_assert(scroll_detail::kBuilt.length == kScrollTextLength + 1);
static_assert(only_ends_at(kScrollEnd, kScrollTextLength));
static_assert(only_ends_at(kScrollMarker, kScrollMarkerIndex));
static_assert(bytes_at(2, "PRESS ...ESC... TO QUIT"));
static_assert(bytes_at(60, "SALUT LES JEUNES..."));
static_assert(bytes_at(84, "...ANOTHER GIGA SMOOTH SCROLLING..."));
static_assert(bytes_at(131, "EXCELLENT DUDE..."));
static_assert(bytes_at(158, "SEE YA SOON..."));
static_assert(scroll_detail::kDateNotice.size() == 28 && bytes_at(182, scroll_detail::kDateNotice));
static_assert(bytes_at(219, "HAVE YOU EVER SEEN SUCH A THING ON A PC COMPUTER ???"));
static_assert(bytes_at(54, "      SALUT"));
static_assert(character_after_wrap());

}  // namespace

void scroller_shift(const Buffers& b) {
    // Byte 57601 + k to 57600 + k for k = 0..1599 in increasing order; with
    // the destination one byte below the source this is exactly a memmove.
    std::memmove(b.frame + kShiftStart, b.frame + kShiftStart + 1, kShiftBytes);
}

bool scroller_step(Scroller& s, const Buffers& b) {
    scroller_shift(b);
    bool marker = false;

    // A column count outside 0..6 can only come from outside; it is taken
    // as a complete glyph so that the bit tested below stays within 7..1.
    if (s.scroll_column >= 7) {
        for (;;) {
            // A position past the text reads as its end.
            const uint8_t byte =
                s.scroll_pos < scroll_text.size() ? scroll_text[s.scroll_pos] : kScrollEnd;
            if (byte == kScrollEnd) {
                s.scroll_pos = scroll_wrap;
                continue;
            }
            s.scroll_pos = static_cast<uint16_t>(s.scroll_pos + 1);
            if (byte == kScrollMarker) {
                marker = true;
                continue;
            }
            s.scroll_glyph = &glyph_for_char(byte);
            s.scroll_column = 0;
            break;
        }
    }
    s.scroll_column = static_cast<uint16_t>(s.scroll_column + 1);

    const int bit = 8 - s.scroll_column;  // column 1 tests bit 7, column 7 bit 1
    for (int i = 0; i < kGlyphHeight; ++i) {
        const bool ink = (((*s.scroll_glyph)[i] >> bit) & 1) != 0;
        b.frame[offset_add(kNewColumn, i * kScreenWidth)] =
            ink ? kInk : static_cast<uint8_t>(kFirstBandRow + i);
    }
    return marker;
}

}  // namespace korva
