/*
 * Centres a window on a point and shifts it, size unchanged, to fit an area; the full-screen case
 * is an area starting at 0, 0.
 */
#include "host/portable/window_placement.h"

namespace pellamy {

Rect CenterWindowAtPoint(const Rect& window, int32_t x, int32_t y, int32_t fullWidth,
                         int32_t fullHeight) {
  return CenterWindowInArea(window, x, y, Rect{0, 0, fullWidth, fullHeight});
}

Rect CenterWindowInArea(const Rect& window, int32_t x, int32_t y, const Rect& area) {
  const int32_t width = window.right - window.left;
  const int32_t height = window.bottom - window.top;
  int32_t left = x - width / 2;
  int32_t top = y - height / 2;
  if (left + width > area.right) left = area.right - width;
  if (top + height > area.bottom) top = area.bottom - height;
  // Checked last so that it wins: 500 wide in an area from 0 to 400, left becomes -100, then 0.
  if (left < area.left) left = area.left;
  if (top < area.top) top = area.top;
  return Rect{left, top, left + width, top + height};
}

}  // namespace pellamy
