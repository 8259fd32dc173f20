#include "host/win32/win32_host.h"

namespace pellamy {

// A program started from the desktop has no standard output. One started
// with its output already going to a pipe, a file or a terminal (module
// authors, scripts, CI) keeps writing there: a console window opened now
// would take the output away from where it was meant to go.
Win32ConsoleService::Win32ConsoleService() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  redirected_ =
      out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN;
}

void Win32ConsoleService::Allocate() {
  if (!redirected_) AllocConsole();
}

void Win32ConsoleService::Free() {
  if (!redirected_) FreeConsole();
}

void Win32ConsoleService::Write(const std::string& bytes) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == INVALID_HANDLE_VALUE || bytes.empty()) return;
  // Bytes as they are: the console shows cp932 as the module wrote it.
  DWORD written = 0;
  WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace pellamy
