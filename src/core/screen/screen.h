// Colours and backdrop: the palette table, the two gradient bands, the
// background snapshot, the text band clear and the palette animations.
#pragma once

#include <array>
#include <cstdint>

#include "core/pc/pc.h"
#include "core/screen/buffers.h"

namespace korva {

inline constexpr int kPaletteEntries = 160;
inline constexpr uint8_t kTextColour = 64;
inline constexpr int kGradientFirst = 96;  // gradient colours 96..159
inline constexpr int kGradientCount = 64;

// Red, green, blue (0..63) for palette entries 0..159.
using PaletteTable = std::array<uint8_t, kPaletteEntries * 3>;
PaletteTable initial_palette();

struct Screen {
    PaletteTable palette = initial_palette();
    uint16_t pulse_direction = 0;  // 0 while the pulse brightens, non-zero while it dims

    // The green of entry 64, the text colour.
    uint8_t& text_green() { return palette[kTextColour * 3 + 1]; }
    uint8_t text_green() const { return palette[kTextColour * 3 + 1]; }
};

void load_palette(const Screen& screen, Pc& pc);
void paint_backdrop(const Buffers& buffers);
void snapshot_background(const Buffers& buffers);
void clear_text_band(const Buffers& buffers, ScreenOffset offset);
void set_text_colour(const Screen& screen, Pc& pc);
void pulse_text_colour(Screen& screen);
// One step of the red fade-in; lowest is 2..63.
void fade_gradient_step(Screen& screen, Pc& pc, uint16_t lowest);
void brighten_text_step(Screen& screen, Pc& pc);

}  // namespace korva
