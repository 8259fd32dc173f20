#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "host/portable/profile_file.h"
#include "host/profile.h"

namespace pellamy {

// The platform's own profile functions.
class Win32ProfileService final : public ProfileService {
 public:
  int32_t ReadInt(const std::string& path, const std::string& section, const std::string& key,
                  int32_t defaultValue) override;
  size_t ReadString(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& defaultValue, char* buffer, size_t bufferSize) override;
  bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value) override;
};

// The program's own profile files: the portable service, whose every write
// replaces the file in one step under its lock (the platform's functions do
// not), with word of each write to the host's own settings file that fails.
class Win32SettingsProfileService final : public ProfileService {
 public:
  // The host's settings file, and what is called when a write to it fails:
  // with the key written, or an empty one for a locked edit of the file.
  std::string settingsPath;
  std::function<void(const std::string& key)> settingsWriteFailed;

  int32_t ReadInt(const std::string& path, const std::string& section, const std::string& key,
                  int32_t defaultValue) override;
  size_t ReadString(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& defaultValue, char* buffer, size_t bufferSize) override;
  bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value) override;
  bool EditFile(const std::string& path,
                const std::function<bool(ProfileService& file)>& edit) override;

 private:
  void Failed(const std::string& path, const std::string& key) const;
  PortableProfileService files_;
};

// The code page in which the profile functions read the file's bytes (the
// system's ANSI code page). Names compare as cp932 only when it is 932.
uint32_t ProfileCodePage();

}  // namespace pellamy
