#pragma once
#include <cstdint>
#include <vector>

#include "module/region.h"

namespace pellamy {

// Unites regions, each moved by its own offset, into one region in the
// banded form of Region (bands top-down, rectangles left to right, touching
// rectangles of a band joined, equal neighbouring bands merged). Coordinates
// that a move would carry beyond 32 bits are clamped.
class RegionUnion {
 public:
  void Add(const Region& region, int32_t dx, int32_t dy);
  bool Empty() const { return rects_.empty(); }
  Region Finish();

 private:
  std::vector<Rect> rects_;
};

}  // namespace pellamy
