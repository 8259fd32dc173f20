#include "app/settings_file.h"

#include <string_view>

namespace pellamy {
namespace {

constexpr std::string_view kSettingsExtension = ".ini";
constexpr std::string_view kInstalledFolderName = "Pellamy";
constexpr std::string_view kInstalledFileName = "pellamy.ini";

// A native path is UTF-8, whose multi-byte characters hold no ASCII byte.
size_t NameBegin(const std::string& path) {
  const size_t separator = path.find_last_of("\\/:");
  return separator == std::string::npos ? 0 : separator + 1;
}

bool EndsWithSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '\\' || path.back() == '/');
}

}  // namespace

std::string SettingsPathForProgram(const std::string& programPath) {
  const size_t nameBegin = NameBegin(programPath);
  const size_t dot = programPath.rfind('.');
  const size_t stem = (dot == std::string::npos || dot < nameBegin) ? programPath.size() : dot;
  return programPath.substr(0, stem) + std::string(kSettingsExtension);
}

std::string InstalledMarkerPath(const std::string& programPath) {
  return programPath.substr(0, NameBegin(programPath)) + std::string(kInstalledMarkerName);
}

std::string HostSettingsFolder(bool installed, const std::string& appDataFolder) {
  if (!installed || appDataFolder.empty()) return std::string();
  return appDataFolder + (EndsWithSeparator(appDataFolder) ? "" : "\\") +
         std::string(kInstalledFolderName);
}

std::string HostSettingsPath(const std::string& programPath, bool installed,
                             const std::string& appDataFolder) {
  const std::string folder = HostSettingsFolder(installed, appDataFolder);
  if (folder.empty()) return SettingsPathForProgram(programPath);
  return folder + "\\" + std::string(kInstalledFileName);
}

}  // namespace pellamy
