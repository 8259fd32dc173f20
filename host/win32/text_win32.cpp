/*
 * Converts text between cp932, UTF-8 and UTF-16, and gives the command line's arguments as UTF-8.
 * Every conversion goes through UTF-16: Widen leads into it, Narrow out of it, and both report
 * trouble through ok. The functions that return bool pass that on; those that return the text
 * alone drop it.
 */
#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "host/text.h"

namespace pellamy {

namespace {
constexpr UINT kCp932 = 932;

// The first call counts the units, the second fills them in. Empty text is answered beforehand,
// since the platform treats a length of zero as an error. With MB_ERR_INVALID_CHARS a malformed
// byte fails the whole text.
std::wstring Widen(UINT codePage, DWORD flags, const std::string& text, bool& ok) {
  ok = true;
  if (text.empty()) return std::wstring();
  int n =
      MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) {
    ok = false;
    return std::wstring();
  }
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

// With bestFit, a character the code page lacks may become a look-alike
// ("é" an "e"), as the platform's narrow functions give texts; without it,
// it is lacking and the caller hears of it.
std::string Narrow(UINT codePage, const std::wstring& wide, bool& ok, bool bestFit = true) {
  ok = true;
  if (wide.empty()) return std::string();
  BOOL usedDefault = FALSE;
  // For UTF-8 the platform demands a null pointer here and fails the call otherwise.
  BOOL* usedDefaultArg = codePage == CP_UTF8 ? nullptr : &usedDefault;
  const DWORD flags = codePage == CP_UTF8 || bestFit ? 0 : WC_NO_BEST_FIT_CHARS;
  int n = WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()), nullptr,
                              0, nullptr, usedDefaultArg);
  if (n <= 0) {
    ok = false;
    return std::string();
  }
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                      nullptr, usedDefaultArg);
  // The text is still returned, with the default character in place of each one the code page
  // lacks.
  if (usedDefault) ok = false;
  return out;
}
}  // namespace

std::string Cp932ToUtf8(const std::string& text) {
  bool ok;
  return Narrow(CP_UTF8, Widen(kCp932, 0, text, ok), ok);
}

// Malformed UTF-8 gives false and an empty out. A character that cp932 lacks gives false too, but
// out then holds the text with substitutes.
bool Utf8ToCp932(const std::string& text, std::string& out) {
  bool ok;
  std::wstring wide = Widen(CP_UTF8, MB_ERR_INVALID_CHARS, text, ok);
  if (!ok) {
    out.clear();
    return false;
  }
  // Exact, as iconv converts on Linux: a source builds the same bytes on
  // every platform, and a path names no other file.
  out = Narrow(kCp932, wide, ok, false);
  return ok;
}

std::wstring Cp932ToUtf16(const std::string& text) {
  bool ok;
  return Widen(kCp932, 0, text, ok);
}

// Best fit is on, so a look-alike counts as success: "é" gives "e" and true.
bool Utf16ToCp932(const std::wstring& text, std::string& out) {
  bool ok;
  out = Narrow(kCp932, text, ok);
  return ok;
}

bool PathToCp932(const std::wstring& path, std::string& out) {
  bool ok;
  out = Narrow(kCp932, path, ok, false);
  if (ok) return true;
  // A path that cp932 cannot spell may still have a short 8.3 name that it can. The platform looks
  // that name up on the disk, so this fails for a file that does not exist.
  const DWORD size = GetShortPathNameW(path.c_str(), nullptr, 0);
  if (size == 0) return false;
  std::vector<wchar_t> shortPath(size);
  const DWORD written = GetShortPathNameW(path.c_str(), shortPath.data(), size);
  if (written == 0 || written >= size) return false;
  out = Narrow(kCp932, std::wstring(shortPath.data(), written), ok, false);
  return ok;
}

// Malformed UTF-8 gives an empty string, which OpenNativeFile and AbsolutePath check for.
std::wstring Utf8ToUtf16(const std::string& text) {
  bool ok;
  return Widen(CP_UTF8, MB_ERR_INVALID_CHARS, text, ok);
}

std::string Utf16ToUtf8(const std::wstring& text) {
  bool ok;
  return Narrow(CP_UTF8, text, ok);
}

std::vector<std::string> Utf8CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  // The wide arguments replace those of argv only when both splits agree on the count; otherwise
  // argv's bytes are returned as they came.
  if (count == argc) {
    for (int i = 0; i < count; ++i) args[i] = Utf16ToUtf8(wide[i]);
  }
  LocalFree(wide);
  return args;
}

}  // namespace pellamy
