#pragma once
// Drives pellamy.exe from outside, the way a user's desktop does: a target
// window of our own, the program started as a child process, and its
// windows examined and poked through the real window API.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "character/win32/window_messages.h"

namespace pellamy::e2e {

// The Windows form of a path the build gave as a Unix one (Wine sees the
// Unix root as drive Z:).
std::wstring WindowsPath(const std::string& path);

// Handles this program's own messages while waiting, so that its windows
// stay responsive.
void PumpMessages();
// Polls condition every 20 ms, pumping messages, until it holds or timeoutMs
// passes; whileWaiting runs before each poll.
bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs = 5000,
             const std::function<void()>& whileWaiting = {});
void Pause(DWORD ms);

// A plain top-level window with a caption and a white client area: the
// window the character sits on.
class TargetWindow {
 public:
  TargetWindow(int x, int y, int width, int height);
  ~TargetWindow();
  TargetWindow(const TargetWindow&) = delete;
  TargetWindow& operator=(const TargetWindow&) = delete;

  HWND Hwnd() const { return hwnd_; }
  RECT Rect() const;
  void MoveTo(int x, int y);
  void Show();
  void Hide();
  // Makes it the foreground window unless it is already.
  void KeepForeground();

 private:
  HWND hwnd_ = nullptr;
};

// One run of pellamy.exe.
class HostProcess {
 public:
  HostProcess() = default;
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // Starts exe with the text after the program name exactly as given; its
  // standard error goes to errorFile when one is named.
  bool Start(const std::wstring& exe, const std::wstring& arguments,
             const std::wstring& errorFile = {});
  bool Running() const;
  // Waits for the end; false when it did not end in time.
  bool WaitForExit(DWORD timeoutMs, DWORD& exitCode);
  // Ends it by force if it still runs.
  void Kill();
  DWORD Id() const { return info_.dwProcessId; }

  // A top-level window of the process with that class (and title when
  // given), or null.
  HWND FindWindowOf(const wchar_t* className, const wchar_t* title = nullptr) const;
  HWND CharacterWindow() const { return FindWindowOf(kCharacterWindowClassWide.data()); }
  HWND MainWindow() const { return FindWindowOf(L"PellamyMainClass"); }
  // A dialog of the process (class "#32770") owned by owner, or any when
  // owner is null.
  HWND DialogOwnedBy(HWND owner) const;

 private:
  PROCESS_INFORMATION info_{};
};

// Regions as the tests compare them.
struct Run {
  int y;
  int x0;
  int x1;  // exclusive
};
HRGN RegionFromRuns(const std::vector<Run>& runs, int dx = 0, int dy = 0);
// The window's region in window coordinates; null when it has none.
HRGN WindowRegion(HWND window);
bool SameRegion(HRGN a, HRGN b);
std::string DescribeRegion(HRGN region);

// The whole virtual screen as 32-bit pixels, top row first.
struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
bool CaptureScreen(Screenshot& shot);
bool WriteBmp(const std::wstring& path, const Screenshot& shot);

// The texts of the balloons shown in the notification area now: tool-tip
// windows with the balloon style or shown, of whichever process draws the
// tray, as WM_GETTEXT gives them.
std::vector<std::wstring> BalloonTexts();

// Makes a folder read-only for whoever runs the tests (its write permission
// taken away, and the immutable attribute, which holds for root too), or
// writable again; true once a new file in it is refused (made), as asked.
// Runs the machine's chmod and chattr, which Wine starts as programs of
// its own.
bool SetFolderReadOnly(const std::wstring& folder, bool readOnly);

// Whole-file helpers.
std::string ReadFileBytes(const std::wstring& path);
bool WriteFileBytes(const std::wstring& path, const std::vector<uint8_t>& bytes);
std::wstring ReadIniString(const std::wstring& file, const wchar_t* section, const wchar_t* key);

}  // namespace pellamy::e2e
