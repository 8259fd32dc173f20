#pragma once
#include <string>

namespace pellamy {

// The settings file beside the program: the program's path with its file
// name's extension (from the name's last ".") replaced by ".ini", or ".ini"
// added when the name has no ".". The path is a native path (UTF-8).
std::string SettingsPathForProgram(const std::string& programPath);

}  // namespace pellamy
