#pragma once
// The Win32 services of the seam, as pellamy.exe fills its Host. Every text
// the core hands over is cp932 and reaches the platform as UTF-16 through
// the wide calls; texts read back from the platform come to the core as
// cp932.
#include <windows.h>

#include <cstdint>
#include <string>

#include "base/cp932.h"
#include "host/console.h"
#include "host/desktop.h"
#include "host/dialogs.h"
#include "host/host.h"
#include "host/media.h"
#include "host/menus.h"
#include "host/sound.h"
#include "host/portable/screen_scale.h"
#include "host/win32/profile_win32.h"

namespace pellamy {

// The windows that own the host's dialogs and menus: the hidden main
// window (input dialogs) and the character window (script menus, the
// open-file dialog of the scripts). Set as the windows are created.
struct Win32Owners {
  HWND mainWindow = nullptr;
  HWND characterWindow = nullptr;
};

class Win32DialogService final : public DialogService {
 public:
  explicit Win32DialogService(const Win32Owners& owners) : owners_(owners) {}
  int32_t ShowMessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                         uint32_t style) override;
  // Dialog resource 104 or 105 of the program, owned by the main window.
  int32_t ShowInputDialog(InputDialog& dialog) override;
  bool ShowOpenFileDialog(const OpenFileRequest& request, std::string& path) override;

 private:
  const Win32Owners& owners_;
};

// The process's standard output. When the program was started with it
// already directed somewhere (a pipe or a file), the output stays there
// and no console window is opened; otherwise Allocate opens one.
class Win32ConsoleService final : public ConsoleService {
 public:
  Win32ConsoleService();
  void Allocate() override;
  void Free() override;
  void Write(const std::string& bytes) override;

 private:
  bool redirected_ = false;
};

// The work area of the monitor nearest the point. Where the primary
// monitor's full-screen client area is shorter than its work area (by a
// caption's height on Windows), every monitor's is shortened as much at
// its bottom; Wine's, which is taller than the screen, is no limit.
Rect WorkAreaAt(ScreenPoint point);

class Win32Desktop final : public DesktopService {
 public:
  Win32Desktop();
  WindowHandle ForegroundWindow() override;
  WindowHandle DesktopWindow() override;
  bool ClassName(WindowHandle window, std::string& name) override;
  bool IsWindowVisible(WindowHandle window) override;
  // The part of the window a user sees: the desktop window manager's frame
  // bounds where it reports them (without the invisible resize borders),
  // else the window rectangle.
  bool WindowRect(WindowHandle window, Rect& rect) override;
  bool WindowText(WindowHandle window, std::string& text) override;
  WindowHandle FindTopWindow(const std::string& className, const std::string& title) override;
  void ScreenSize(int32_t& width, int32_t& height) override;
  void FullScreenClientSize(int32_t& width, int32_t& height) override;
  // WorkAreaAt.
  Rect WorkArea(ScreenPoint point) override { return WorkAreaAt(point); }
  bool CursorPosition(ScreenPoint& point) override;
  bool TaskbarPosition(Rect& rect) override;
  uint32_t TaskbarState() override;
  uint32_t OemCodePage() override;

 private:
  bool FrameBounds(HWND window, RECT& rect);

  using DwmGetWindowAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, void*, DWORD);
  using PhysicalToLogicalFn = BOOL(WINAPI*)(HWND, POINT*);
  DwmGetWindowAttributeFn dwmGetWindowAttribute_ = nullptr;
  PhysicalToLogicalFn physicalToLogical_ = nullptr;
};

class Win32SoundService final : public SoundService {
 public:
  bool SpeakerTone(uint32_t frequency, uint32_t duration) override;
  bool AlertSound(uint32_t type) override;
  bool PlayWaveImage(const uint8_t* data) override;
  bool PlayWaveFile(const std::string& path) override;
  void StopWave() override;
  void StopWaveFromBlock(const uint8_t* begin, size_t size) override;

 private:
  // The wave image that plays from memory, if any.
  const uint8_t* playing_ = nullptr;
};

class Win32MediaService final : public MediaService {
 public:
  uint32_t SendCommand(uint32_t device, uint32_t command, uint32_t flags,
                       MediaParams& params) override;
  bool ErrorText(uint32_t code, std::string& text) override;
};

class Win32MenuService final : public MenuService {
 public:
  explicit Win32MenuService(const Win32Owners& owners) : owners_(owners) {}
  uint32_t ShowPopupMenu(const PopupMenu& menu) override;

 private:
  const Win32Owners& owners_;
};

// All of them, filled into one Host.
class Win32Host {
 public:
  Win32Host();
  Win32Host(const Win32Host&) = delete;
  Win32Host& operator=(const Win32Host&) = delete;

  Host& Services() { return host_; }

  Win32Owners owners;
  Win32SettingsProfileService profile;
  Win32DialogService dialogs{owners};
  Win32ConsoleService console;
  Win32Desktop desktop;
  // What the module sees of the desktop: in module pixels, at the factor
  // of the character window's monitor (which the window keeps up to date).
  ScaledDesktop screen{desktop, 1};
  Win32SoundService sound;
  Win32MediaService media;
  Win32MenuService menus{owners};

 private:
  Host host_;
};

// Window handles between the core's opaque form and the platform's.
inline HWND ToHwnd(WindowHandle window) { return reinterpret_cast<HWND>(window); }
inline WindowHandle FromHwnd(HWND window) { return reinterpret_cast<WindowHandle>(window); }

}  // namespace pellamy
