#include "app/settings_file.h"

#include <string_view>

#include "base/cp932.h"

namespace pellamy {
namespace {

constexpr std::string_view kSettingsExtension = ".ini";

bool IsFolderSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

}  // namespace

std::string SettingsPathForProgram(const std::string& programPath) {
  size_t nameBegin = 0;
  for (size_t i = 0; i < programPath.size(); ++i) {
    if (IsFolderSeparator(programPath[i])) {
      nameBegin = i + 1;
    } else if (IsCp932LeadByte(programPath[i])) {
      ++i;
    }
  }
  // '.' is below the trail-byte range, so a plain search is safe.
  const size_t dot = programPath.rfind('.');
  const size_t stem = (dot == std::string::npos || dot < nameBegin) ? programPath.size() : dot;
  return programPath.substr(0, stem) + std::string(kSettingsExtension);
}

}  // namespace pellamy
