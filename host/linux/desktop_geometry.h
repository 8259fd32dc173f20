#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/desktop.h"

namespace pellamy {

// Widths around a window's client area, in the order the window manager's
// properties give them: left, right, top, bottom.
struct FrameExtents {
  int32_t left = 0;
  int32_t right = 0;
  int32_t top = 0;
  int32_t bottom = 0;
  bool operator==(const FrameExtents&) const = default;
};

// The part of a window the user sees, in root coordinates: the client area
// grown by the frame the window manager draws around it, then shrunk by the
// invisible shadow that a window drawing its own decorations declares
// inside its client area. Shadow widths that would leave nothing are not
// trusted: the framed rectangle is taken as it is.
Rect VisibleFrameRect(const Rect& client, const FrameExtents& frame, const FrameExtents& shadow);

// A dock's reserved strip of the screen (the twelve values of its partial
// strut: left, right, top, bottom widths, then start and end of each edge's
// span, inclusive) as a rectangle of a screen of width x height. The first
// edge with a width, in the order bottom, top, left, right, counts; a span
// of 0 to 0 (a strut without spans) covers the whole edge. False when no
// edge is reserved.
bool StrutRect(const uint32_t (&strut)[12], int32_t width, int32_t height, Rect& rect);

using Strut = std::array<uint32_t, 12>;

// The part of a monitor (in root coordinates) that the docks leave to
// windows: each strut's reserved strips, counted from the edges of a root of
// width x height, cut the monitor from the side they come from where they
// overlap it. A strip that would leave nothing of the monitor is ignored.
Rect MonitorWorkArea(const Rect& monitor, const std::vector<Strut>& struts, int32_t width,
                     int32_t height);

// The monitor that holds the point: the first that contains it, else the
// nearest to it. monitors.size() when there are none.
size_t MonitorAt(const std::vector<Rect>& monitors, int32_t x, int32_t y);

// The monitor that holds the largest part of the rectangle (the first of
// equals); a rectangle on none of them goes by its centre, as MonitorAt.
size_t MonitorOf(const std::vector<Rect>& monitors, const Rect& rect);

// The overlap of two rectangles; an empty one (left == right) when they do
// not overlap.
Rect Intersection(const Rect& a, const Rect& b);

}  // namespace pellamy
