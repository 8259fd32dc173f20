#pragma once
// Where plw run keeps the host's settings file, and its writes to it.
#include <string>

#include "host/profile.h"

namespace pellamy::plw::run {

// The file plw run uses when --settings names none: the user's
// configuration folder on Linux (PlwSettingsPath); on Windows beside the
// program when that folder takes files, else the application data
// (PlwSettingsPathWindows).
std::string DefaultRunSettingsPath(const std::string& programPath);

// The host's profile service with what plw run adds for its settings file:
// the default file's missing folders are made on its first write (0700, as
// the user's configuration folder is), and a write to it that fails because
// the file cannot be written is told once on standard error. Every answer
// is the service's own, so the module's settings natives fail as they would.
class RunSettingsProfile final : public ProfileService {
 public:
  RunSettingsProfile(ProfileService& service, std::string settingsPath, bool makeFolder);

  int32_t ReadInt(const std::string& path, const std::string& section, const std::string& key,
                  int32_t defaultValue) override;
  size_t ReadString(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& defaultValue, char* buffer, size_t bufferSize) override;
  bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value) override;
  bool EditFile(const std::string& path,
                const std::function<bool(ProfileService& file)>& edit) override;

 private:
  void BeforeWrite(const std::string& path);
  bool AfterWrite(const std::string& path, bool written);

  ProfileService& service_;
  std::string settingsPath_;
  bool makeFolder_;
  bool told_ = false;
};

}  // namespace pellamy::plw::run
