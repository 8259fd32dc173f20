/*
 * Tells a module source from a module, words host error codes as lines of text and derives the
 * settings file path from the program's own path.
 */
#include <cstdio>

#include <vector>

#include "host/file_io.h"
#include "character/error_messages.h"
#include "tools/plw/commands.h"

namespace pellamy::plw {

namespace {

// UTF-8 text without NUL bytes; a module's header always holds NULs.
bool IsText(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return false;
  for (size_t i = 0; i < bytes.size();) {
    const uint8_t c = bytes[i];
    if (c == 0) return false;
    const size_t n = c < 0x80           ? 1
                     : (c >> 5) == 0x6  ? 2
                     : (c >> 4) == 0xE  ? 3
                     : (c >> 3) == 0x1E ? 4
                                        : 0;
    // A sequence cut off by the end of the bytes is no text. In E3 81 82 the lead byte gives n =
    // 3, and both followers must match 10xxxxxx.
    if (n == 0 || i + n > bytes.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

}  // namespace

bool SaidItIsASource(const std::string& path) {
  const bool pel = path.size() > 4 && (path.compare(path.size() - 4, 4, ".pel") == 0 ||
                                       path.compare(path.size() - 4, 4, ".PEL") == 0);
  std::vector<uint8_t> bytes;
  // The extension alone settles it, so a .pel path is reported without reading the file; another
  // file must be readable and pass IsText.
  if (!pel && (ReadWholeFile(path, bytes) != ReadFileResult::Ok || !IsText(bytes))) return false;
  std::string module = pel ? path.substr(0, path.size() - 4) + ".plw" : path + ".plw";
  std::fprintf(stderr, "%s is a module source, not a module: build it first (plw build %s -o %s)\n",
               path.c_str(), path.c_str(), module.c_str());
  return true;
}

std::string ErrorLine(uint32_t code, const std::string& label) {
  return ErrorLineUtf8(code, label, SystemUiLanguage());
}

std::string ErrorLine(uint32_t code, const std::string& label, UiLanguage language) {
  return ErrorLineUtf8(code, label, language);
}

std::string DefaultSettingsPath(const char* argv0) {
  std::string path = argv0 ? argv0 : "plw";
  size_t slash = path.find_last_of("/\\");
  size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: tools.d/plw becomes tools.d/plw.ini, while
  // bin/plw.exe becomes bin/plw.ini.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ".ini";
  return path.substr(0, dot) + ".ini";
}

}  // namespace pellamy::plw
