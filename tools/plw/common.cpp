#include <cstdio>

#include "character/error_messages.h"
#include "host/text.h"
#include "tools/plw/commands.h"

namespace pellamy::plw {

std::string ErrorLine(uint32_t code, const std::string& label) {
  std::string message = FormatErrorMessage(code, label);
  for (char& c : message) {
    if (c == '\n') c = ' ';
  }
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "0x%08X ", static_cast<unsigned>(code));
  return prefix + Cp932ToUtf8(message);
}

std::string DefaultSettingsPath(const char* argv0) {
  std::string path = argv0 ? argv0 : "plw";
  size_t slash = path.find_last_of("/\\");
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ".ini";
  return path.substr(0, dot) + ".ini";
}

}  // namespace pellamy::plw
