/*
 * Turns the non-transparent pixels of an image into a list of rectangles and answers questions
 * about that list. ScanImageRegion picks a transparency test for the pixel depth, and Scan feeds
 * the runs of each row to a RegionBuilder. The builder keeps the latest band open for growth, adds
 * it to the finished list once a line differs, and hands everything over in Finish. BeginLine must
 * come before the AddRun calls of its line.
 */
#include "module/region.h"

#include <algorithm>

namespace pellamy {

bool Region::Contains(int32_t x, int32_t y) const {
  for (const Rect& r : rects_) {
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  }
  return false;
}

uint64_t Region::Area() const {
  uint64_t area = 0;
  for (const Rect& r : rects_) {
    area += static_cast<uint64_t>(r.right - r.left) * static_cast<uint64_t>(r.bottom - r.top);
  }
  return area;
}

Rect Region::Bounds() const {
  if (rects_.empty()) return Rect{};
  Rect b = rects_.front();
  for (const Rect& r : rects_) {
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  return b;
}

void RegionBuilder::BeginLine(int32_t y) {
  // A line still open is closed here, so a caller starts the next line without ending the last.
  if (open_) CloseLine();
  open_ = true;
  y_ = y;
  current_.clear();
}

void RegionBuilder::AddRun(int32_t x0, int32_t x1) { current_.push_back(Rect{x0, y_, x1, y_ + 1}); }

void RegionBuilder::CloseLine() {
  open_ = false;
  bool same = band_.size() == current_.size() && !band_.empty() && band_.front().top == y_ + 1;
  for (size_t k = 0; same && k < band_.size(); ++k) {
    same = band_[k].left == current_[k].left && band_[k].right == current_[k].right;
  }
  if (same) {
    for (Rect& r : band_) r.top = y_;
    return;
  }
  done_.insert(done_.end(), band_.begin(), band_.end());
  band_.swap(current_);
}

Region RegionBuilder::Finish() {
  if (open_) CloseLine();
  // The last band has no following line to push it out, so it is added here.
  done_.insert(done_.end(), band_.begin(), band_.end());
  band_.clear();
  // Bands were produced bottom-up; the region lists them top-down.
  std::stable_sort(done_.begin(), done_.end(),
                   [](const Rect& a, const Rect& b) { return a.top < b.top; });
  Region region(std::move(done_));
  done_.clear();
  return region;
}

namespace {

template <class IsTransparent>
Region Scan(int32_t width, int32_t height, size_t bytesPerPixel, const uint8_t* rows,
            IsTransparent isTransparent) {
  RegionBuilder builder;
  // A row of 5 pixels at 3 bytes is 15 bytes, padded to 16.
  const size_t stride = (static_cast<size_t>(width) * bytesPerPixel + 3) & ~size_t{3};
  for (int32_t r = 0; r < height; ++r) {
    const uint8_t* row = rows + static_cast<size_t>(r) * stride;
    builder.BeginLine(height - 1 - r);
    int32_t x = 0;
    while (x < width) {
      while (x < width && isTransparent(row + static_cast<size_t>(x) * bytesPerPixel)) ++x;
      if (x >= width) break;
      int32_t start = x;
      while (x < width && !isTransparent(row + static_cast<size_t>(x) * bytesPerPixel)) ++x;
      builder.AddRun(start, x);
    }
  }
  return builder.Finish();
}

}  // namespace

Region ScanImageRegion(int32_t width, int32_t height, int32_t bitsPerPixel, const uint8_t* rows,
                       const TransparencyTest& t) {
  if (width <= 0 || height <= 0 || rows == nullptr) return Region();
  if (bitsPerPixel == 8) {
    // No byte can equal such an index, so the whole image becomes one rectangle.
    if (t.index < 0 || t.index > 255) {
      return Scan(width, height, 1, rows, [](const uint8_t*) { return false; });
    }
    const uint8_t key = static_cast<uint8_t>(t.index);
    return Scan(width, height, 1, rows, [key](const uint8_t* p) { return *p == key; });
  }
  if (bitsPerPixel == 24) {
    const uint8_t b = t.blue, g = t.green, r = t.red;
    return Scan(width, height, 3, rows,
                [b, g, r](const uint8_t* p) { return p[0] == b && p[1] == g && p[2] == r; });
  }
  return Region();
}

}  // namespace pellamy
