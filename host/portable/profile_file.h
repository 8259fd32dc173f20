#pragma once
#include "host/profile.h"

namespace pellamy {

// Profile files read and written by the program itself, with the rules of
// the Windows profile functions: names match without regard to ASCII case
// and around-whitespace, a value in matching quotes loses them, integers
// parse as the platform parses them, and a write changes only the one line
// it concerns. The file is replaced whole (a new file renamed over the old),
// so it is never left half-written.
class PortableProfileService final : public ProfileService {
 public:
  int32_t ReadInt(const std::string& path, const std::string& section, const std::string& key,
                  int32_t defaultValue) override;
  size_t ReadString(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& defaultValue, char* buffer, size_t bufferSize) override;
  bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value) override;
};

}  // namespace pellamy
