#pragma once
#include <filesystem>
#include <string>

namespace pellamy {

// A file name from a module (cp932, perhaps with the platform's
// backslashes) as a local path: UTF-8, folders separated by slashes.
// Backslashes are turned only after the conversion, where no second byte
// of a double-byte character can be taken for one.
std::filesystem::path LocalPath(const std::string& cp932);

}  // namespace pellamy
