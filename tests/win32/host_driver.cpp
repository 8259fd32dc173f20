/*
 * Runs a host program in a process of its own and lets a test observe it from outside: through its
 * windows and their regions, tool tips, screen pixels, its exit code and the files it writes.
 * Waiting goes through one polling loop that also dispatches this thread's messages, so the target
 * window made here keeps responding while a test waits for the host. Window lookups pass a search
 * record through EnumWindows and take the first match. Process handles are held from a successful
 * start until the process is killed or its owner destroyed, while regions are handed to the caller
 * to delete.
 */
#include "tests/win32/host_driver.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>

namespace pellamy::e2e {
namespace {

constexpr wchar_t kTargetClass[] = L"PellamyTestTarget";
constexpr DWORD kPollMs = 20;

LRESULT CALLBACK TargetProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Criteria and result of one EnumWindows pass. A null title accepts any title, and owner is
// compared only when anyOwner is false. The record is filled by position, so the field order
// matters.
struct WindowSearch {
  DWORD process;
  const wchar_t* className;
  const wchar_t* title;
  HWND owner;
  bool anyOwner;
  HWND found;
};

BOOL CALLBACK MatchWindow(HWND hwnd, LPARAM lParam) {
  auto& search = *reinterpret_cast<WindowSearch*>(lParam);
  DWORD process = 0;
  GetWindowThreadProcessId(hwnd, &process);
  if (process != search.process) return TRUE;
  wchar_t name[256] = {};
  GetClassNameW(hwnd, name, 256);
  if (std::wcscmp(name, search.className) != 0) return TRUE;
  if (search.title != nullptr) {
    wchar_t title[256] = {};
    GetWindowTextW(hwnd, title, 256);
    if (std::wcscmp(title, search.title) != 0) return TRUE;
  }
  if (!search.anyOwner && GetWindow(hwnd, GW_OWNER) != search.owner) return TRUE;
  // Returning FALSE ends the enumeration, so the first match stands. Without a match, found keeps
  // its initial null.
  search.found = hwnd;
  return FALSE;
}

}  // namespace

std::wstring WindowsPath(const std::string& path) {
  std::string p = path.size() > 1 && path[1] == ':' ? path : "Z:" + path;
  for (char& c : p) {
    if (c == '/') c = '\\';
  }
  // With length -1 the count n includes the NUL: "/tmp/a" becomes "Z:\tmp\a", 8 characters, so n
  // is 9 and the string is sized 8. The second call puts its NUL on the string's own terminator. A
  // failed conversion (n = 0) gives an empty string.
  const int n = MultiByteToWideChar(CP_UTF8, 0, p.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n - 1 : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, p.c_str(), -1, wide.data(), n);
  return wide;
}

void PumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// The condition is tested after the callback and the message pump, and at least once even with a
// timeout of 0. Both run on the calling thread, so a slow one stretches the wait beyond timeoutMs.
bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs,
             const std::function<void()>& whileWaiting) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (whileWaiting) whileWaiting();
    PumpMessages();
    if (condition()) return true;
    // The unsigned difference survives the wrap of the tick counter: from 0xFFFFFFF0 to 0x10 it is
    // 32 ms.
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(kPollMs);
  }
}

void Pause(DWORD ms) {
  // A condition that is never true uses up the whole time while messages are still dispatched,
  // which a plain Sleep would not do.
  WaitFor([] { return false; }, ms);
}

TargetWindow::TargetWindow(int x, int y, int width, int height) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = TargetProc;
  windowClass.hInstance = instance;
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kTargetClass;
  // The class stays registered after a window is destroyed. For a later window this call fails,
  // and the window uses the existing registration, so the result is not checked.
  RegisterClassW(&windowClass);
  hwnd_ = CreateWindowExW(0, kTargetClass, L"Pellamy test target", WS_OVERLAPPEDWINDOW, x, y, width,
                          height, nullptr, nullptr, instance, nullptr);
  Show();
}

