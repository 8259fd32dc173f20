#pragma once
#include <windows.h>

namespace pellamy {

class ScriptEngine;

// The module's icon of a size (small 16 x 16, large 32 x 32) as a new icon
// handle that the caller destroys: the second icon of that size when the
// platform can make one of it, else the first; null when neither exists.
HICON CreateModuleIcon(const ScriptEngine& engine, bool small);

// The program's own icon (resource 101) at that size; the caller destroys it.
HICON CreateProgramIcon(bool small);

}  // namespace pellamy
