#include "app/settings_file.h"

#include <string_view>

namespace pellamy {
namespace {

constexpr std::string_view kSettingsExtension = ".ini";

}  // namespace

std::string SettingsPathForProgram(const std::string& programPath) {
  // A native path is UTF-8, whose multi-byte characters hold no ASCII byte.
  const size_t separator = programPath.find_last_of("\\/:");
  const size_t nameBegin = separator == std::string::npos ? 0 : separator + 1;
  const size_t dot = programPath.rfind('.');
  const size_t stem = (dot == std::string::npos || dot < nameBegin) ? programPath.size() : dot;
  return programPath.substr(0, stem) + std::string(kSettingsExtension);
}

}  // namespace pellamy