TargetWindow::~TargetWindow() {
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
  PumpMessages();
}

RECT TargetWindow::Rect() const {
  RECT r{};
  GetWindowRect(hwnd_, &r);
  return r;
}

void TargetWindow::MoveTo(int x, int y) {
  SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  PumpMessages();
}

void TargetWindow::Show() {
  ShowWindow(hwnd_, SW_SHOW);
  SetForegroundWindow(hwnd_);
  PumpMessages();
}

void TargetWindow::Hide() {
  ShowWindow(hwnd_, SW_HIDE);
  PumpMessages();
}

void TargetWindow::KeepForeground() {
  if (GetForegroundWindow() != hwnd_) SetForegroundWindow(hwnd_);
}

HostProcess::~HostProcess() { Kill(); }

bool HostProcess::Start(const std::wstring& exe, const std::wstring& arguments,
                        const std::wstring& errorFile) {
  std::wstring commandLine = L"\"" + exe + L"\"";
  if (!arguments.empty()) commandLine += L" " + arguments;
  // CreateProcessW may write into its command line, so it gets a mutable, NUL-terminated copy.
  std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
  buffer.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  HANDLE error = INVALID_HANDLE_VALUE;
  if (!errorFile.empty()) {
    // The handle must be inheritable for the child to use it as its standard error. Handle
    // inheritance is switched on below only when there is such a file.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    error = CreateFileW(errorFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (error == INVALID_HANDLE_VALUE) return false;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = error;
  }
  const bool started =
      CreateProcessW(exe.c_str(), buffer.data(), nullptr, nullptr, error != INVALID_HANDLE_VALUE, 0,
                     nullptr, nullptr, &startup, &info_) != FALSE;
  // The child has its own inherited copy, so this process's handle is closed whether or not the
  // start succeeded.
  if (error != INVALID_HANDLE_VALUE) CloseHandle(error);
  return started;
}

bool HostProcess::Running() const {
  // A wait of 0 ms only polls: WAIT_TIMEOUT means the process object is not yet signalled, so the
  // process has not ended.
  return info_.hProcess != nullptr && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT;
}

// Sets exitCode only when it returns true. The handles stay open afterwards; Kill() releases them.
bool HostProcess::WaitForExit(DWORD timeoutMs, DWORD& exitCode) {
  if (info_.hProcess == nullptr) return false;
  if (!WaitFor([this] { return !Running(); }, timeoutMs)) return false;
  GetExitCodeProcess(info_.hProcess, &exitCode);
  return true;
}

void HostProcess::Kill() {
  if (info_.hProcess == nullptr) return;
  if (Running()) {
    TerminateProcess(info_.hProcess, 255);
    // TerminateProcess returns before the process is gone, so its end is awaited for up to 5
    // seconds.
    WaitForSingleObject(info_.hProcess, 5000);
  }
  CloseHandle(info_.hProcess);
  CloseHandle(info_.hThread);
  // Clearing the record makes a second call, such as the destructor's after an explicit Kill(),
  // return at once instead of closing the handles twice.
  info_ = PROCESS_INFORMATION{};
}

// EnumWindows callback; lParam points to the vector that receives the texts. It does not filter by
// process, so tool tips of other programs are collected too.
BOOL CALLBACK CollectBalloon(HWND hwnd, LPARAM lParam) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  // A balloon, or a tool tip shown now (the shape Wine gives a balloon may
  // lack the style).
  if (std::wcscmp(name, TOOLTIPS_CLASSW) != 0 ||
      !((GetWindowLongW(hwnd, GWL_STYLE) & TTS_BALLOON) || IsWindowVisible(hwnd)))
    return TRUE;
  wchar_t text[1024] = {};
  DWORD_PTR copied = 0;
  // The message is sent because GetWindowText does not ask a window of another process for its
  // text. The time limit keeps a hung window from blocking the test; such a window is left out.
  if (SendMessageTimeoutW(hwnd, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text),
                          SMTO_ABORTIFHUNG, 1000, &copied)) {
    reinterpret_cast<std::vector<std::wstring>*>(lParam)->push_back(text);
  }
  return TRUE;
}

