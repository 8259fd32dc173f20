/*
 * Computes rectangles from plain numbers, without asking the X server. Unsigned strut values are
 * clamped before any arithmetic, and inclusive spans become half-open ones, so that results fit
 * Rect.
 */
#include "host/linux/desktop_geometry.h"

#include <limits>

namespace pellamy {
namespace {

// The order is the index order of the strut array and must not change.
enum StrutField : int {
  kLeft,
  kRight,
  kTop,
  kBottom,
  kLeftStartY,
  kLeftEndY,
  kRightStartY,
  kRightEndY,
  kTopStartX,
  kTopEndX,
  kBottomStartX,
  kBottomEndX,
};

// Values above the int32_t maximum would turn negative in a plain cast.
int32_t Clamped(uint32_t v) {
  return v > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())
             ? std::numeric_limits<int32_t>::max()
             : static_cast<int32_t>(v);
}

// An edge's span as [begin, end); a span of 0 to 0 is the whole edge.
void Span(uint32_t start, uint32_t end, int32_t length, int32_t& begin, int32_t& stop) {
  if (start == 0 && end == 0) {
    begin = 0;
    stop = length;
    return;
  }
  begin = Clamped(start);
  // An inclusive end of 1919 becomes 1920. At the int32_t maximum the one is not added, as it
  // would overflow.
  stop = end >= static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ? Clamped(end)
                                                                           : Clamped(end) + 1;
}

}  // namespace

Rect VisibleFrameRect(const Rect& client, const FrameExtents& frame, const FrameExtents& shadow) {
  const Rect framed{client.left - frame.left, client.top - frame.top, client.right + frame.right,
                    client.bottom + frame.bottom};
  // A client from 100 to 500 with no frame and shadows of 20 gives 120 to 480.
  const Rect visible{framed.left + shadow.left, framed.top + shadow.top,
                     framed.right - shadow.right, framed.bottom - shadow.bottom};
  if (visible.left >= visible.right || visible.top >= visible.bottom) return framed;
  return visible;
}

bool StrutRect(const uint32_t (&strut)[12], int32_t width, int32_t height, Rect& rect) {
  int32_t begin = 0, end = 0;
  if (strut[kBottom] != 0) {
    Span(strut[kBottomStartX], strut[kBottomEndX], width, begin, end);
    // A bottom width of 40 on a screen 1080 high gives a strip from 1040 to 1080.
    rect = Rect{begin, height - Clamped(strut[kBottom]), end, height};
    return true;
  }
  if (strut[kTop] != 0) {
    Span(strut[kTopStartX], strut[kTopEndX], width, begin, end);
    rect = Rect{begin, 0, end, Clamped(strut[kTop])};
    return true;
  }
  if (strut[kLeft] != 0) {
    Span(strut[kLeftStartY], strut[kLeftEndY], height, begin, end);
    rect = Rect{0, begin, Clamped(strut[kLeft]), end};
    return true;
  }
  if (strut[kRight] != 0) {
    Span(strut[kRightStartY], strut[kRightEndY], height, begin, end);
    rect = Rect{width - Clamped(strut[kRight]), begin, width, end};
    return true;
  }
  // rect is left untouched here, so callers must check the result first.
  return false;
}

}  // namespace pellamy
