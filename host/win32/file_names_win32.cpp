#include "host/file_names.h"

#include "base/cp932.h"
#include "host/text.h"

namespace pellamy {

// cp932 names and backslashes are the platform's own.
PathRules PlatformPathRules() { return PathRules{PathEncoding::Cp932, true, true}; }

std::string ScriptNameToPlatform(const std::string& name) {
  return name.substr(0, name.find('\0'));
}

// Slashes count as backslashes, as they do for the platform's functions; a
// trail byte 0x2F is no slash.
std::string ModulePathToPlatformRuleForm(const std::string& modulePath) {
  std::string s = modulePath;
  for (size_t i = 0; i < s.size(); ++i) {
    if (IsCp932LeadByte(s[i]) && i + 1 < s.size()) {
      ++i;
    } else if (s[i] == '/') {
      s[i] = '\\';
    }
  }
  return s;
}

std::string RuleFormToNative(std::string path) { return path; }

std::filesystem::path NativeFilePath(const std::string& path) {
  return std::filesystem::path(Cp932ToUtf16(path));
}

std::FILE* OpenNativeFile(const std::string& path, bool write) {
  return _wfopen(Cp932ToUtf16(path).c_str(), write ? L"wb" : L"rb");
}

}  // namespace pellamy
