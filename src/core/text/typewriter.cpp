/*
 * Types a line one character at a time behind a blinking underline. typewriter_start must set the
 * line and cursor first; typewriter_step then runs once per frame, with blink_counter pacing both
 * the blink and the typing.
 */
#include "core/text/typewriter.h"

#include "core/screen/screen.h"
#include "core/text/font.h"

namespace korva {

void typewriter_start(Typewriter& t, const uint8_t* text, ScreenOffset row_base) {
    if (text == nullptr) text = kNoText;
    uint16_t n = 0;
    for (const uint8_t* p = text; *p != 0; ++p) n = static_cast<uint16_t>(n + 1);
    // An 8-bit by 8-bit product, halved: a line of 256 is centred as if empty.
    const int half_width = ((n & 0xFF) * 7) / 2;
    // Ten characters give a half width of 35, so the line starts at column 125.
    t.typewriter_cursor = offset_add(row_base, kScreenWidth / 2 - half_width);
    t.typewriter_text = text;
    t.blink_counter = 0;
}

bool typewriter_step(Typewriter& t, const Buffers& b, Pc& pc) {
    cursor_blink(t, b);
    // cursor_blink has just restored the underline at count 7, since bit 2 is set, so the cursor
    // moves on without leaving a trace.
    if (t.blink_counter != 7) return false;
    t.blink_counter = 0;
    const uint8_t c = *t.typewriter_text;
    // The counter is already back at 0, so further calls report the end again on every seventh.
    if (c == 0) return true;
    ++t.typewriter_text;
    t.typewriter_cursor = draw_glyph(b, glyph_for_char(c), t.typewriter_cursor);
    // The test is on the byte: unmapped bytes show blank but still chirp.
    if (c != 0x20) speaker_click(pc);
    return false;
}

void cursor_blink(Typewriter& t, const Buffers& b) {
    const ScreenOffset p = offset_add(t.typewriter_cursor, kUnderlineOffset);
    t.blink_counter = static_cast<uint16_t>(t.blink_counter + 1);
    const bool drawn = (t.blink_counter & 0x4) == 0;
    for (int i = 0; i < kUnderlineLength; ++i) {
        const ScreenOffset q = offset_add(p, i);
        if (drawn) {
            b.frame[q] = kTextColour;
        } else {
            b.restore(q);
        }
    }
}

void speaker_click(Pc& pc) {
    for (uint16_t k = 100; k >= 1; --k) {
        speaker_on(pc);
        busy_wait(pc, k);
        speaker_off(pc);
        busy_wait(pc, k);
    }
}

}  // namespace korva
