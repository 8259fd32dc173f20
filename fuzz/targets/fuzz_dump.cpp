/*
 * Feeds each fuzzer input to DumpCase as raw bytes, always returning 0.
 */
#include <cstddef>
#include <cstdint>

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pellamy::fuzz::DumpCase(pellamy::fuzz::Bytes(data, size));
  return 0;
}
