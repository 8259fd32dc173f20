/*
 * Owns the natives in an ordered map and mirrors ids 0 to 1023 as pointers in a vector, so small
 * ids are found by index.
 */
#include "engine/native_table.h"

namespace pellamy {

void NativeTable::Register(int32_t id, NativeFunction fn) {
  auto [it, inserted] = map_.insert_or_assign(id, std::move(fn));
  if (id >= 0 && id < kDenseLimit) {
    if (dense_.size() <= static_cast<size_t>(id))
      dense_.resize(static_cast<size_t>(id) + 1, nullptr);
    // Map nodes stay put, so this pointer survives later registrations, and replacing a native
    // assigns into the same node.
    dense_[static_cast<size_t>(id)] = &it->second;
  }
  (void)inserted;
}

const NativeFunction* NativeTable::FindSparse(int32_t id) const {
  if (id >= 0 && id < kDenseLimit) return nullptr;  // dense ids are all in dense_
  auto it = map_.find(id);
  return it == map_.end() ? nullptr : &it->second;
}

std::vector<int32_t> NativeTable::Ids() const {
  std::vector<int32_t> ids;
  ids.reserve(map_.size());
  // The map iterates by key, which gives the ascending order.
  for (const auto& entry : map_) ids.push_back(entry.first);
  return ids;
}

}  // namespace pellamy
