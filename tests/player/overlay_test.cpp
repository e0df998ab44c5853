// The help panel: drawn over a picture at any size, darkening only its own
// area, in glyphs the show's font really has.
#include "player/overlay.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "core/text/font.h"

namespace korva {
namespace {

// A picture whose every pixel differs from its neighbours.
std::vector<uint32_t> pattern(int w, int h) {
    std::vector<uint32_t> p(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < p.size(); ++i) {
        p[i] = 0xFF000000u | static_cast<uint32_t>((i * 2654435761u) & 0x00FFFFFFu);
    }
    return p;
}

uint32_t darkened(uint32_t p) {
    return ((p >> 2) & 0x003F3F3Fu) | 0xFF000000u;
}

TEST(HelpPanel, DarkensItsAreaAndWritesTheTextAtAnySize) {
    const PixelLayout layout;  // 0xAARRGGBB
    const PanelBounds panel = help_panel_bounds();
    for (const auto& [w, h] :
         std::vector<std::pair<int, int>>{{640, 400}, {960, 720}, {320, 240}}) {
        const std::vector<uint32_t> before = pattern(w, h);
        std::vector<uint32_t> after = before;
        draw_help_panel(reinterpret_cast<uint8_t*>(after.data()), w * 4, w, h, layout);
        int ink = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * w + x;
                // Frame pixel u covers output pixels [u * w / 320, (u + 1) * w / 320).
                const bool inside = x >= panel.left * w / 320 && x < panel.right * w / 320 &&
                                    y >= panel.top * h / 200 && y < panel.bottom * h / 200;
                if (!inside) {
                    ASSERT_EQ(after[i], before[i]) << w << "x" << h << " at " << x << "," << y;
                } else if (after[i] != darkened(before[i])) {
                    ++ink;
                }
            }
        }
        EXPECT_GT(ink, 0);
        // The T of the first heading: its top row is ink in columns 2 to 5
        // of the cell (0x3C), not in column 0.
        auto centre = [&](int fx, int fy) {
            const int x = (2 * fx + 1) * w / 640, y = (2 * fy + 1) * h / 400;
            return after[static_cast<std::size_t>(y) * w + x];
        };
        const int tx = help_text_x(0), ty = help_text_y(0);
        ASSERT_EQ(glyph_for_char('T')[0], 0x3C);
        EXPECT_EQ(centre(tx + 2, ty), 0xFFFFBF26u) << w;  // the heading's amber
        EXPECT_EQ(centre(tx + 5, ty), 0xFFFFBF26u) << w;
        EXPECT_NE(centre(tx, ty), 0xFFFFBF26u) << w;
    }
}

TEST(HelpPanel, EveryLineFitsAndUsesOnlyGlyphsTheFontHas) {
    const PanelBounds panel = help_panel_bounds();
    EXPECT_GE(panel.left, 0);
    EXPECT_LE(panel.right, 320);
    EXPECT_LE(panel.bottom, 200);
    const FontGlyph& blank = glyph_for_char(' ');
    const auto lines = help_lines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const HelpLine& l = lines[i];
        const std::string text = std::string(l.keys) + std::string(l.effect);
        for (const char c : text) {
            EXPECT_TRUE(c == ' ' || glyph_for_char(static_cast<uint8_t>(c)) != blank)
                << "'" << c << "' in " << text << " has no glyph";
        }
        if (!l.effect.empty()) {
            EXPECT_LT(l.keys.size(), static_cast<std::size_t>(kHelpKeyColumn)) << l.keys;
            // The same margin on the right as on the left.
            EXPECT_LE(help_text_x(kHelpKeyColumn + static_cast<int>(l.effect.size())),
                      panel.right - (help_text_x(0) - panel.left))
                << l.effect;
        }
        EXPECT_LE(help_text_y(static_cast<int>(i)) + kGlyphHeight, panel.bottom);
    }
}

}  // namespace
}  // namespace korva