std::vector<std::wstring> BalloonTexts() {
  std::vector<std::wstring> texts;
  EnumWindows(CollectBalloon, reinterpret_cast<LPARAM>(&texts));
  return texts;
}

// Changes the folder through the machine's own shell, then polls until the effect shows.
// "Z:\tmp\a" is passed to the shell as "/tmp/a". Returns false when the shell cannot be started or
// the wait runs out.
bool SetFolderReadOnly(const std::wstring& folder, bool readOnly) {
  // The Unix path of a folder on Wine's Z: drive, in single quotes.
  std::wstring unix = folder.substr(folder.size() > 1 && folder[1] == L':' ? 2 : 0);
  for (wchar_t& c : unix) {
    if (c == L'\\') c = L'/';
  }
  // chattr first when making writable: an immutable folder's mode cannot change.
  const std::wstring script =
      readOnly ? L"chmod a-w '" + unix + L"'; chattr +i '" + unix + L"' 2>/dev/null"
               : L"chattr -i '" + unix + L"' 2>/dev/null; chmod u+w '" + unix + L"'";
  std::wstring commandLine = L"/bin/sh -c \"" + script + L"\"";
  std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
  buffer.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(L"/bin/sh", buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info)) {
    return false;
  }
  // Wine gives no handle to wait on for a program of the machine's own.
  if (info.hProcess != nullptr) CloseHandle(info.hProcess);
  if (info.hThread != nullptr) CloseHandle(info.hThread);
  const std::wstring probe = folder + L"\\probe.tmp";
  // Creating a file is the test of the folder's state: failure means read-only, success means
  // writable, and each ends the wait only if it is the state asked for. A probe file that was
  // created is deleted at once.
  return WaitFor([&] {
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return readOnly;
    CloseHandle(file);
    DeleteFileW(probe.c_str());
    return !readOnly;
  });
}

// Sharing for writing lets a file be read while the host still has it open, as with its error
// file. A file that cannot be opened gives the same empty result as an empty one.
std::string ReadFileBytes(const std::wstring& path) {
  std::string bytes;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0)
    bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

