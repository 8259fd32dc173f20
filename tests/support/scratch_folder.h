#pragma once
// A fresh folder under the system's temporary folder, for tests that write
// files; its name starts with prefix and is unique within the process and
// across runs.
#include <chrono>
#include <filesystem>
#include <string>

namespace pellamy::test {

inline std::filesystem::path MakeScratchFolder(const std::string& prefix) {
  static int serial = 0;
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  std::filesystem::path p = std::filesystem::temp_directory_path() /
                            (prefix + "-" + std::to_string(stamp) + "-" + std::to_string(++serial));
  std::filesystem::create_directories(p);
  return p;
}

}  // namespace pellamy::test
