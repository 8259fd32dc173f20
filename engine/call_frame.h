#pragma once
#include <cstdint>
#include <string>

namespace pellamy {

// Sizes of the eight arrays of one procedure run.
struct FrameCounts {
  uint32_t intLocals = 0;
  uint32_t uintLocals = 0;
  uint32_t stringLocals = 0;
  uint32_t realLocals = 0;
  uint32_t intRefs = 0;
  uint32_t uintRefs = 0;
  uint32_t stringRefs = 0;
  uint32_t realRefs = 0;
};

// The variables of one run of a procedure: four arrays of locals (locals and
// by-value parameters) and four of reference slots (addresses of elements a
// caller passed by reference: module variables, a live frame further up the
// chain, or host storage). The arrays live in the engine's frame arena and
// are released, LIFO, when the run returns; the frame never owns what its
// reference slots point at. An unbound slot holds nullptr.
struct CallFrame {
  int32_t* intLocals = nullptr;
  uint32_t* uintLocals = nullptr;
  std::string* stringLocals = nullptr;
  float* realLocals = nullptr;
  // Both integer kinds share one element type: the address of a 32-bit
  // element of either kind.
  int32_t** intRefs = nullptr;
  int32_t** uintRefs = nullptr;
  std::string** stringRefs = nullptr;
  float** realRefs = nullptr;
  FrameCounts counts;
};

}  // namespace pellamy
