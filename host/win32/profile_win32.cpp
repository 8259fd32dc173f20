/*
 * Two profile services behind one interface. The first hands each call to the platform's ANSI
 * profile functions; the second hands it to the portable file service and passes the result on
 * unchanged, but also reports writes and edits that fail through Failed. Reads are never reported.
 */
#include "host/win32/profile_win32.h"

#include <windows.h>

#include <algorithm>

namespace pellamy {

// A default of -1 comes back from the platform as 4294967295, and the cast makes it -1 again.
int32_t Win32ProfileService::ReadInt(const std::string& path, const std::string& section,
                                     const std::string& key, int32_t defaultValue) {
  // The platform returns the parsed value as UINT; it is the signed 32-bit
  // integer that the file holds.
  return static_cast<int32_t>(
      GetPrivateProfileIntA(section.c_str(), key.c_str(), defaultValue, path.c_str()));
}

// Returns the characters stored, without the terminator. A value that does not fit is cut:
// "abcdef" in a buffer of 4 gives "abc" and 3.
size_t Win32ProfileService::ReadString(const std::string& path, const std::string& section,
                                       const std::string& key, const std::string& defaultValue,
                                       char* buffer, size_t bufferSize) {
  if (bufferSize == 0) return 0;
  // Clamped, because a plain cast would turn a 64-bit size of 4294967296 into 0.
  const DWORD size = static_cast<DWORD>(std::min<size_t>(bufferSize, MAXDWORD));
  return GetPrivateProfileStringA(section.c_str(), key.c_str(), defaultValue.c_str(), buffer, size,
                                  path.c_str());
}

bool Win32ProfileService::WriteString(const std::string& path, const std::string& section,
                                      const std::string& key, const std::string& value) {
  // c_str() is never null, so an empty value is written as empty; a null one would delete the key.
  return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), path.c_str()) !=
         FALSE;
}

int32_t Win32SettingsProfileService::ReadInt(const std::string& path, const std::string& section,
                                             const std::string& key, int32_t defaultValue) {
  return files_.ReadInt(path, section, key, defaultValue);
}

size_t Win32SettingsProfileService::ReadString(const std::string& path, const std::string& section,
                                               const std::string& key,
                                               const std::string& defaultValue, char* buffer,
                                               size_t bufferSize) {
  return files_.ReadString(path, section, key, defaultValue, buffer, bufferSize);
}

bool Win32SettingsProfileService::WriteString(const std::string& path, const std::string& section,
                                              const std::string& key, const std::string& value) {
  const bool written = files_.WriteString(path, section, key, value);
  if (!written) Failed(path, key);
  return written;
}

// The whole edit counts as one write: when it fails, there is one report, with an empty key.
bool Win32SettingsProfileService::EditFile(const std::string& path,
                                           const std::function<bool(ProfileService& file)>& edit) {
  const bool edited = files_.EditFile(path, edit);
  if (!edited) Failed(path, {});
  return edited;
}

void Win32SettingsProfileService::Failed(const std::string& path, const std::string& key) const {
  // Paths are compared as exact text, so the settings file reached under another spelling is not
  // reported. The callback may be unset, and calling an empty std::function would throw.
  if (path == settingsPath && settingsWriteFailed) settingsWriteFailed(key);
}

uint32_t ProfileCodePage() { return GetACP(); }

}  // namespace pellamy
