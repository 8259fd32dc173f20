/*
 * Hands out the smallest free image id by moving a frontier, next_, forward over used ids and
 * remembering the gaps that open behind it. With module ids 0, 1 and 3, Reset leaves the frontier
 * at 2; taking 2 moves it to 4, and releasing 2 makes it a gap that is offered again before 4.
 */
#include "module/image_ids.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace pellamy {

void ImageIds::Reset(std::vector<int32_t> moduleIds) {
  std::sort(moduleIds.begin(), moduleIds.end());
  moduleIds.erase(std::unique(moduleIds.begin(), moduleIds.end()), moduleIds.end());
  moduleIds_ = std::move(moduleIds);
  taken_.clear();
  released_.clear();
  next_ = 0;
  SkipUsed();
}

void ImageIds::Clear() {
  moduleIds_.clear();
  taken_.clear();
  released_.clear();
  next_ = 0;
}

void ImageIds::Take(int32_t id) {
  auto it = taken_.find(id);
  if (it != taken_.end()) {
    ++it->second;
    return;
  }
  // A released id lies below next_, so taking it again leaves the frontier where it is.
  if (auto node = released_.extract(id)) {
    node.mapped() = 1;
    taken_.insert(std::move(node));
    return;
  }
  taken_.emplace(id, 1);
  if (id == next_) SkipUsed();
}

void ImageIds::Release(int32_t id) noexcept {
  auto it = taken_.find(id);
  if (it == taken_.end() || --it->second > 0) return;
  auto node = taken_.extract(it);
  // Ids at or above next_ are found free again by SkipUsed; module ids and
  // negative ones are never free.
  if (id >= 0 && id < next_ && !IsModuleId(id)) released_.insert(std::move(node));
}

bool ImageIds::IsModuleId(int32_t id) const noexcept {
  return std::binary_search(moduleIds_.begin(), moduleIds_.end(), id);
}

void ImageIds::SkipUsed() noexcept {
  while (next_ < std::numeric_limits<int32_t>::max() && Used(next_)) ++next_;
}

}  // namespace pellamy
