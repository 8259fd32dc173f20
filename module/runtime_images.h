#pragma once
#include <cstdint>
#include <list>
#include <set>
#include <utility>
#include <vector>

#include "module/region.h"

namespace pellamy {

// An image loaded from a bitmap file while the module runs; numbered after
// the module's own images in the order they were added.
struct RuntimeImage {
  int32_t id = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 8;
  std::vector<uint8_t> info;    // 40-byte header and 256-entry colour table
  std::vector<uint8_t> pixels;  // rows, bottom row first, 4-byte padded
  Region region;
};

// The run-time images in the order they came, with the place of the first
// one that has an id found in O(log n), so that unloading thousands of them
// is not a walk of the list each.
//
//   images_  the images, in order
//   slots_   one per image added since the last renumbering, in order: the
//            image, or images_.end() for one that is gone
//   live_    a Fenwick tree over slots_ (entry i-1 holds node i): how many
//            images are left in the slots before a slot
//   byId_    (id, slot) for every image left
//
// Renumbering drops the slots of the gone images once they outnumber the
// others; it moves set nodes and shrinks vectors, so an unload never
// allocates. The slots point into images_: the list is neither copied nor
// moved.
class RuntimeImageList {
 public:
  RuntimeImageList() = default;
  RuntimeImageList(const RuntimeImageList&) = delete;
  RuntimeImageList& operator=(const RuntimeImageList&) = delete;

  const std::list<RuntimeImage>& Images() const { return images_; }
  // Appends the image. May throw std::bad_alloc, and then nothing changed.
  void Add(RuntimeImage image);
  // Removes the first image with the id; its place among the run-time images
  // before it went, or -1 when none has the id.
  int32_t Remove(int32_t id) noexcept;
  void Clear() noexcept;

 private:
  using Key = std::pair<int32_t, uint32_t>;

  int32_t Rank(uint32_t slot) const noexcept;
  void Decrement(uint32_t slot) noexcept;
  void Renumber() noexcept;

  std::list<RuntimeImage> images_;
  std::vector<std::list<RuntimeImage>::iterator> slots_;
  std::vector<int32_t> live_;
  std::set<Key> byId_;
};

}  // namespace pellamy
