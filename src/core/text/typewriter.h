// The typewriter: types one zero-terminated line, one character every 7
// frames, centred on a row, with a blinking underline cursor and a rising
// speaker chirp after every character that is not a blank.
#pragma once

#include <cstdint>

#include "core/pc/pc.h"
#include "core/screen/buffers.h"

namespace korva {

// What the typewriter reads before the first line is started: an empty line.
inline constexpr uint8_t kNoText[1] = {0};

struct Typewriter {
    ScreenOffset typewriter_cursor = 0;        // top-left pixel of the next character's cell
    const uint8_t* typewriter_text = kNoText;  // next character of the line; never past its zero
    uint16_t blink_counter = 0;                // wraps modulo 65,536
};

// The underline: six pixels on the row below the cell, columns 1 to 6.
inline constexpr int kUnderlineOffset = 5 * kScreenWidth + 1;
inline constexpr int kUnderlineLength = 6;

// Sets up a new line centred on the row whose column 0 is `row_base`.
// Only the low 8 bits of the length count for the centring. Draws nothing.
// A null text is taken as an empty line.
void typewriter_start(Typewriter& t, const uint8_t* text, ScreenOffset row_base);

// One frame of typing: blinks the cursor and, on every 7th call, types the
// next character (chirping unless it is a blank). Returns true on the call
// that reaches the end of the line; the text position stays on its zero.
bool typewriter_step(Typewriter& t, const Buffers& b, Pc& pc);

// One frame of cursor blinking: the underline is drawn into the FrameBuffer
// while bit 2 of the counter is clear and restored from the background
// otherwise.
void cursor_blink(Typewriter& t, const Buffers& b);

// The chirp: 100 on/off periods whose halves shrink from 100 busy-wait
// iterations to 1 (10,100 iterations in all). Returns when it is over.
void speaker_click(Pc& pc);

}  // namespace korva
