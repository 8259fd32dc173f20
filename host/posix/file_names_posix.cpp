#include "host/file_names.h"

#include "host/text.h"

namespace pellamy {

// UTF-8 names, whose multi-byte characters hold no ASCII byte, on file
// systems that tell case apart and know no drives.
PathRules PlatformPathRules() { return PathRules{PathEncoding::Utf8, false, false}; }

std::string ScriptNameToPlatform(const std::string& name) {
  return Cp932ToUtf8(name.substr(0, name.find('\0')));
}

std::string RuleFormToNative(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

}  // namespace pellamy
