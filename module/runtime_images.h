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

// The run-time images in the order they came, the place of the first one
// that has an id found in O(log n), and the smallest id that no image has
// (module or run-time) kept at hand, so that loading or unloading thousands
// of them is not a walk of the list each.
//
//   images_     the images, in order
//   slots_      one per image added since the last renumbering, in order:
//               the image, or images_.end() for one that is gone
//   live_       a Fenwick tree over slots_ (entry i-1 holds node i): how many
//               images are left in the slots before a slot
//   byId_       (id, slot) for every image left
//   moduleIds_  the module's own ids, sorted, fixed while it is loaded
//   next_       every id in [0, next_) is a module id, in byId_, or released;
//               next_ itself is neither of the first two
//   released_   (id, 0) for the free ids below next_
//
// Renumbering drops the slots of the gone images once they outnumber the
// others; it moves set nodes and shrinks vectors, and a removed image's node
// becomes its released id's, so an unload never allocates. The slots point
// into images_: the list is neither copied nor moved.
class RuntimeImageList {
 public:
  RuntimeImageList() = default;
  RuntimeImageList(const RuntimeImageList&) = delete;
  RuntimeImageList& operator=(const RuntimeImageList&) = delete;

  // Starts over without images, beside the module's own image ids (any
  // order, repeats and negative ids allowed). May throw std::bad_alloc.
  void Reset(std::vector<int32_t> moduleIds);
  void Clear() noexcept;

  const std::list<RuntimeImage>& Images() const { return images_; }
  // The smallest non-negative id no image has.
  int32_t FreeId() const { return released_.empty() ? next_ : released_.begin()->first; }
  // Appends the image. May throw std::bad_alloc, and then nothing changed.
  void Add(RuntimeImage image);
  // Removes the first image with the id; its place among the run-time images
  // before it went, or -1 when none has the id.
  int32_t Remove(int32_t id) noexcept;

 private:
  using Key = std::pair<int32_t, uint32_t>;

  bool Used(int32_t id) const noexcept;
  void SkipUsed() noexcept;
  int32_t Rank(uint32_t slot) const noexcept;
  void Decrement(uint32_t slot) noexcept;
  void Renumber() noexcept;

  std::list<RuntimeImage> images_;
  std::vector<std::list<RuntimeImage>::iterator> slots_;
  std::vector<int32_t> live_;
  std::set<Key> byId_;
  std::vector<int32_t> moduleIds_;
  int32_t next_ = 0;
  std::set<Key> released_;
};

}  // namespace pellamy
