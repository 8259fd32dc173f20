#include "module/compress.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#include "module/format.h"

namespace pellamy {

namespace {

using fmt::kMaxMatch;
using fmt::kMinMatch;
constexpr size_t kWindow = fmt::kMatchWindow;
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

// Earlier positions with the same two bytes, nearest first: prev[i] is the
// last position before i whose pair equals the pair at i (kNone: none).
// Only pairs can start a back-reference, so these are all the candidates.
class PairChains {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;
  PairChains(const uint8_t* block, size_t size) : prev_(size, kNone) {
    std::vector<uint32_t> head(65536, kNone);
    for (size_t i = 0; i + 1 < size; ++i) {
      const uint32_t key = static_cast<uint32_t>(block[i]) << 8 | block[i + 1];
      prev_[i] = head[key];
      head[key] = static_cast<uint32_t>(i);
    }
  }
  uint32_t Before(size_t i) const { return prev_[i]; }

 private:
  std::vector<uint32_t> prev_;
};

// The longest matches at one position as the distance grows: each step is
// the nearest distance whose match is longer than every nearer one.
struct Staircase {
  std::array<uint16_t, kWindow> length{};
  std::array<uint16_t, kWindow> distance{};
  size_t steps = 0;
  size_t Longest() const { return steps == 0 ? 0 : length[steps - 1]; }
  // The nearest distance whose match reaches `wanted` bytes.
  uint16_t Nearest(size_t wanted) const {
    size_t k = 0;
    while (length[k] < wanted) ++k;
    return distance[k];
  }
};

// How far a and b agree from `from` on, up to limit: eight bytes at a time,
// the first differing byte found from the lowest set bit of their
// difference.
inline size_t MatchLength(const uint8_t* a, const uint8_t* b, size_t from, size_t limit) {
  size_t l = from;
  if constexpr (std::endian::native == std::endian::little) {
    for (; l + 8 <= limit; l += 8) {
      uint64_t x, y;
      std::memcpy(&x, a + l, 8);
      std::memcpy(&y, b + l, 8);
      if (x != y) return l + static_cast<size_t>(std::countr_zero(x ^ y)) / 8;
    }
  }
  while (l < limit && a[l] == b[l]) ++l;
  return l;
}

void FindMatches(const uint8_t* block, size_t i, size_t blockSize, const PairChains& chains,
                 Staircase& stairs) {
  stairs.steps = 0;
  if (blockSize - i < kMinMatch) return;
  const size_t limit = std::min(kMaxMatch, blockSize - i);
  const size_t reach = std::min(kWindow, i);
  size_t best = 0;
  for (uint32_t j = chains.Before(i); j != PairChains::kNone && i - j <= reach;
       j = chains.Before(j)) {
    // A match longer than the best so far must also agree at its last byte.
    if (best != 0 && block[j + best] != block[i + best]) continue;
    const size_t l = MatchLength(block + j, block + i, kMinMatch, limit);
    if (l <= best) continue;
    best = l;
    stairs.length[stairs.steps] = static_cast<uint16_t>(l);
    stairs.distance[stairs.steps] = static_cast<uint16_t>(i - j);
    ++stairs.steps;
    if (best == limit) break;
  }
}

}  // namespace

std::vector<uint8_t> CompressBody(const uint8_t* block, size_t headerSize, size_t blockSize,
                                  ParseMode mode) {
  std::vector<uint8_t> out;
  if (blockSize <= headerSize) return out;
  const size_t n = blockSize - headerSize;
  std::vector<Choice> choice(n);
  const PairChains chains(block, blockSize);
  Staircase stairs;

  // Walk backwards so that, for the optimal parse, every position knows the
  // cheapest cost from there to the end. That cost never grows along the
  // body (a match at k leaves one a byte shorter at k + 1), so of the
  // lengths a match allows the longest reaches the cheapest rest, and the
  // shortest length that reaches the same cost is found by bisection.
  std::vector<uint32_t> cost;
  if (mode == ParseMode::Optimal) cost.assign(n + 1, 0);
  for (size_t k = n; k-- > 0;) {
    FindMatches(block, headerSize + k, blockSize, chains, stairs);
    const size_t best = stairs.Longest();
    if (mode == ParseMode::Greedy) {
      if (best >= kMinMatch)
        choice[k] = Choice{static_cast<uint16_t>(best), stairs.distance[stairs.steps - 1]};
      continue;
    }
    uint32_t bestCost = kLiteralCost + cost[k + 1];
    size_t bestLength = 1;
    if (best >= kMinMatch && kReferenceCost + cost[k + best] < bestCost) {
      const uint32_t target = cost[k + best];
      size_t lo = kMinMatch, hi = best;  // the first l with cost[k + l] == target
      while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (cost[k + mid] <= target) {
          hi = mid;
        } else {
          lo = mid + 1;
        }
      }
      bestLength = lo;
      bestCost = kReferenceCost + target;
    }
    cost[k] = bestCost;
    if (bestLength >= kMinMatch)
      choice[k] = Choice{static_cast<uint16_t>(bestLength), stairs.Nearest(bestLength)};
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

}  // namespace pellamy
