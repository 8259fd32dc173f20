#include <windows.h>

#include <vector>

#include "host/text.h"
#include "host/win32/system_services_win32.h"

namespace pellamy {
namespace {

// A console of its own, outside the host's process group, without the
// host's error mode.
constexpr DWORD kStartFlags = CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS |
                              CREATE_NEW_PROCESS_GROUP | CREATE_DEFAULT_ERROR_MODE;

}  // namespace

ProcessHandle Win32Processes::StartProcess(const std::string& commandLine) {
  // The platform may write into the command line, so it gets a copy; as
  // UTF-16, so that a cp932 path means the same on a system of any
  // language.
  const std::wstring wide = Cp932ToUtf16(commandLine);
  std::vector<wchar_t> buffer(wide.begin(), wide.end());
  buffer.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, TRUE, kStartFlags, nullptr, nullptr,
                      &startup, &info)) {
    return kNoProcess;
  }
  CloseHandle(info.hThread);
  return static_cast<ProcessHandle>(reinterpret_cast<uintptr_t>(info.hProcess));
}

bool Win32Processes::WaitProcess(ProcessHandle handle, uint32_t milliseconds) {
  HANDLE process = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle));
  // Only a process is waited for, and never the host itself (the
  // pseudo-handle of the current process would never be signalled).
  const DWORD id = GetProcessId(process);
  if (id == 0 || id == GetCurrentProcessId()) return true;
  return WaitForSingleObject(process, milliseconds) != WAIT_TIMEOUT;
}

}  // namespace pellamy
