#include "host/file_names.h"

#include <string_view>

#include "host/text.h"

namespace pellamy {

// UTF-8 names (multi-byte characters hold no ASCII byte) with backslashes,
// on file systems that ignore case and know drives.
PathRules PlatformPathRules() { return PathRules{PathEncoding::Utf8, true, true}; }

std::string ScriptNameToPlatform(const std::string& name) {
  return Cp932ToUtf8(name.substr(0, name.find('\0')));
}

// Slashes count as backslashes, as they do for the platform's functions.
std::string ModulePathToPlatformRuleForm(const std::string& modulePath) {
  std::string s = modulePath;
  for (char& c : s) {
    if (c == '/') c = '\\';
  }
  return s;
}

std::string RuleFormToNative(std::string path) { return path; }

std::filesystem::path NativeFilePath(const std::string& path) {
  return std::filesystem::path(Utf8ToUtf16(path));
}

std::string NativePathText(const std::filesystem::path& path) {
  return Utf16ToUtf8(path.wstring());
}

std::FILE* OpenNativeFile(const std::string& path, bool write) {
  const std::wstring wide = Utf8ToUtf16(path);
  if (wide.empty()) return nullptr;
  return _wfopen(wide.c_str(), write ? L"wb" : L"rb");
}

size_t NativePathLength(const std::string& path) {
  // Every UTF-8 byte that begins a character is one UTF-16 unit, and a
  // four-byte one is a surrogate pair.
  size_t units = 0;
  for (const char c : path) {
    const auto b = static_cast<unsigned char>(c);
    if ((b & 0xC0) != 0x80) ++units;
    if (b >= 0xF0) ++units;
  }
  return units;
}

std::string PathToSettingsText(const std::string& path) {
  std::string text;
  if (Utf8ToCp932(path, text) && Cp932ToUtf8(text) == path) return text;
  return kUtf8PathMark + path;
}

std::string SettingsTextToPath(const std::string& text) {
  constexpr std::string_view mark = kUtf8PathMark;
  if (text.compare(0, mark.size(), mark) == 0) return text.substr(mark.size());
  return Cp932ToUtf8(text);
}

}  // namespace pellamy
