#pragma once
#include <string>

namespace pellamy {

// The settings file beside the program: the program's path with its file
// name's extension (from the name's last ".") replaced by ".ini", or ".ini"
// added when the name has no ".". Texts are cp932, so a trail byte 0x5C is
// no folder separator.
std::string SettingsPathForProgram(const std::string& programPath);

}  // namespace pellamy
