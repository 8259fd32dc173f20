/*
 * Inserts decoded statements into a linear-probing hash table, and empties it together with the
 * programs its entries index.
 */
#include "engine/decoded_statements.h"

#include <algorithm>
#include <utility>

namespace pellamy {

const FastStatement& DecodedStatements::Add(const FastStatement& s) {
  if ((count_ + 1) * 2 > table_.size()) {
    // Grown and filled again: entries hold no addresses.
    std::vector<FastStatement> old = std::move(table_);
    // Sizes stay powers of two so that mask_ can wrap an index; the 33rd entry (66 > 64) grows 64
    // slots to 128, keeping empty slots to end every probe.
    table_.assign(std::max<size_t>(64, old.size() * 2), FastStatement{});
    mask_ = static_cast<uint32_t>(table_.size() - 1);
    for (const FastStatement& e : old) {
      if (e.key == 0) continue;
      uint32_t i = ((e.key - 1) >> 1) & mask_;
      while (table_[i].key != 0) i = (i + 1) & mask_;
      table_[i] = e;
    }
  }
  uint32_t i = ((s.key - 1) >> 1) & mask_;
  while (table_[i].key != 0) i = (i + 1) & mask_;
  table_[i] = s;
  ++count_;
  return table_[i];
}

void DecodedStatements::Clear(uint64_t imageWrites) {
  table_.clear();
  intPrograms.clear();
  callExpressions.clear();
  realPrograms.clear();
  // With a zero mask, Find returns nullptr before indexing the emptied table.
  mask_ = 0;
  count_ = 0;
  imageWrites_ = imageWrites;
}

}  // namespace pellamy
