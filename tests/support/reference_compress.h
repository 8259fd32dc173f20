#pragma once
// The module compressor as it was before its match finder: at every position
// it updates the match length of all 256 distances. Kept only as the
// reference that the compressor's output is compared with, byte for byte
// (tests), and timed against (bench/compress_bench).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "module/compress.h"

namespace pellamy::reference {

constexpr size_t kWindow = 256;
constexpr size_t kMinMatch = 2;
constexpr size_t kMaxMatch = 257;
// Costs in bits: an item plus its control bit.
constexpr uint32_t kLiteralCost = 9;
constexpr uint32_t kReferenceCost = 17;

struct Choice {
  uint16_t length = 1;    // 1: literal
  uint16_t distance = 0;  // 1 .. 256
};

class StreamWriter {
 public:
  explicit StreamWriter(std::vector<uint8_t>& out) : out_(out) {}
  void Literal(uint8_t byte) {
    Bit(false);
    out_.push_back(byte);
  }
  void Reference(size_t distance, size_t length) {
    Bit(true);
    out_.push_back(static_cast<uint8_t>(distance - 1));
    out_.push_back(static_cast<uint8_t>(length - kMinMatch));
  }

 private:
  void Bit(bool set) {
    if (bits_ == 8) {
      control_ = out_.size();
      out_.push_back(0);
      bits_ = 0;
    }
    if (set) out_[control_] = static_cast<uint8_t>(out_[control_] | (1u << bits_));
    ++bits_;
  }
  std::vector<uint8_t>& out_;
  size_t control_ = 0;
  unsigned bits_ = 8;
};

// Match lengths for every distance at one position, updated from the
// position after it: len[d] at i = data[i] == data[i - d] ? len[d] at i+1 + 1 : 0.
struct MatchTable {
  std::array<uint16_t, kWindow + 1> len{};
};

inline std::vector<uint8_t> ReferenceCompressBody(const uint8_t* block, size_t headerSize,
                                                  size_t blockSize, ParseMode mode) {
  std::vector<uint8_t> out;
  if (blockSize <= headerSize) return out;
  const size_t n = blockSize - headerSize;
  std::vector<Choice> choice(n);

  // Walk backwards so every position knows its match lengths and, for the
  // optimal parse, the cheapest cost from there to the end.
  MatchTable table;
  std::vector<uint32_t> cost;
  if (mode == ParseMode::Optimal) cost.assign(n + 1, 0);
  for (size_t k = n; k-- > 0;) {
    const size_t i = headerSize + k;
    const size_t remaining = n - k;
    const size_t maxDistance = std::min(kWindow, i);
    size_t best = 0, bestDistance = 0;
    for (size_t d = 1; d <= kWindow; ++d) {
      uint16_t l = 0;
      if (d <= maxDistance && block[i] == block[i - d]) {
        l = static_cast<uint16_t>(std::min<size_t>(table.len[d] + 1u, kMaxMatch));
      }
      table.len[d] = l;
      size_t usable = std::min<size_t>(l, remaining);
      if (usable > best) {
        best = usable;
        bestDistance = d;
      }
    }
    if (mode == ParseMode::Greedy) {
      if (best >= kMinMatch)
        choice[k] = Choice{static_cast<uint16_t>(best), static_cast<uint16_t>(bestDistance)};
      continue;
    }
    uint32_t bestCost = kLiteralCost + cost[k + 1];
    size_t bestLength = 1;
    for (size_t l = kMinMatch; l <= best; ++l) {
      uint32_t c = kReferenceCost + cost[k + l];
      if (c < bestCost) {
        bestCost = c;
        bestLength = l;
      }
    }
    cost[k] = bestCost;
    if (bestLength >= kMinMatch) {
      // The nearest distance that reaches the chosen length.
      size_t d = 1;
      while (std::min<size_t>(table.len[d], remaining) < bestLength) ++d;
      choice[k] = Choice{static_cast<uint16_t>(bestLength), static_cast<uint16_t>(d)};
    }
  }

  StreamWriter writer(out);
  for (size_t k = 0; k < n;) {
    const Choice& c = choice[k];
    if (c.length >= kMinMatch) {
      writer.Reference(c.distance, c.length);
      k += c.length;
    } else {
      writer.Literal(block[headerSize + k]);
      ++k;
    }
  }
  return out;
}

}  // namespace pellamy::reference
