#include "character/recent_modules.h"

#include <algorithm>

namespace pellamy {
namespace {

constexpr char kNameKeyPrefix = 'N';
constexpr char kPathKeyPrefix = 'P';

std::string EntryKey(char prefix, int64_t entry) { return prefix + std::to_string(entry); }

std::string ReadText(ProfileService& profile, const std::string& settingsPath,
                     const std::string& key, size_t bufferSize) {
  std::string buffer(bufferSize, '\0');
  // Cutting to the returned length keeps the buffer's unused zero bytes out of the text.
  const size_t length =
      profile.ReadString(settingsPath, kRecentModuleSection, key, "", buffer.data(), bufferSize);
  buffer.resize(length);
  return buffer;
}

int32_t ReadMax(ProfileService& profile, const std::string& settingsPath) {
  return profile.ReadInt(settingsPath, kRecentModuleSection, kRecentModuleMaxKey,
                         kDefaultRecentModuleMax);
}

}  // namespace

RecentModuleList ReadRecentModules(ProfileService& profile, const std::string& settingsPath) {
  const int32_t max = ReadMax(profile, settingsPath);
  RecentModuleList list;
  for (int64_t entry = 1; entry <= max; ++entry) {
    std::string name =
        ReadText(profile, settingsPath, EntryKey(kNameKeyPrefix, entry), kRecentNameBufferSize);
    if (name.empty()) break;
    std::string stored = ReadText(profile, settingsPath, EntryKey(kPathKeyPrefix, entry),
                                  kRecentStoredPathBufferSize);
    if (stored.empty()) break;
    // Only the marked form of a path may be longer than a path's buffer.
    if (stored.compare(0, sizeof kUtf8PathMark - 1, kUtf8PathMark) != 0) {
      stored.resize(std::min(stored.size(), kRecentPathBufferSize - 1));
    }
    list.push_back({std::move(name), SettingsTextToPath(stored)});
  }
  return list;
}

namespace {

bool RecordIn(ProfileService& profile, const std::string& settingsPath, const std::string& name,
              const std::string& path) {
  const int32_t max = ReadMax(profile, settingsPath);
  RecentModuleList list = ReadRecentModules(profile, settingsPath);
  const RecentModule loaded{name, path};
  const auto same = std::find(list.begin(), list.end(), loaded);
  if (same != list.end()) list.erase(same);
  list.insert(list.begin(), loaded);
  // Compared as unsigned numbers: a negative "Max" cuts nothing.
  if (list.size() > static_cast<uint32_t>(max)) list.resize(static_cast<uint32_t>(max));

  if (!profile.WriteString(settingsPath, kRecentModuleSection, kRecentModuleMaxKey,
                           std::to_string(max))) {
    return false;
  }
  int64_t entry = 0;
  for (const RecentModule& module : list) {
    ++entry;
    if (!profile.WriteString(settingsPath, kRecentModuleSection, EntryKey(kNameKeyPrefix, entry),
                             module.name) ||
        !profile.WriteString(settingsPath, kRecentModuleSection, EntryKey(kPathKeyPrefix, entry),
                             PathToSettingsText(module.path))) {
      return false;
    }
  }
  return true;
}

}  // namespace

// One step under the file's lock: two instances starting at once would
// otherwise each read the old list and write their entries key by key
// between the other's, pairing one module's name with another's path.
bool RecordRecentModule(ProfileService& profile, const std::string& settingsPath,
                        const std::string& name, const std::string& path) {
  return profile.EditFile(
      settingsPath, [&](ProfileService& file) { return RecordIn(file, settingsPath, name, path); });
}

}  // namespace pellamy
