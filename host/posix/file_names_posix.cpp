/*
 * Converts names and paths between the forms used by scripts, modules, path rules and the POSIX
 * file system. In the rule form a backslash separates folders, so a backslash inside a POSIX name
 * needs a placeholder on the way there and back.
 */
#include "host/file_names.h"

#include "host/text.h"

namespace pellamy {

// UTF-8 names, whose multi-byte characters hold no ASCII byte, on file
// systems that tell case apart and know no drives.
PathRules PlatformPathRules() { return PathRules{PathEncoding::Utf8, false, false}; }

// Cut at the first NUL; without one, find gives npos and the whole name is kept.
std::string ScriptNameToPlatform(const std::string& name) {
  return Cp932ToUtf8(name.substr(0, name.find('\0')));
}

namespace {
// The byte 0xFF occurs in no UTF-8 text, so it cannot clash with a real character.
constexpr char kLiteralBackslash = '\xFF';
}  // namespace

std::string ModulePathToPlatformRuleForm(const std::string& modulePath) {
  std::string s = modulePath;
  // Each byte is changed once, in a single pass; replacing slashes first and backslashes
  // afterwards would turn the new separators into placeholders.
  for (char& c : s) {
    if (c == '\\') {
      c = kLiteralBackslash;
    } else if (c == '/') {
      c = '\\';
    }
  }
  return s;
}

std::string RuleFormToNative(std::string path) {
  for (char& c : path) {
    if (c == '\\') {
      c = '/';
    } else if (c == kLiteralBackslash) {
      c = '\\';
    }
  }
  return path;
}

std::filesystem::path NativeFilePath(const std::string& path) {
  return std::filesystem::path(path);
}

std::string NativePathText(const std::filesystem::path& path) { return path.string(); }

// Opening for writing creates the file or empties an existing one at once.
std::FILE* OpenNativeFile(const std::string& path, bool write) {
  return std::fopen(path.c_str(), write ? "wb" : "rb");
}

size_t NativePathLength(const std::string& path) { return path.size(); }

std::string PathToSettingsText(const std::string& path) { return path; }

std::string SettingsTextToPath(const std::string& text) { return text; }

}  // namespace pellamy
