// The help panel and the on-screen display as the presenters get them: laid
// out inside the picture at any size, in text that grows with it, and drawn
// by the processor only over their own areas.
#include "frontends/window/overlay_layer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/chapters.h"
#include "player/overlay.h"
#include "player/seek_bar.h"

namespace korva {
namespace {

// Composes overlays with an opened text renderer and checks the resulting rectangles, text heights
// and opacities, then draws one overlay into a pixel buffer and compares it with the picture
// beneath. A composed overlay carries items to draw, where a null text marks a plain box, and
// areas that bound what gets redrawn. The tests feed it a help flag, a view of the display's
// messages at a chosen time, or a seek bar with a pointer position.
bool inside(const SDL_Rect& r, const SDL_Rect& outer) {
    // Right and bottom edges are one past the last pixel, so a rectangle that touches the outer
    // edge still counts as inside.
    return r.x >= outer.x && r.y >= outer.y && r.x + r.w <= outer.x + outer.w &&
           r.y + r.h <= outer.y + outer.h;
}

SDL_Rect as_rect(const PictureRect& p) {
    return {p.x, p.y, p.w, p.h};
}

class OverlayLayer : public ::testing::Test {
  protected:
    // A skip here keeps the test body from running, but TearDown still runs, so close_text is also
    // called on a renderer that failed to open.
    void SetUp() override {
        std::string why;
        if (!open_text(text, why)) GTEST_SKIP() << why;
    }
    void TearDown() override { close_text(text); }
    TextRenderer text;
};

TEST_F(OverlayLayer, TheHelpPanelFitsThePictureAtAnySizeInTextThatGrowsWithIt) {
    const std::vector<HelpLine> lines = help_lines();
    int last_height = 0;
    // The sizes must stay in growing order, because each round's text has to be strictly taller
    // than the round before.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{
             {160, 120}, {320, 240}, {960, 720}, {1280, 1024}, {1920, 1080}, {3840, 2160}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const PictureRect picture = fit_picture(w, h);
        const Overlay o = compose_overlay(text, picture, true, OsdView{});
        ASSERT_TRUE(o.help);
        ASSERT_FALSE(o.items.empty());
        // The panel's own box has to be the first item; the texts are then measured against it.
        const SDL_Rect panel = o.items[0].rect;
        EXPECT_EQ(o.items[0].text, nullptr);
        EXPECT_TRUE(inside(panel, as_rect(picture)));
        std::size_t sprites = 0;
        int line_height = 0;
        for (const OverlayItem& item : o.items) {
            if (item.text == nullptr) continue;
            ++sprites;
            EXPECT_TRUE(inside(item.rect, panel))
                << item.rect.x << "," << item.rect.y << " " << item.rect.w << "x" << item.rect.h;
            line_height = std::max(line_height, item.rect.h);
        }
        // Every heading, key and effect.
        std::size_t wanted = 0;
        // A heading counts one sprite, a line without keys none, and any other line two, so a
        // heading, three key lines and a blank line make 7.
        for (const HelpLine& l : lines) wanted += l.heading() ? 1 : l.keys.empty() ? 0 : 2;
        EXPECT_EQ(sprites, wanted);
        EXPECT_GT(line_height, last_height);
        last_height = line_height;
    }
    // At 960 x 720 the text is a readable size, not the show's 8 pixels.
    const Overlay o = compose_overlay(text, fit_picture(960, 720), true, OsdView{});
    // Item 0 is the panel itself, so the height is read from the item after it.
    EXPECT_GE(o.items[1].rect.h, 16);
}

TEST_F(OverlayLayer, TheDisplaysLinesStackInTheTopLeftCornerAndRecInTheOther) {
    OsdState osd;
    // Both lines are posted at time 0, so at 2.25 seconds they have the same age and fade alike.
    osd_post(osd, OsdSlot::kPosition, "Paused \u00b7 frame 3000 \u00b7 0:42.80", 0);
    osd_post(osd, OsdSlot::kNotice, "Saved korva-demo-20260101-000000-f003000.png", 0);
    osd.recording = true;
    // The picture starts away from the window's corner, so a layout that forgot the picture's
    // offset would fail the checks below.
    const PictureRect picture{160, 32, 960, 720};
    const Overlay o = compose_overlay(text, picture, false, osd_view(osd, 2'250'000'000));
    EXPECT_FALSE(o.help);
    // This has to stop the test on failure, since areas 0 to 2 are indexed below: the two lines
    // first, REC last.
    ASSERT_EQ(o.areas.size(), 3u);  // a box for each line and for REC
    for (const SDL_Rect& a : o.areas) EXPECT_TRUE(inside(a, as_rect(picture)));
    // The strict comparison asks for at least one free row between the two boxes.
    EXPECT_LT(o.areas[0].y + o.areas[0].h, o.areas[1].y);  // one under the other
    EXPECT_LT(o.areas[0].x, picture.x + picture.w / 8);    // on the left
    EXPECT_GT(o.areas[2].x, picture.x + picture.w / 2);    // REC on the right
    EXPECT_EQ(o.areas[2].y, o.areas[0].y);                 // at the top
    // Half faded: the lines' text and boxes; REC stays as it is.
    int faded = 0, full = 0;
    for (const OverlayItem& item : o.items) {
        if (item.text == nullptr) continue;
        (item.alpha < 200 ? faded : full) += 1;
    }
    EXPECT_EQ(faded, 2);
    EXPECT_EQ(full, 1);
    // Nothing to show, nothing drawn.
    EXPECT_TRUE(compose_overlay(text, picture, false, OsdView{}).empty());
}

TEST_F(OverlayLayer, TheProcessorDrawsOnlyOverTheOverlaysAreas) {
    OsdState osd;
    osd_post(osd, OsdSlot::kPosition, "Paused \u00b7 frame 3000 \u00b7 0:42.80", 0);
    constexpr int w = 960, h = 720;
    const Overlay o = compose_overlay(text, {0, 0, w, h}, false, osd_view(osd, 0));
    ASSERT_EQ(o.areas.size(), 1u);
    const SDL_Rect box = o.areas[0];
    // A mid-grey picture, drawn into a buffer that holds the window from
    // (100, 50) on.
    const PixelLayout layout;
    // Mid-grey leaves room both ways: the box can darken a pixel and the text can lighten it.
    std::vector<uint32_t> pixels(static_cast<std::size_t>(w) * h, 0xFF808080u);
    const std::vector<uint32_t> before = pixels;
    // The items move by the same (100, 50) that the buffer's origin stands for, so an item at x 20
    // goes to 120 and lands in column 20 again. That is why the unshifted box can be compared with
    // buffer coordinates.
    Overlay shifted = o;
    for (OverlayItem& item : shifted.items) {
        item.rect.x += 100;
        item.rect.y += 50;
    }
    draw_overlay(shifted, reinterpret_cast<uint8_t*>(pixels.data()), w * 4, 100, 50, w, h, layout);
    int darker = 0, lighter = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t p = pixels[static_cast<std::size_t>(y) * w + x];
            const bool in = x >= box.x && x < box.x + box.w && y >= box.y && y < box.y + box.h;
            if (!in) {
                // An assertion, so that the first stray pixel ends the test instead of reporting
                // up to 691,200 of them.
                ASSERT_EQ(p, before[static_cast<std::size_t>(y) * w + x]) << x << "," << y;
                continue;
            }
            ASSERT_EQ(p & 0xFF000000u, 0xFF000000u);
            // One colour byte is enough to judge brightness here, as the picture starts with all
            // three equal; a pixel still at 0x80 counts as neither darker nor lighter.
            const uint32_t g = (p >> 8) & 255;
            darker += g < 0x80;
            lighter += g > 0x80;
        }
    }
    EXPECT_GT(darker, box.w * box.h / 2) << "the box darkens the picture";
    EXPECT_GT(lighter, 200) << "white text on it";
}

TEST_F(OverlayLayer, TheSeekBarLiesOverThePicturesBottomAndItsLabelWhollyInsideThePicture) {
    const std::vector<Chapter> chapters = find_chapters();
    SeekBar bar;
    bar.reached = bar.frame = 2000;
    // The bar ends a lead after the last chapter, so the chapter list must not be empty.
    bar.end = chapters.back().frame + kSeekBarLead;
    bar.marks = chapters;
    // A window at scale 1 and 3, a picture inside borders, full HD.
    for (const PictureRect& picture : {PictureRect{0, 0, 320, 240}, PictureRect{0, 0, 960, 720},
                                       PictureRect{160, 32, 960, 720}, fit_picture(1920, 1080)}) {
        SCOPED_TRACE(std::to_string(picture.w) + "x" + std::to_string(picture.h) + "+" +
                     std::to_string(picture.x));
        const SeekBarGeometry g = seek_bar_geometry(picture);
        const SDL_Rect band{g.band.x, g.band.y, g.band.w, g.band.h};
        EXPECT_TRUE(inside(band, as_rect(picture)));
        EXPECT_EQ(band.y + band.h, picture.y + picture.h) << "not at the picture's bottom";
        // The pointer at the track's ends (the longest labels there) and
        // on a mark, and off the bar.
        const Chapter& stars = *chapter_named(chapters, "stars");
        // The bar position is relative to the track, so the track's left edge is added to get a
        // window coordinate.
        const int on_stars =
            g.track.x + static_cast<int>(seek_bar_position(bar, stars.frame, g.track.w));
        // The last column of the track is its left edge plus its width less one; -1 stands for a
        // pointer off the bar.
        for (const int x : {g.track.x, on_stars, g.track.x + g.track.w - 1, -1}) {
            SCOPED_TRACE(x);
            const SeekBarShown shown{bar, x >= 0, x};
            // Help is off and the display view is empty, so every item comes from the seek bar and
            // any text is its label.
            const Overlay o = compose_overlay(text, picture, false, OsdView{}, &shown);
            int sprites = 0;
            for (const OverlayItem& item : o.items) {
                EXPECT_TRUE(inside(item.rect, as_rect(picture)))
                    << item.rect.x << "," << item.rect.y << " " << item.rect.w << "x"
                    << item.rect.h;
                // One area must hold the whole item; two areas that cover it only together would
                // not pass.
                bool covered = false;
                for (const SDL_Rect& a : o.areas) covered = covered || inside(item.rect, a);
                EXPECT_TRUE(covered) << "the processor would not redraw under it";
                if (item.text == nullptr) continue;
                ++sprites;
                EXPECT_LE(item.rect.y + item.rect.h, band.y) << "the label covers the bar";
                // The floor shrinks with small pictures: a height of 240 asks for 10 pixels, while
                // 720 would give 30 and is capped at 16.
                EXPECT_GE(item.rect.h, std::min(16, picture.h / 24)) << "too small to read";
            }
            // One label while the pointer is on the bar, none when it is off.
            EXPECT_EQ(sprites, x >= 0 ? 1 : 0);
        }
    }
}

}  // namespace
}  // namespace korva
