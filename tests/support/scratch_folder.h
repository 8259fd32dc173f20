#pragma once
// The one way tests get a folder to write in: a fresh folder under the
// system's temporary folder whose name holds the prefix, the running test's
// name, the process id and a random part, made so that it did not exist
// before (mkdtemp on POSIX, a create that fails on an existing name on
// Windows). ctest runs every case as a process of its own and several
// builds run at once on one machine, so no two cases ever share a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <stdlib.h>
#include <unistd.h>
#endif

namespace pellamy::test {

namespace scratch_detail {

inline std::string CaseName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "";
  for (char& c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!plain) c = '_';
  }
  // Parameterised names can be long; the path limit of the Windows build is near.
  if (name.size() > 60) name.resize(60);
  return name;
}

inline long ProcessId() {
#ifdef _WIN32
  return static_cast<long>(_getpid());
#else
  return static_cast<long>(getpid());
#endif
}

}  // namespace scratch_detail

// Makes the folder and gives its path; the caller removes it (ScratchFolder
// below does).
inline std::filesystem::path MakeScratchFolder(const std::string& prefix) {
  namespace fs = std::filesystem;
  const std::string stem = "pellamy-" + prefix + "-" + scratch_detail::CaseName() + "-" +
                           std::to_string(scratch_detail::ProcessId()) + "-";
#ifdef _WIN32
  static std::mt19937_64 random((static_cast<uint64_t>(std::random_device{}()) << 32) ^
                                std::random_device{}());
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path p = fs::temp_directory_path() / (stem + std::to_string(random() % 1000000000u));
    std::error_code ec;
    if (fs::create_directory(p, ec)) return p;  // false when the name was taken
  }
  throw std::runtime_error("no scratch folder could be made under " +
                           fs::temp_directory_path().string());
#else
  std::string pattern = (fs::temp_directory_path() / (stem + "XXXXXX")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
  return fs::path(buffer.data());
#endif
}

// A scratch folder that lives as long as the object, removed with all it
// holds at the end.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix) : path_(MakeScratchFolder(prefix)) {}
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace pellamy::test
