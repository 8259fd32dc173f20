#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/rect.h"
#include "module/module_image.h"

namespace pellamy {

// A portable region: a union of non-overlapping rectangles, kept as bands
// from the top down and, within a band, from left to right (the shape the
// platforms' region calls accept). An empty list is the empty region.
class Region {
 public:
  Region() = default;
  explicit Region(std::vector<Rect> rects) : rects_(std::move(rects)) {}

  const std::vector<Rect>& Rects() const { return rects_; }
  bool Empty() const { return rects_.empty(); }
  bool Contains(int32_t x, int32_t y) const;
  // Number of pixels covered (rectangles never overlap).
  uint64_t Area() const;
  // Bounding box; all zero for the empty region.
  Rect Bounds() const;
  bool operator==(const Region&) const = default;

 private:
  friend class RegionBuilder;
  std::vector<Rect> rects_;
};

// Builds a region from runs, one image line at a time, lines given from the
// bottom up (the order rows are stored in). A line whose runs equal those of
// the line below extends the rectangles of that line upwards.
class RegionBuilder {
 public:
  void BeginLine(int32_t y);
  void AddRun(int32_t x0, int32_t x1);
  Region Finish();

 private:
  void CloseLine();
  std::vector<Rect> done_;
  std::vector<Rect> band_;     // rectangles of the last closed line
  std::vector<Rect> current_;  // runs of the line being built
  bool open_ = false;
  int32_t y_ = 0;
};

// The union of the opaque runs of an image, in image coordinates (origin at
// the top-left pixel, y downwards); the first stored row is line h - 1.
// Rows are padded to a multiple of 4 bytes. bitsPerPixel is 8 or 24; any
// other value, or a non-positive size, gives the empty region.
Region ScanImageRegion(int32_t width, int32_t height, int32_t bitsPerPixel, const uint8_t* rows,
                       const TransparencyTest& transparency);

}  // namespace pellamy
