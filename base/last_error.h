#pragma once
#include <cstdint>

namespace pellamy {

// The thread's last-error value: the channel through which failures cross
// subsystems (a false result plus a code here), as the platform's own
// last-error value does.
uint32_t LastErrorCode();
void SetLastErrorCode(uint32_t code);

}  // namespace pellamy
