/*
 * Builds a path from cp932 text, so a\b comes out as a/b after conversion.
 */
#include "host/audio/local_path.h"

#include <algorithm>

#include "host/text.h"

namespace pellamy {

std::filesystem::path LocalPath(const std::string& cp932) {
  std::string utf8 = Cp932ToUtf8(cp932);
  std::replace(utf8.begin(), utf8.end(), '\\', '/');
  return std::filesystem::path(utf8);
}

}  // namespace pellamy
