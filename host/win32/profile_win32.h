#pragma once
#include <cstdint>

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

// The code page in which the profile functions read the file's bytes (the
// system's ANSI code page). Names compare as cp932 only when it is 932.
uint32_t ProfileCodePage();

}  // namespace pellamy
