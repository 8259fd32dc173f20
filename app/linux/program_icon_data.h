#pragma once
#include <cstddef>

namespace pellamy {

// The program icon file (the same one the Windows program carries), made
// at build time and compiled in.
extern const unsigned char kProgramIconFile[];
extern const size_t kProgramIconFileSize;

}  // namespace pellamy
