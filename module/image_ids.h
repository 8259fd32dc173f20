#pragma once
#include <cstdint>
#include <map>
#include <vector>

namespace pellamy {

// The ids of a module's images, its own and those loaded while it runs, and
// the smallest non-negative id that none of them has: the id the next
// run-time image takes. Each step costs O(log n), so that a script that loads
// thousands of images does not pay a pass over all of them per load.
//
//   moduleIds_   the module's own ids, sorted, fixed while it is loaded
//   taken_       id -> how many run-time images have it
//   next_        every id in [0, next_) is a module id, taken, or released;
//                next_ itself is none of the first two
//   released_    the free ids below next_ (the mapped value is unused)
//
// taken_ and released_ have one node type, and a node moves from one to the
// other as its id is freed or taken again: an unload never allocates.
class ImageIds {
 public:
  // Starts over with the module's own ids (any order, repeats and negative
  // ids allowed) and no run-time images. May throw std::bad_alloc.
  void Reset(std::vector<int32_t> moduleIds);
  void Clear();

  // The smallest non-negative id no image has.
  int32_t Free() const { return released_.empty() ? next_ : released_.begin()->first; }
  // A run-time image with this id now exists. May throw std::bad_alloc, and
  // then nothing changed.
  void Take(int32_t id);
  // A run-time image with this id is gone; its id is free again unless
  // another image still has it. Never throws.
  void Release(int32_t id) noexcept;

 private:
  bool IsModuleId(int32_t id) const noexcept;
  bool Used(int32_t id) const noexcept { return IsModuleId(id) || taken_.count(id) != 0; }
  void SkipUsed() noexcept;

  std::vector<int32_t> moduleIds_;
  std::map<int32_t, int32_t> taken_;
  std::map<int32_t, int32_t> released_;
  int32_t next_ = 0;
};

}  // namespace pellamy
