#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/path_limit.h"
#include "host/file_names.h"
#include "host/profile.h"

namespace pellamy {

inline constexpr char kRecentModuleMaxKey[] = "Max";
inline constexpr int32_t kDefaultRecentModuleMax = 4;
// Read buffers of the list's texts, NUL included: a module name holds at most
// 33 bytes, a path at most kMaxPath.
inline constexpr size_t kRecentNameBufferSize = 34;
inline constexpr size_t kRecentPathBufferSize = kMaxPath + 1;
// A path kept in UTF-8 behind its mark (host/file_names.h): kMaxPath UTF-16
// units take at most three bytes each.
inline constexpr size_t kRecentStoredPathBufferSize = sizeof kUtf8PathMark + 3 * kMaxPath;

// One entry of the list: the module's name and its native path (the file
// keeps the path in the platform's form, PathToSettingsText).
struct RecentModule {
  std::string name;
  std::string path;
  bool operator==(const RecentModule&) const = default;
};

// The most recently loaded module first.
using RecentModuleList = std::vector<RecentModule>;

// The list up to "Max" entries, ending at the first entry whose name or path
// is missing or empty.
RecentModuleList ReadRecentModules(ProfileService& profile, const std::string& settingsPath);

// Makes (name, path) entry 1: an entry with both the same name and the same
// path (exact bytes) moves to the front, others move down, and the list is
// cut to "Max" entries before it is written back. Keys beyond the written
// entries stay in the file. The whole change is one edit of the file
// (ProfileService::EditFile): it is written completely or not at all, and
// the result is then false.
bool RecordRecentModule(ProfileService& profile, const std::string& settingsPath,
                        const std::string& name, const std::string& path);

}  // namespace pellamy
