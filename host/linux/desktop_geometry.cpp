/*
 * Works out, in root coordinates, what part of a window is visible, what docks leave of a monitor,
 * and which monitor a point or window belongs to. Strip turns one edge of a strut into a rectangle
 * for both StrutRect and MonitorWorkArea. MonitorOf picks by overlap through Intersection and
 * falls back on MonitorAt. Rectangles are half-open: right and bottom lie just outside. Nothing is
 * kept between calls.
 */
#include "host/linux/desktop_geometry.h"

#include <algorithm>
#include <limits>

namespace pellamy {
namespace {

// The values index the twelve strut numbers, so their order must stay that of the strut: four
// widths, then a start and end for each edge.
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

// A strut value above the int32 maximum is held at that maximum instead of turning negative.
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
  // The strut's end is inclusive, so 0 to 1919 becomes [0, 1920). The largest end gets no + 1,
  // which would overflow.
  stop = end >= static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ? Clamped(end)
                                                                           : Clamped(end) + 1;
}

bool Empty(const Rect& r) { return r.left >= r.right || r.top >= r.bottom; }

// The strip one edge of a strut reserves, in root coordinates.
Rect Strip(const uint32_t (&strut)[12], StrutField edge, int32_t width, int32_t height) {
  int32_t begin = 0, end = 0;
  switch (edge) {
    case kBottom:
      Span(strut[kBottomStartX], strut[kBottomEndX], width, begin, end);
      return Rect{begin, height - Clamped(strut[kBottom]), end, height};
    case kTop:
      Span(strut[kTopStartX], strut[kTopEndX], width, begin, end);
      return Rect{begin, 0, end, Clamped(strut[kTop])};
    case kLeft:
      Span(strut[kLeftStartY], strut[kLeftEndY], height, begin, end);
      return Rect{0, begin, Clamped(strut[kLeft]), end};
    default:
      Span(strut[kRightStartY], strut[kRightEndY], height, begin, end);
      return Rect{width - Clamped(strut[kRight]), begin, width, end};
  }
}

}  // namespace

Rect VisibleFrameRect(const Rect& client, const FrameExtents& frame, const FrameExtents& shadow) {
  const Rect framed{client.left - frame.left, client.top - frame.top, client.right + frame.right,
                    client.bottom + frame.bottom};
  const Rect visible{framed.left + shadow.left, framed.top + shadow.top,
                     framed.right - shadow.right, framed.bottom - shadow.bottom};
  // Without a frame, a client from 0 to 100 with shadows of 60 on both sides would run from 60 to
  // 40, so the framed rectangle is returned.
  if (visible.left >= visible.right || visible.top >= visible.bottom) return framed;
  return visible;
}

bool StrutRect(const uint32_t (&strut)[12], int32_t width, int32_t height, Rect& rect) {
  for (const StrutField edge : {kBottom, kTop, kLeft, kRight}) {
    if (strut[edge] == 0) continue;
    rect = Strip(strut, edge, width, height);
    return true;
  }
  return false;
}

Rect Intersection(const Rect& a, const Rect& b) {
  const Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
  // Keeps width and height from going negative; otherwise MonitorOf could multiply two negative
  // sides into a positive area.
  if (r.left >= r.right || r.top >= r.bottom) return Rect{r.left, r.top, r.left, r.top};
  return r;
}

Rect MonitorWorkArea(const Rect& monitor, const std::vector<Strut>& struts, int32_t width,
                     int32_t height) {
  Rect area = monitor;
  for (const Strut& values : struts) {
    uint32_t strut[12];
    std::copy(values.begin(), values.end(), strut);
    for (const StrutField edge : {kBottom, kTop, kLeft, kRight}) {
      if (strut[edge] == 0) continue;
      const Rect strip = Strip(strut, edge, width, height);
      // Tested against what earlier strips have left, so a strip beside this monitor, or one
      // already covered, cuts nothing.
      if (Empty(Intersection(strip, area))) continue;
      Rect cut = area;
      // On a 1920x1080 root and monitor, a bottom width of 40 gives a strip starting at 1040, and
      // bottom becomes 1040 over the full width even if the strip spans only part of it.
      if (edge == kBottom) cut.bottom = strip.top;
      if (edge == kTop) cut.top = strip.bottom;
      if (edge == kLeft) cut.left = strip.right;
      if (edge == kRight) cut.right = strip.left;
      if (!Empty(cut)) area = cut;
    }
  }
  return area;
}

size_t MonitorAt(const std::vector<Rect>& monitors, int32_t x, int32_t y) {
  size_t best = monitors.size();
  int64_t bestDistance = 0;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const Rect& m = monitors[i];
    // The + 1 counts right itself as outside: with right at 1920, x = 1919 has distance 0 and x =
    // 1920 has distance 1.
    const int64_t dx = x < m.left     ? int64_t{m.left} - x
                       : x >= m.right ? int64_t{x} - m.right + 1
                                      : 0;
    const int64_t dy = y < m.top       ? int64_t{m.top} - y
                       : y >= m.bottom ? int64_t{y} - m.bottom + 1
                                       : 0;
    const int64_t distance = dx * dx + dy * dy;
    if (best == monitors.size() || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

size_t MonitorOf(const std::vector<Rect>& monitors, const Rect& rect) {
  size_t best = monitors.size();
  int64_t bestArea = 0;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const Rect r = Intersection(monitors[i], rect);
    const int64_t area = int64_t{r.right - r.left} * (r.bottom - r.top);
    // An area of 0 never wins, so a rectangle off every monitor leaves best at monitors.size() and
    // goes on to the centre.
    if (area > bestArea) {
      best = i;
      bestArea = area;
    }
  }
  if (best != monitors.size()) return best;
  // Added in 64 bits, since the sum of two int32 edges can overflow.
  const int32_t x = static_cast<int32_t>((int64_t{rect.left} + rect.right) / 2);
  const int32_t y = static_cast<int32_t>((int64_t{rect.top} + rect.bottom) / 2);
  return MonitorAt(monitors, x, y);
}

}  // namespace pellamy
