#include "host/file_names.h"

namespace pellamy {

// cp932 names and backslashes are the platform's own.
PathRules PlatformPathRules() { return PathRules{PathEncoding::Cp932, true, true}; }

std::string ScriptNameToPlatform(const std::string& name) {
  return name.substr(0, name.find('\0'));
}

std::string RuleFormToNative(std::string path) { return path; }

}  // namespace pellamy
