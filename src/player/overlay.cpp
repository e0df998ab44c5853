#include "player/overlay.h"

#include <iterator>

#include "core/text/font.h"
#include "player/key_table.h"

namespace korva {

namespace {

struct Colour {
    uint8_t r, g, b;
};
// Amber, in a shade the show's 6-bit colours never make (191 and 38 are no
// expanded 6-bit value), so a screenshot can tell the panel from the show.
constexpr Colour kHeading = {255, 191, 38};
constexpr Colour kKey = {255, 255, 255};
constexpr Colour kEffect = {120, 255, 120};  // the green of the typed text

struct Canvas {
    uint8_t* pixels;
    int pitch;
    int width;
    int height;
    const PixelLayout& layout;

    // The output pixels of frame column x: [x0(x), x0(x + 1)).
    int x0(int x) const { return x * width / kPictureWidth; }
    int y0(int y) const { return y * height / kPictureHeight; }
    uint32_t* row(int y) const {
        return reinterpret_cast<uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y) * pitch);
    }
    uint32_t pack(Colour c) const {
        return layout.alpha_mask | uint32_t{c.r} << layout.red_shift |
               uint32_t{c.g} << layout.green_shift | uint32_t{c.b} << layout.blue_shift;
    }
    // Fills frame pixel (x, y) with a colour.
    void plot(int x, int y, uint32_t value) const {
        for (int py = y0(y); py < y0(y + 1); ++py) {
            uint32_t* r = row(py);
            for (int px = x0(x); px < x0(x + 1); ++px) r[px] = value;
        }
    }
};

void draw_text(const Canvas& c, int x, int y, std::string_view text, Colour colour) {
    const uint32_t value = c.pack(colour);
    for (const char ch : text) {
        const FontGlyph& g = glyph_for_char(static_cast<uint8_t>(ch));
        for (int r = 0; r < kGlyphHeight; ++r) {
            for (int k = 0; k < kGlyphWidth; ++k) {
                if (((g[r] >> (7 - k)) & 1) != 0) c.plot(x + k, y + r, value);
            }
        }
        x += kGlyphWidth;
    }
}

}  // namespace

std::vector<HelpLine> help_lines() {
    std::vector<HelpLine> lines;
    for (const KeyOwner owner : {KeyOwner::kShow, KeyOwner::kPlayer}) {
        lines.push_back({owner == KeyOwner::kShow ? "THE SHOW" : "THE PLAYER", ""});
        for (const KeyHelp& key : key_table()) {
            if (key.owner != owner) continue;
            for (const PanelLine& l : key.panel) {
                if (!l.keys.empty()) lines.push_back({l.keys, l.effect});
            }
        }
    }
    return lines;
}

PanelBounds help_panel_bounds() {
    const int lines = static_cast<int>(help_lines().size());
    return {help_text_x(0) - 6, help_text_y(0) - 6, kPictureWidth - (help_text_x(0) - 6),
            help_text_y(lines) + 3};
}

void draw_help_panel(uint8_t* pixels, int pitch, int width, int height, const PixelLayout& layout) {
    const Canvas c{pixels, pitch, width, height, layout};
    const PanelBounds panel = help_panel_bounds();
    // A quarter of the picture's light shows through.
    for (int py = c.y0(panel.top); py < c.y0(panel.bottom); ++py) {
        uint32_t* r = c.row(py);
        for (int px = c.x0(panel.left); px < c.x0(panel.right); ++px) {
            r[px] = ((r[px] >> 2) & 0x3F3F3F3F & ~layout.alpha_mask) | layout.alpha_mask;
        }
    }
    int line = 0;
    for (const HelpLine& h : help_lines()) {
        const int y = help_text_y(line++);
        if (h.effect.empty()) {
            draw_text(c, help_text_x(0), y, h.keys, kHeading);
        } else {
            draw_text(c, help_text_x(0), y, h.keys, kKey);
            draw_text(c, help_text_x(kHelpKeyColumn), y, h.effect, kEffect);
        }
    }
}

}  // namespace korva
