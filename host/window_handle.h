#pragma once
#include <cstdint>

namespace pellamy {

// A window of the desktop as the platform names it, opaque to the core.
// 0 is no window.
using WindowHandle = uintptr_t;
inline constexpr WindowHandle kNoWindow = 0;

}  // namespace pellamy
