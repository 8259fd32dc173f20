#include "natives/random_source.h"

namespace pellamy {

namespace {

// A 64-bit linear congruential generator whose top bits are the output: the
// high bits of such a generator have full period and pass the usual tests,
// and the arithmetic is the same on every build.
constexpr uint64_t kMultiplier = 6364136223846793005ull;
constexpr uint64_t kIncrement = 1442695040888963407ull;
constexpr int kOutputShift = 49;  // 64 - 15 bits of output

uint64_t state = 1 * kMultiplier + kIncrement;  // as if seeded with 1

}  // namespace

void SeedRandom(uint32_t seed) {
  state = seed;
  // One step so that small neighbouring seeds do not start alike.
  state = state * kMultiplier + kIncrement;
}

int32_t DrawRandom() {
  state = state * kMultiplier + kIncrement;
  return static_cast<int32_t>(state >> kOutputShift) & kRandomMax;
}

}  // namespace pellamy
