/*
 * Works out where the settings files lie, from strings alone: nothing here touches the disk or
 * reads the environment, so the caller passes in whether the program is installed, whether its
 * folder can be written and what the variables hold. The Windows paths fall back to the file
 * beside the program, and PlwSettingsPath to a bare file name.
 */
#include "app/settings_file.h"

#include <string_view>

namespace pellamy {
namespace {

constexpr std::string_view kSettingsExtension = ".ini";
constexpr std::string_view kInstalledFolderName = "Pellamy";
constexpr std::string_view kInstalledFileName = "pellamy.ini";
constexpr std::string_view kPlwFileName = "plw.ini";
constexpr std::string_view kConfigFolderName = "pellamy";

// An environment variable as given, null when unset or empty.
const char* Setting(const char* value) {
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// A native path is UTF-8, whose multi-byte characters hold no ASCII byte.
size_t NameBegin(const std::string& path) {
  // The colon counts as a separator for a drive without a slash: in C:plw.exe the name begins at
  // index 2.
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
  // A dot before the name belongs to a folder. In /opt/my.app/plw the last dot is at index 7 and
  // the name begins at 12, so .ini is added at the end; in C:\x\plw.exe the .exe is replaced.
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
  // An empty folder stands for both cases: not installed, or installed with no application-data
  // folder known.
  if (folder.empty()) return SettingsPathForProgram(programPath);
  return folder + "\\" + std::string(kInstalledFileName);
}

std::string PlwSettingsPath(const char* xdgConfigHome, const char* home) {
  const std::string file = std::string(kConfigFolderName) + "/" + std::string(kPlwFileName);
  // A relative XDG_CONFIG_HOME is invalid and ignored.
  if (const char* config = Setting(xdgConfigHome); config != nullptr && config[0] == '/') {
    return std::string(config) + (EndsWithSeparator(config) ? "" : "/") + file;
  }
  if (const char* h = Setting(home)) {
    // Home, unlike XDG_CONFIG_HOME, is taken without a test for an absolute path. A separator at
    // its end is not doubled: / gives /.config/pellamy/plw.ini.
    return std::string(h) + (EndsWithSeparator(h) ? "" : "/") + ".config/" + file;
  }
  return std::string(kPlwFileName);
}

std::string PlwSettingsPathWindows(const std::string& programPath, bool besideWritable,
                                   const std::string& appDataFolder) {
  // The file name depends on the branch: beside the program it follows the program's own name,
  // while in the application-data folder it is plw.ini even for a renamed program.
  if (besideWritable || appDataFolder.empty()) return SettingsPathForProgram(programPath);
  return appDataFolder + (EndsWithSeparator(appDataFolder) ? "" : "\\") +
         std::string(kInstalledFolderName) + "\\" + std::string(kPlwFileName);
}

}  // namespace pellamy
