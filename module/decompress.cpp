#include "module/decompress.h"

#include <cstring>

namespace pellamy {

namespace {
constexpr unsigned kItemsPerGroup = 8;
constexpr size_t kMinMatch = 2;
constexpr size_t kMaxMatch = 257;
}  // namespace

uint64_t MaxExpandedBody(uint64_t inputSize) {
  constexpr uint64_t kGroupBytes = 1 + 2 * kItemsPerGroup;
  return (inputSize / kGroupBytes + 1) * kItemsPerGroup * kMaxMatch;
}

bool ExpandBody(const uint8_t* input, size_t inputSize, uint8_t* block, size_t headerSize,
                size_t blockSize) {
  size_t in = 0;
  size_t out = headerSize;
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
      uint8_t* dst = block + out;
      const uint8_t* src = dst - distance;
      if (distance >= length) {
        std::memcpy(dst, src, length);
      } else {
        // Overlapping copy: byte by byte, so a short distance repeats the
        // last `distance` bytes.
        for (size_t k = 0; k < length; ++k) dst[k] = src[k];
      }
      out += length;
    }
  }
  return true;
}

}  // namespace pellamy