HWND HostProcess::FindWindowOf(const wchar_t* className, const wchar_t* title) const {
  WindowSearch search{info_.dwProcessId, className, title, nullptr, true, nullptr};
  EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND HostProcess::DialogOwnedBy(HWND owner) const {
  // "#32770" is the system's window class for dialogs. A null owner accepts a dialog with any
  // owner, not just one without.
  WindowSearch search{info_.dwProcessId, L"#32770", nullptr, owner, owner == nullptr, nullptr};
  EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Each run becomes a rectangle one pixel high whose right edge x1 is exclusive: y 3, x 2 to 5,
// moved by (10, 20), gives (12,23)-(15,24), three pixels. No runs give an empty region. The caller
// deletes the result.
HRGN RegionFromRuns(const std::vector<Run>& runs, int dx, int dy) {
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  for (const Run& run : runs) {
    HRGN part = CreateRectRgn(run.x0 + dx, run.y + dy, run.x1 + dx, run.y + dy + 1);
    CombineRgn(region, region, part, RGN_OR);
    DeleteObject(part);
  }
  return region;
}

// GetWindowRgn copies into an existing region, so one is created first. ERROR, which includes a
// window with no region set, gives null; otherwise the caller owns the copy.
HRGN WindowRegion(HWND window) {
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  if (GetWindowRgn(window, region) == ERROR) {
    DeleteObject(region);
    return nullptr;
  }
  return region;
}

// Null equals nothing here, not even another null, so two windows without regions do not count as
// the same.
bool SameRegion(HRGN a, HRGN b) { return a != nullptr && b != nullptr && EqualRgn(a, b) != FALSE; }

std::string DescribeRegion(HRGN region) {
  if (region == nullptr) return "(no region)";
  RECT box{};
  const int kind = GetRgnBox(region, &box);
  // The first call, without a buffer, only asks for the size in bytes; the second fills the
  // buffer, whose header holds the rectangle count.
  const DWORD size = GetRegionData(region, 0, nullptr);
  std::vector<uint8_t> data(size);
  DWORD rects = 0;
  if (size != 0 && GetRegionData(region, size, reinterpret_cast<RGNDATA*>(data.data())) != 0) {
    rects = reinterpret_cast<RGNDATA*>(data.data())->rdh.nCount;
  }
  char text[160];
  std::snprintf(text, sizeof(text), "kind %d, box (%ld,%ld)-(%ld,%ld), %lu rectangles", kind,
                box.left, box.top, box.right, box.bottom, static_cast<unsigned long>(rects));
  return text;
}

bool CaptureScreen(Screenshot& shot) {
  // The size is stored before anything can fail, so the screenshot is usable only when the result
  // is true.
  shot.width = GetSystemMetrics(SM_CXSCREEN);
  shot.height = GetSystemMetrics(SM_CYSCREEN);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = shot.width;
  info.bmiHeader.biHeight = -shot.height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = bitmap != nullptr;
  if (ok) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    ok = BitBlt(memory, 0, 0, shot.width, shot.height, screen, 0, 0, SRCCOPY) != FALSE;
    // GDI may batch drawing calls; the flush completes the copy before the bitmap's memory is read
    // directly.
    GdiFlush();
    shot.pixels.assign(
        static_cast<const uint32_t*>(bits),
        static_cast<const uint32_t*>(bits) + static_cast<size_t>(shot.width) * shot.height);
    // Clears the unused top byte, so that pixels compare equal by colour alone.
    for (uint32_t& p : shot.pixels) p &= 0xFFFFFF;
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return ok;
}

bool WriteBmp(const std::wstring& path, const Screenshot& shot) {
  const size_t rowBytes = static_cast<size_t>(shot.width) * 3;
  // BMP rows are padded to a multiple of 4 bytes: a width of 5 has 15 bytes of pixels and a stride
  // of 16.
  const size_t stride = (rowBytes + 3) & ~size_t{3};
  const size_t imageSize = stride * static_cast<size_t>(shot.height);
  std::vector<uint8_t> file(54 + imageSize, 0);
  auto put16 = [&file](size_t at, uint16_t v) { std::memcpy(&file[at], &v, 2); };
  auto put32 = [&file](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, static_cast<uint32_t>(file.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(shot.width));
  put32(22, static_cast<uint32_t>(shot.height));
  put16(26, 1);
  put16(28, 24);
  put32(34, static_cast<uint32_t>(imageSize));
  for (int y = 0; y < shot.height; ++y) {
    // A positive height in the header means the bottom row comes first. With height 2 and stride
    // 16, row 0 starts at byte 70 and row 1 at byte 54, right after the headers.
    uint8_t* row = &file[54 + static_cast<size_t>(shot.height - 1 - y) * stride];
    for (int x = 0; x < shot.width; ++x) {
      const uint32_t p = shot.At(x, y);
      row[3 * x] = static_cast<uint8_t>(p);
      row[3 * x + 1] = static_cast<uint8_t>(p >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(p >> 16);
    }
  }
  return WriteFileBytes(path, file);
}

// Replaces an existing file. A short write counts as failure.
bool WriteFileBytes(const std::wstring& path, const std::vector<uint8_t>& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

// A missing file, section or key gives the same empty string as an empty value, and values are cut
// at 511 characters. The file needs a full path, since Windows looks for a bare name in its own
// directory.
std::wstring ReadIniString(const std::wstring& file, const wchar_t* section, const wchar_t* key) {
  wchar_t value[512] = {};
  GetPrivateProfileStringW(section, key, L"", value, 512, file.c_str());
  return value;
}

}  // namespace pellamy::e2e
