// gui_resources.exe: samples a running pellamy.exe from outside. Every
// INTERVAL seconds for SECONDS seconds it prints one line
//   sample SECONDS GDI USER WORKING-SET-KB PRIVATE-KB
// with the process's GDI and USER object counts (GetGuiResources) and its
// memory (GetProcessMemoryInfo). A count the system cannot give is -1.
//
//   gui_resources.exe SECONDS INTERVAL
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kHostName[] = "pellamy.exe";
constexpr DWORD kKilobyte = 1024;

DWORD FindHost() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  DWORD id = 0;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (lstrcmpiA(entry.szExeFile, kHostName) == 0) id = entry.th32ProcessID;
  }
  CloseHandle(snapshot);
  return id;
}

// GetGuiResources gives 0 both for "none" and for "cannot tell"; only the
// error code tells them apart.
long Count(HANDLE process, DWORD which) {
  SetLastError(0);
  const DWORD n = GetGuiResources(process, which);
  if (n == 0 && GetLastError() != 0) return -1;
  return static_cast<long>(n);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gui_resources.exe SECONDS INTERVAL\n");
    return 2;
  }
  const double seconds = std::atof(argv[1]);
  const double interval = std::atof(argv[2]);
  const DWORD id = FindHost();
  if (id == 0) {
    std::fprintf(stderr, "gui_resources: %s is not running\n", kHostName);
    return 1;
  }
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id);
  if (process == nullptr) {
    std::fprintf(stderr, "gui_resources: cannot open %s\n", kHostName);
    return 1;
  }
  const DWORD start = GetTickCount();
  for (;;) {
    const double at = (GetTickCount() - start) / 1000.0;
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    const bool haveMemory = GetProcessMemoryInfo(process, &memory, sizeof memory) != 0;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process, &code);
    if (code != STILL_ACTIVE) break;
    std::printf("sample %.0f %ld %ld %ld %ld\n", at, Count(process, GR_GDIOBJECTS),
                Count(process, GR_USEROBJECTS),
                haveMemory ? static_cast<long>(memory.WorkingSetSize / kKilobyte) : -1L,
                haveMemory ? static_cast<long>(memory.PagefileUsage / kKilobyte) : -1L);
    std::fflush(stdout);
    if (at >= seconds) break;
    Sleep(static_cast<DWORD>(interval * 1000));
  }
  CloseHandle(process);
  return 0;
}
