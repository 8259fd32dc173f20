#pragma once
#include <cstddef>

namespace pellamy {

// Longest path the platform's path buffers hold, NUL not counted. A module
// path, a file a script names, the open-file dialog's name and a path in the
// recent list all keep to it.
inline constexpr size_t kMaxPath = 259;

}  // namespace pellamy
