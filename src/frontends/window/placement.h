// Where the window opens when it opens as it was last closed: its size and
// place kept, but on a desktop that has shrunk or lost a display since,
// brought back whole onto one. A pure function of the desktop's displays.
#pragma once

#include <optional>
#include <span>

#include "player/settings.h"

namespace korva {

// An area of the desktop, in its pixels.
struct DesktopRect {
    int x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const DesktopRect&, const DesktopRect&) = default;
};

struct WindowPlacement {
    DesktopRect rect;
    bool centred = false;  // no place known: the window opens centred on the first display
    friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

// The saved size (and place, if any) fitted to the usable areas of the
// displays (the first is the primary; at least one): the display the
// window overlapped most, or the first; the size brought down, keeping its
// shape, where it no longer fits, but never below `min_w` x `min_h`; the
// window moved the least that puts it inside.
WindowPlacement restore_placement(WindowSize size, std::optional<WindowPosition> position,
                                  std::span<const DesktopRect> displays, int min_w, int min_h);

}  // namespace korva
