#pragma once
#include <cstdint>

namespace pellamy {

// The process-wide pseudo-random source of the random natives: integers
// 0 ... 32767, uniformly distributed, one sequence shared by every module.
// The program seeds it once at start (from the tick count); a run that is
// seeded with the same number draws the same sequence on every build.
inline constexpr int32_t kRandomMax = 32767;

void SeedRandom(uint32_t seed);
int32_t DrawRandom();

}  // namespace pellamy
