/*
 * Keeps one code per thread, zero until set; reading leaves it unchanged.
 */
#include "base/last_error.h"

namespace pellamy {

namespace {
thread_local uint32_t lastError = 0;
}

uint32_t LastErrorCode() { return lastError; }
void SetLastErrorCode(uint32_t code) { lastError = code; }

}  // namespace pellamy
