#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pellamy {

enum class ParseMode {
  // Shortest encoding: a dynamic programme over the whole body picks, at
  // every position, the literal or back-reference that ends the cheapest
  // path to the end.
  Optimal,
  // The longest match at each position, else a literal.
  Greedy,
};

// Compresses block[headerSize .. blockSize) into the module stream that
// ExpandBody reads. Back-references may reach into the header bytes, as the
// decoder allows. The output is a pure function of the input.
std::vector<uint8_t> CompressBody(const uint8_t* block, size_t headerSize, size_t blockSize,
                                  ParseMode mode = ParseMode::Optimal);

}  // namespace pellamy
