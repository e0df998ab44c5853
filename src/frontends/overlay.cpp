/*
 * Draws the key help over a finished picture of 32-bit pixels, at whatever size that picture has.
 * Positions are worked out in frame pixels; Canvas turns them into blocks of output pixels, and
 * draw_text plots the set bits of each glyph through it. The panel's height and its lines both
 * come from kHelp, so a line added there makes the panel taller.
 */
#include "frontends/overlay.h"

#include <iterator>

#include "text/font.h"

namespace korva {

namespace {

// Rows appear in this order. An empty effect makes a row a heading, and a row with both texts
// empty draws nothing but still takes up a line.
constexpr HelpLine kHelp[] = {
    {"THE SHOW", ""},
    {"ESC", "END THE SHOW"},
    {"7  8  9", "SPIN 1 SLOWER, STOP, FASTER"},
    {"4  5  6", "SPIN 2 SLOWER, STOP, FASTER"},
    {"1  2  3", "SPIN 3 SLOWER, STOP, FASTER"},
    {"STAR, SLASH", "23 OR 17 BALLS"},
    {"PLUS, MINUS", "ZOOM IN AND OUT"},
    {"", ""},
    {"THE PLAYER", ""},
    {"F1", "HELP, F1 OR ESC CLOSES IT"},
    {"PAUSE, F5", "PAUSE AND RESUME"},
    {"F6", "ONE FRAME FORWARD"},
    {"SHIFT F6", "ONE FRAME BACK"},
    {"F7", "TEN SECONDS BACK"},
    {"F8", "TEN SECONDS FORWARD"},
    {"F9", "NEW TAKE FROM FRAME 1"},
    {"F11", "FULL SCREEN, ALSO ALT ENTER"},
};

struct Colour {
    uint8_t r, g, b;
};
// Amber, in a shade the show's 6-bit colours never make (191 and 38 are no
// expanded 6-bit value), so a screenshot can tell the panel from the show.
constexpr Colour kHeading = {255, 191, 38};
constexpr Colour kKey = {255, 255, 255};
constexpr Colour kEffect = {120, 255, 120};  // the green of the typed text

// Neighbouring frame pixels share an edge, so their blocks leave no gap and never overlap. At
// width 480, frame column 0 covers output column 0 and frame column 1 covers 1 and 2; below 320
// some columns cover nothing.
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
                // Bit 7 is the leftmost pixel. Clear bits plot nothing, so the dimmed picture
                // stays visible between the strokes.
                if (((g[r] >> (7 - k)) & 1) != 0) c.plot(x + k, y + r, value);
            }
        }
        x += kGlyphWidth;
    }
}

}  // namespace

std::span<const HelpLine> help_lines() {
    return kHelp;
}

PanelBounds help_panel_bounds() {
    constexpr int lines = static_cast<int>(std::size(kHelp));
    // Right and bottom are exclusive. The right margin mirrors the left one, and
    // help_text_y(lines) is where a line after the last would start.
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
            // Divides all channels at once: the mask drops the two bits that each byte receives
            // from its neighbour, so 200 becomes 50. The result depends on what is already there,
            // so a second call on the same pixels darkens them again.
            r[px] = ((r[px] >> 2) & 0x3F3F3F3F & ~layout.alpha_mask) | layout.alpha_mask;
        }
    }
    int line = 0;
    for (const HelpLine& h : kHelp) {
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
