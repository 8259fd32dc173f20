#pragma once
// Settings files in the tests that run one table against every profile
// service the build has: the services, the files' bytes, and a file's text
// as the services must agree on it.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "host/portable/profile_file.h"
#ifdef _WIN32
#include "host/win32/profile_win32.h"
#endif

namespace pellamy::test {

struct ServiceKind {
  const char* name;
  bool platform;  // the platform's own profile functions
};

// On the Windows build the platform's functions as well, so that the same
// table shows that the portable service reads and writes files as they do.
inline constexpr ServiceKind kProfileServices[] = {
    {"portable", false},
#ifdef _WIN32
    {"platform", true},
#endif
};

inline std::string ProfileServiceName(const testing::TestParamInfo<ServiceKind>& info) {
  return info.param.name;
}

inline std::unique_ptr<ProfileService> MakeProfileService(const ServiceKind& kind) {
#ifdef _WIN32
  if (kind.platform) return std::make_unique<Win32ProfileService>();
#endif
  (void)kind;
  return std::make_unique<PortableProfileService>();
}

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// The blanks of the profile services: a line of them is a blank line, and
// they go from around names and values.
inline bool IsProfileBlank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1a';
}

inline std::string_view TrimProfileBlanks(std::string_view s) {
  while (!s.empty() && IsProfileBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsProfileBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The file's sections, entries, comments and odd lines, in order, one per
// line ending in LF: blank lines, line breaks and blanks around names and
// values left out. How the bytes of a line are laid out is the profile
// service's concern (Wine writes the whole file anew and keeps or drops such
// blanks); a test that holds the portable service to exact bytes compares
// the file itself.
inline std::string ProfileEntries(std::string_view text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t stop = std::min(text.find_first_of("\r\n", pos), text.size());
    const std::string_view line = TrimProfileBlanks(text.substr(pos, stop - pos));
    pos = stop + 1;
    if (line.empty()) continue;
    const size_t equals = line.find('=');
    const size_t close = line.rfind(']');
    if (line.front() == '[' && close != std::string_view::npos) {
      out.append("[").append(TrimProfileBlanks(line.substr(1, close - 1))).append("]");
    } else if (equals != std::string_view::npos) {
      out.append(TrimProfileBlanks(line.substr(0, equals)))
          .append("=")
          .append(TrimProfileBlanks(line.substr(equals + 1)));
    } else {
      out.append(line);
    }
    out.append("\n");
  }
  return out;
}

}  // namespace pellamy::test
