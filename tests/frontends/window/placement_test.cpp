// Where a window reopens: as it was left, but whole on the desktop as the
// desktop is now.
#include "frontends/window/placement.h"

#include <gtest/gtest.h>

#include <vector>

namespace korva {
namespace {

// Runs a table of saved window sizes and positions through restore_placement, each with the
// displays present now, and compares the rectangle and the centred flag with the expected ones.
// Every row uses the same smallest window, 160 by 120.
TEST(Placement, TheWindowReopensAsItWasLeftButWholeOnTheDesktop) {
    const DesktopRect wide{0, 0, 1920, 1080};
    const DesktopRect small{0, 0, 800, 600};
    const DesktopRect right{1920, 0, 1280, 1024};  // a second display right of the first
    // An empty position means that no place is known; that row alone expects the centred flag to
    // be set.
    struct Case {
        const char* name;
        WindowSize size;
        std::optional<WindowPosition> at;
        std::vector<DesktopRect> displays;
        WindowPlacement placed;
    };
    // Centring halves the space left over: (1920 - 800) / 2 = 560 and (1080 - 600) / 2 = 240.
    // Shrinking uses the tighter factor for both sides, so 800 x 1200 on 800 x 600 halves to 400 x
    // 600. The window at x 1800 has 120 columns on the first display and 520 on the second, so it
    // moves to 1920, and up to 1024 - 480 = 544. In the last row the display's size wins over the
    // smallest window.
    const std::vector<Case> cases = {
        {"as it was", {800, 600}, WindowPosition{100, 50}, {wide}, {{100, 50, 800, 600}}},
        {"no place known: centred", {800, 600}, std::nullopt, {wide}, {{560, 240, 800, 600}, true}},
        {"past the right edge: moved left just enough",
         {800, 600},
         WindowPosition{1500, 50},
         {wide},
         {{1120, 50, 800, 600}}},
        {"above and left of the desktop: moved in",
         {800, 600},
         WindowPosition{-300, -40},
         {wide},
         {{0, 0, 800, 600}}},
        {"the desktop shrank: smaller, the same shape, inside",
         {1600, 1200},
         WindowPosition{200, 100},
         {small},
         {{0, 0, 800, 600}}},
        {"too tall only: the height sets the factor",
         {800, 1200},
         WindowPosition{0, 0},
         {small},
         {{0, 0, 400, 600}}},
        {"on the second display, which is still there",
         {640, 480},
         WindowPosition{2000, 100},
         {wide, right},
         {{2000, 100, 640, 480}}},
        {"the second display is gone: onto the first",
         {640, 480},
         WindowPosition{2000, 100},
         {wide},
         {{1280, 100, 640, 480}}},
        {"mostly on the second display: kept whole there",
         {640, 480},
         WindowPosition{1800, 700},
         {wide, right},
         {{1920, 544, 640, 480}}},
        {"never below the smallest window",
         {20, 10},
         WindowPosition{5, 5},
         {wide},
         {{5, 5, 160, 120}}},
        {"a display smaller than the smallest window",
         {640, 480},
         WindowPosition{0, 0},
         {{0, 0, 100, 80}},
         {{0, 0, 100, 80}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowPlacement p = restore_placement(c.size, c.at, c.displays, 160, 120);
        // The rectangle is printed by hand so that a failing row shows its numbers.
        EXPECT_EQ(p.rect, c.placed.rect)
            << p.rect.x << "," << p.rect.y << " " << p.rect.w << "x" << p.rect.h;
        EXPECT_EQ(p.centred, c.placed.centred);
    }
}

}  // namespace
}  // namespace korva
