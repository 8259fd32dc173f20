/*
 * Converts between screen pixels and module pixels by a whole factor. Desktop answers in screen
 * pixels are divided, rounding down, before the module sees them; a position the module chooses
 * goes back by scaling only its distance from a target's edge. Both directions use the same
 * single-coordinate division, so they agree on which module pixel an edge falls in.
 */
#include "host/portable/screen_scale.h"

#include <cmath>

namespace pellamy {

int32_t WholeScaleFactor(double scale) {
  // Negated so that a NaN, for which the comparison is false, also gives 1.
  if (!(scale >= 1.0)) return 1;
  constexpr double kLargest = 64.0;
  // The cap comes before the cast, since converting an infinite or huge double to int32_t is
  // undefined.
  return static_cast<int32_t>(std::floor(std::fmin(scale, kLargest) + 0.5));
}

int32_t ToModulePixels(int32_t screen, int32_t factor) {
  if (factor <= 1) return screen;
  const int32_t quotient = screen / factor;
  // Division truncates toward zero, so a negative coordinate with a remainder goes one lower: -5
  // by 2 gives -2, then -3.
  return (screen % factor != 0 && screen < 0) ? quotient - 1 : quotient;
}

Rect ToModulePixels(const Rect& screen, int32_t factor) {
  return Rect{ToModulePixels(screen.left, factor), ToModulePixels(screen.top, factor),
              ToModulePixels(screen.right, factor), ToModulePixels(screen.bottom, factor)};
}

int32_t ToScreenPixels(int32_t module, int32_t edgeScreen, int32_t factor) {
  // Module positions wrap like script arithmetic.
  const uint32_t offset =
      static_cast<uint32_t>(module) - static_cast<uint32_t>(ToModulePixels(edgeScreen, factor));
  // Module 53 at edge 101 with factor 2: the edge is module pixel 50, the offset 3, the result
  // 107.
  return static_cast<int32_t>(static_cast<uint32_t>(edgeScreen) +
                              offset * static_cast<uint32_t>(factor));
}

ScreenPoint ToScreenPosition(ScreenPoint module, const Rect& targetScreen, bool anchorRight,
                             bool anchorBottom, int32_t factor) {
  return ScreenPoint{
      ToScreenPixels(module.x, anchorRight ? targetScreen.right : targetScreen.left, factor),
      ToScreenPixels(module.y, anchorBottom ? targetScreen.bottom : targetScreen.top, factor)};
}

bool ScaledDesktop::WindowRect(WindowHandle window, Rect& rect) {
  Rect screen;
  // On failure the caller's rect keeps its old contents.
  if (!device_->WindowRect(window, screen)) return false;
  rect = ToModulePixels(screen, factor_);
  return true;
}

void ScaledDesktop::ScreenSize(int32_t& width, int32_t& height) {
  device_->ScreenSize(width, height);
  width = ToModulePixels(width, factor_);
  height = ToModulePixels(height, factor_);
}

void ScaledDesktop::FullScreenClientSize(int32_t& width, int32_t& height) {
  device_->FullScreenClientSize(width, height);
  width = ToModulePixels(width, factor_);
  height = ToModulePixels(height, factor_);
}

bool ScaledDesktop::CursorPosition(ScreenPoint& point) {
  ScreenPoint screen;
  if (!device_->CursorPosition(screen)) return false;
  point = ScreenPoint{ToModulePixels(screen.x, factor_), ToModulePixels(screen.y, factor_)};
  return true;
}

bool ScaledDesktop::TaskbarPosition(Rect& rect) {
  Rect screen;
  if (!device_->TaskbarPosition(screen)) return false;
  rect = ToModulePixels(screen, factor_);
  return true;
}

}  // namespace pellamy
