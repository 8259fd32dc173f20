#pragma once
#include <cstdint>

#include "host/desktop.h"

namespace pellamy {

// Where a window of this rectangle goes so that its centre lies at (x, y):
// the same size, left = x - width/2 and top = y - height/2 (halves rounded
// toward zero), then pulled back so that its right and bottom edges do not
// pass the full-screen client size, and finally a negative left or top
// becomes 0 (on a too-small screen the top-left corner stays visible).
Rect CenterWindowAtPoint(const Rect& window, int32_t x, int32_t y, int32_t fullWidth,
                         int32_t fullHeight);

// The same inside an area of the desktop (a monitor's work area, which on a
// monitor left of or above the primary one has negative edges): pulled back
// from its right and bottom edges, then from its left and top ones.
Rect CenterWindowInArea(const Rect& window, int32_t x, int32_t y, const Rect& area);

}  // namespace pellamy
