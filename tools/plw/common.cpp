#include <cstdio>

#include "character/error_messages.h"
#include "tools/plw/commands.h"

namespace pellamy::plw {

std::string ErrorLine(uint32_t code, const std::string& label) {
  return ErrorLineUtf8(code, label, SystemUiLanguage());
}

std::string ErrorLine(uint32_t code, const std::string& label, UiLanguage language) {
  return ErrorLineUtf8(code, label, language);
}

std::string DefaultSettingsPath(const char* argv0) {
  std::string path = argv0 ? argv0 : "plw";
  size_t slash = path.find_last_of("/\\");
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ".ini";
  return path.substr(0, dot) + ".ini";
}

}  // namespace pellamy::plw
