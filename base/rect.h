#pragma once
#include <cstdint>

namespace pellamy {

// A rectangle as the platforms keep one: left, top, right, bottom, the right
// and bottom edges outside it (pixels left .. right - 1, top .. bottom - 1).
// Window rectangles on the screen, the rectangles of image regions and the
// rectangle the text is drawn in are all of this type.
struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool operator==(const Rect&) const = default;
};

}  // namespace pellamy
