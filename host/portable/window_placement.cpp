/*
 * Centres a rectangle on a point, then shifts it to fit the screen without resizing it.
 */
#include "host/portable/window_placement.h"

namespace pellamy {

Rect CenterWindowAtPoint(const Rect& window, int32_t x, int32_t y, int32_t fullWidth,
                         int32_t fullHeight) {
  const int32_t width = window.right - window.left;
  const int32_t height = window.bottom - window.top;
  int32_t left = x - width / 2;
  int32_t top = y - height / 2;
  if (left + width > fullWidth) left = fullWidth - width;
  if (top + height > fullHeight) top = fullHeight - height;
  // Runs last so that it wins: a width of 900 on a screen of 800 leaves left at -100 or less,
  // which becomes 0.
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  return Rect{left, top, left + width, top + height};
}

}  // namespace pellamy
