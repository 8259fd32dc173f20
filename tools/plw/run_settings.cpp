#include "tools/plw/run_settings.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/settings_file.h"
#include "host/text.h"

namespace pellamy::plw::run {
namespace {

namespace fs = std::filesystem;

fs::path NativePath(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

#ifdef _WIN32
// A folder the user may not write to (Program Files) is found by trying: the
// file itself when it is there, else a file made and removed at once.
bool TakesFiles(const std::string& settingsPath) {
  const fs::path file = NativePath(settingsPath);
  std::error_code ec;
  if (fs::exists(file, ec)) return std::ofstream(file, std::ios::app).is_open();
  fs::path probe = file;
  probe += ".probe";
  const bool made = std::ofstream(probe).is_open();
  fs::remove(probe, ec);
  return made;
}

std::string RoamingAppData() {
  const wchar_t* folder = _wgetenv(L"APPDATA");
  return folder != nullptr ? Utf16ToUtf8(folder) : std::string();
}
#endif

// Each missing folder of the path, made readable by the user alone.
void MakeFoldersOf(const std::string& path) {
  std::error_code ec;
  fs::path made;
  for (const fs::path& part : NativePath(path).parent_path()) {
    made /= part;
    if (fs::create_directory(made, ec)) fs::permissions(made, fs::perms::owner_all, ec);
  }
}

}  // namespace

std::string DefaultRunSettingsPath(const std::string& programPath) {
#ifdef _WIN32
  const std::string beside = SettingsPathForProgram(programPath);
  return PlwSettingsPathWindows(programPath, TakesFiles(beside), RoamingAppData());
#else
  static_cast<void>(programPath);
  return PlwSettingsPath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
#endif
}

RunSettingsProfile::RunSettingsProfile(ProfileService& service, std::string settingsPath,
                                       bool makeFolder)
    : service_(service), settingsPath_(std::move(settingsPath)), makeFolder_(makeFolder) {}

int32_t RunSettingsProfile::ReadInt(const std::string& path, const std::string& section,
                                    const std::string& key, int32_t defaultValue) {
  return service_.ReadInt(path, section, key, defaultValue);
}

size_t RunSettingsProfile::ReadString(const std::string& path, const std::string& section,
                                      const std::string& key, const std::string& defaultValue,
                                      char* buffer, size_t bufferSize) {
  return service_.ReadString(path, section, key, defaultValue, buffer, bufferSize);
}

bool RunSettingsProfile::WriteString(const std::string& path, const std::string& section,
                                     const std::string& key, const std::string& value) {
  BeforeWrite(path);
  return AfterWrite(path, service_.WriteString(path, section, key, value));
}

bool RunSettingsProfile::EditFile(const std::string& path,
                                  const std::function<bool(ProfileService& file)>& edit) {
  BeforeWrite(path);
  return AfterWrite(path, service_.EditFile(path, edit));
}

void RunSettingsProfile::BeforeWrite(const std::string& path) {
  if (!makeFolder_ || path != settingsPath_) return;
  makeFolder_ = false;
  MakeFoldersOf(path);
}

bool RunSettingsProfile::AfterWrite(const std::string& path, bool written) {
  if (written || told_ || path != settingsPath_) return written;
  // A write can fail for what it asks (a line break in a key): only a file
  // that takes no edit at all is worth telling.
  if (service_.EditFile(path, [](ProfileService&) { return true; })) return written;
  told_ = true;
  std::fprintf(stderr,
               "plw run: the settings file %s cannot be written: what the module stores there "
               "is not kept (--settings FILE names another)\n",
               path.c_str());
  std::fflush(stderr);
  return written;
}

}  // namespace pellamy::plw::run
