/*
 * Prepares the palette and backdrop, then animates colours by changing palette entries instead of
 * pixels. Changes go into screen.palette first and show once set_palette_range copies them to the
 * DAC; pulse_text_colour leaves that copy to a later set_text_colour. snapshot_background belongs
 * after the painting it should preserve, since restores read from its plane.
 */
#include "core/screen/screen.h"

#include <cstring>

namespace korva {

PaletteTable initial_palette() {
    PaletteTable p{};
    for (int i = 0; i < 64; ++i) p[i * 3] = p[i * 3 + 1] = p[i * 3 + 2] = static_cast<uint8_t>(i);
    auto set = [&p](int i, uint8_t r, uint8_t g, uint8_t b) {
        p[i * 3] = r;
        p[i * 3 + 1] = g;
        p[i * 3 + 2] = b;
    };
    set(64, 0, 40, 0);  // text
    set(65, 0, 0, 16);  // ball blues
    set(66, 0, 0, 20);
    set(67, 0, 0, 28);
    set(68, 0, 0, 36);
    set(69, 0, 0, 44);
    set(70, 0, 0, 52);
    set(71, 0, 0, 63);
    set(72, 8, 24, 63);   // the ball's lightest blue
    set(80, 21, 9, 4);    // readout, unlit segment
    set(81, 50, 38, 10);  // readout, lit segment
    return p;             // 96..159, the gradient, start black
}

void load_palette(const Screen& screen, Pc& pc) {
    set_palette_range(pc, 0, kPaletteEntries, screen.palette.data());
}

void paint_backdrop(const Buffers& buffers) {
    // The two bands mirror each other: row 0 gets 159 falling to 96 at row 63, and row 136 gets 96
    // rising to 159 at row 199. Rows between are left untouched.
    for (int r = 0; r < 64; ++r) {
        std::memset(buffers.frame + r * kScreenWidth, 159 - r, kScreenWidth);
    }
    for (int r = 136; r < kScreenHeight; ++r) {
        std::memset(buffers.frame + r * kScreenWidth, 96 + (r - 136), kScreenWidth);
    }
}

void snapshot_background(const Buffers& buffers) {
    std::memcpy(buffers.background, buffers.frame, 65536);
}

void clear_text_band(const Buffers& buffers, ScreenOffset offset) {
    // Both planes are cleared, or a later restore would bring the old text back.
    for (int i = 0; i < 1600; ++i) buffers.frame[offset_add(offset, i)] = 0;
    for (int i = 0; i < 1600; ++i) buffers.background[offset_add(offset, i)] = 0;
}

void set_text_colour(const Screen& screen, Pc& pc) {
    set_palette_range(pc, kTextColour, 1, &screen.palette[kTextColour * 3]);
}

void pulse_text_colour(Screen& screen) {
    if (screen.pulse_direction != 0) {
        --screen.text_green();
        return;
    }
    ++screen.text_green();
    // The direction turns here only at 63; while it is nonzero, each call lowers green by one.
    if (screen.text_green() == 63) --screen.pulse_direction;
}

void fade_gradient_step(Screen& screen, Pc& pc, uint16_t lowest) {
    // Raises red only. From black, calls with lowest 63, 62, 61 leave the top three entries at 3,
    // 2, 1 from the top down.
    for (int g = lowest; g <= 63; ++g) ++screen.palette[(kGradientFirst + g) * 3];
    set_palette_range(pc, kGradientFirst, kGradientCount, &screen.palette[kGradientFirst * 3]);
}

void brighten_text_step(Screen& screen, Pc& pc) {
    ++screen.text_green();
    set_text_colour(screen, pc);
}

}  // namespace korva
