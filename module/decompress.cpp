#include "module/decompress.h"

#include <cstdint>
#include <cstring>

#include "module/format.h"

namespace pellamy {

namespace {
using fmt::kItemsPerGroup;
using fmt::kMaxMatch;
using fmt::kMinMatch;
}  // namespace

uint64_t MaxExpandedBody(uint64_t inputSize) {
  constexpr uint64_t kGroupBytes = 1 + 2 * kItemsPerGroup;
  return (inputSize / kGroupBytes + 1) * kItemsPerGroup * kMaxMatch;
}

namespace {

// Copies a back-reference of `length` bytes from `distance` bytes behind
// dst. May write up to 15 bytes past the end of the copy; callers leave that
// much room (those bytes are overwritten by what follows). Wide copies read
// only bytes written before them: a short distance is first widened to a
// multiple of itself of at least 8, which repeats the same bytes.
inline void CopyWithSlack(uint8_t* dst, size_t distance, size_t length) {
  if (distance >= 16) {
    const uint8_t* src = dst - distance;
    for (size_t k = 0; k < length; k += 16) std::memcpy(dst + k, src + k, 16);
    return;
  }
  if (distance == 1) {
    const uint64_t pattern = dst[-1] * 0x0101010101010101ull;
    for (size_t k = 0; k < length; k += 8) std::memcpy(dst + k, &pattern, 8);
    return;
  }
  size_t k = 0;
  const uint8_t* src = dst - distance;
  if (distance < 8) {
    const size_t wide = distance * ((8 + distance - 1) / distance);
    for (; k < wide && k < length; ++k) dst[k] = src[k];
    src = dst - wide;
  }
  for (; k < length; k += 8) std::memcpy(dst + k, src + k, 8);
}

constexpr size_t kGroupInput = 1 + 2 * kItemsPerGroup;
constexpr size_t kGroupOutput = kItemsPerGroup * kMaxMatch + 16;

}  // namespace

bool ExpandBody(const uint8_t* input, size_t inputSize, uint8_t* block, size_t headerSize,
                size_t blockSize) {
  size_t in = 0;
  size_t out = headerSize;
  // Whole groups far from both ends need no per-item length checks.
  while (inputSize - in >= kGroupInput && blockSize - out >= kGroupOutput) {
    unsigned control = input[in++];
    if (control == 0) {  // eight literals
      std::memcpy(block + out, input + in, kItemsPerGroup);
      in += kItemsPerGroup;
      out += kItemsPerGroup;
      continue;
    }
    for (unsigned bit = 0; bit < kItemsPerGroup; ++bit, control >>= 1) {
      if ((control & 1) == 0) {
        block[out++] = input[in++];
        continue;
      }
      size_t distance = static_cast<size_t>(input[in]) + 1;
      size_t length = static_cast<size_t>(input[in + 1]) + kMinMatch;
      in += 2;
      if (distance > out) return false;
      CopyWithSlack(block + out, distance, length);
      out += length;
    }
  }
  while (out != blockSize) {
    if (in >= inputSize) return false;
    unsigned control = input[in++];
    for (unsigned bit = 0; bit < kItemsPerGroup && out != blockSize; ++bit, control >>= 1) {
      if ((control & 1) == 0) {
        if (in >= inputSize) return false;
        block[out++] = input[in++];
        continue;
      }
      if (inputSize - in < 2) return false;
      size_t distance = static_cast<size_t>(input[in]) + 1;
      size_t length = static_cast<size_t>(input[in + 1]) + kMinMatch;
      in += 2;
      if (distance > out || length > blockSize - out) return false;
      // Byte by byte in increasing order, so a short distance repeats the
      // last `distance` bytes.
      uint8_t* dst = block + out;
      const uint8_t* src = dst - distance;
      for (size_t k = 0; k < length; ++k) dst[k] = src[k];
      out += length;
    }
  }
  return true;
}

}  // namespace pellamy
