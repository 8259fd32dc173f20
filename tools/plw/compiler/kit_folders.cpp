/*
 * Finds the kit folders that exist for a program: the program's path comes from the system, and
 * two candidates built from its folder are tested on disk in a fixed order. A path the system
 * withholds is an empty string, which gives an empty list.
 */
#include "tools/plw/compiler/kit_folders.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

#include "host/file_names.h"

namespace pellamy::lang {

std::string RunningProgramPath() {
#ifdef _WIN32
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // A result as long as the buffer means the path was cut short, so the call is repeated with
    // twice the room.
    if (n < buffer.size()) {
      buffer.resize(n);
      return NativePathText(std::filesystem::path(buffer));
    }
    buffer.resize(buffer.size() * 2);
  }
#else
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : NativePathText(self);
#endif
}

std::vector<std::string> KitFoldersFor(const std::string& programPath) {
  std::vector<std::string> folders;
  if (programPath.empty()) return folders;
  const std::filesystem::path folder = NativeFilePath(programPath).parent_path();
  for (const std::filesystem::path& kit :
       {folder / ".." / "share" / "pellamy" / "kit", folder / "kit"}) {
    // With an error code, a folder that cannot be examined counts as absent instead of throwing.
    std::error_code ec;
    if (std::filesystem::is_directory(kit, ec))
      folders.push_back(NativePathText(kit.lexically_normal()));
  }
  return folders;
}

std::vector<std::string> InstalledKitFolders() { return KitFoldersFor(RunningProgramPath()); }

}  // namespace pellamy::lang
