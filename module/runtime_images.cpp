#include "module/runtime_images.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace pellamy {

namespace {

size_t LowBit(size_t i) { return i & (~i + 1); }

}  // namespace

void RuntimeImageList::Reset(std::vector<int32_t> moduleIds) {
  Clear();
  std::sort(moduleIds.begin(), moduleIds.end());
  moduleIds.erase(std::unique(moduleIds.begin(), moduleIds.end()), moduleIds.end());
  moduleIds_ = std::move(moduleIds);
  SkipUsed();
}

void RuntimeImageList::Clear() noexcept {
  images_.clear();
  slots_.clear();
  live_.clear();
  byId_.clear();
  moduleIds_.clear();
  next_ = 0;
  released_.clear();
}

void RuntimeImageList::Add(RuntimeImage image) {
  const int32_t id = image.id;
  const size_t slots = slots_.size();
  const size_t node = slots + 1;
  // The new node covers its own slot and those of nodes (node - LowBit, node).
  const int32_t covered =
      1 + Rank(static_cast<uint32_t>(node - 1)) - Rank(static_cast<uint32_t>(node - LowBit(node)));
  images_.push_back(std::move(image));
  try {
    slots_.push_back(std::prev(images_.end()));
    live_.push_back(covered);
    const Key key{id, static_cast<uint32_t>(slots)};
    // A released id is taken again with its own node.
    if (auto taken = released_.extract(Key{id, 0})) {
      taken.value() = key;
      byId_.insert(std::move(taken));
    } else {
      byId_.insert(key);
    }
  } catch (...) {
    images_.pop_back();
    slots_.erase(slots_.begin() + static_cast<ptrdiff_t>(slots), slots_.end());
    live_.erase(live_.begin() + static_cast<ptrdiff_t>(slots), live_.end());
    throw;
  }
  if (id == next_) SkipUsed();
}

int32_t RuntimeImageList::Remove(int32_t id) noexcept {
  const auto key = byId_.lower_bound(Key{id, 0});
  if (key == byId_.end() || key->first != id) return -1;
  const uint32_t slot = key->second;
  const int32_t place = Rank(slot);
  images_.erase(slots_[slot]);
  slots_[slot] = images_.end();
  auto gone = byId_.extract(key);
  Decrement(slot);
  // The id is free again unless another image has it; ids at or above next_
  // are found free by SkipUsed, and module ids and negative ones never are.
  if (id >= 0 && id < next_ && !Used(id)) {
    gone.value() = Key{id, 0};
    released_.insert(std::move(gone));
  }
  if (slots_.size() - images_.size() > images_.size()) Renumber();
  return place;
}

bool RuntimeImageList::Used(int32_t id) const noexcept {
  if (std::binary_search(moduleIds_.begin(), moduleIds_.end(), id)) return true;
  const auto it = byId_.lower_bound(Key{id, 0});
  return it != byId_.end() && it->first == id;
}

void RuntimeImageList::SkipUsed() noexcept {
  while (next_ < std::numeric_limits<int32_t>::max() && Used(next_)) ++next_;
}

int32_t RuntimeImageList::Rank(uint32_t slot) const noexcept {
  int32_t count = 0;
  for (size_t i = slot; i > 0; i -= LowBit(i)) count += live_[i - 1];
  return count;
}

void RuntimeImageList::Decrement(uint32_t slot) noexcept {
  for (size_t i = size_t{slot} + 1; i <= live_.size(); i += LowBit(i)) --live_[i - 1];
}

void RuntimeImageList::Renumber() noexcept {
  // An image's new slot is its rank, which keeps the order of the keys.
  std::set<Key> renumbered;
  while (!byId_.empty()) {
    auto node = byId_.extract(byId_.begin());
    node.value().second = static_cast<uint32_t>(Rank(node.value().second));
    renumbered.insert(renumbered.end(), std::move(node));
  }
  byId_.swap(renumbered);
  size_t left = 0;
  for (const auto& slot : slots_) {
    if (slot != images_.end()) slots_[left++] = slot;
  }
  slots_.resize(left, images_.end());
  live_.resize(left);
  // Every slot is taken: node i counts the LowBit(i) slots it covers.
  for (size_t i = 1; i <= left; ++i) live_[i - 1] = static_cast<int32_t>(LowBit(i));
}

}  // namespace pellamy
