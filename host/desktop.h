#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/rect.h"
#include "host/window_handle.h"

namespace pellamy {

struct ScreenPoint {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

// The taskbar: its class name, and the bits of its state.
inline constexpr char kTaskbarWindowClass[] = "Shell_TrayWnd";
inline constexpr uint32_t kTaskbarAutoHide = 0x1;
inline constexpr uint32_t kTaskbarAlwaysOnTop = 0x2;

// Questions about the desktop's windows.
class DesktopService {
 public:
  virtual ~DesktopService() = default;

  // The window the user works in; kNoWindow when there is none.
  virtual WindowHandle ForegroundWindow() = 0;
  // The window that is the whole screen.
  virtual WindowHandle DesktopWindow() = 0;
  // The window's class name (ANSI); false when it cannot be read.
  virtual bool ClassName(WindowHandle window, std::string& name) = 0;
  virtual bool IsWindowVisible(WindowHandle window) = 0;
  // False when the window does not exist.
  virtual bool WindowRect(WindowHandle window, Rect& rect) = 0;
  // The window's title (ANSI, may be empty); false when it cannot be read.
  virtual bool WindowText(WindowHandle window, std::string& text) = 0;
  // The top-level window with exactly this class name and title (an empty
  // title matches only an empty one); kNoWindow when there is none.
  virtual WindowHandle FindTopWindow(const std::string& className, const std::string& title) = 0;

  // The primary screen's size in pixels, and the part of it that a
  // full-screen window's client area can cover.
  virtual void ScreenSize(int32_t& width, int32_t& height) = 0;
  virtual void FullScreenClientSize(int32_t& width, int32_t& height) = 0;
  // The work area of the monitor that holds the point (the nearest one
  // when none does): where a window opened there should lie. Without
  // monitors of its own a desktop answers the full-screen client size.
  virtual Rect WorkArea(ScreenPoint /*point*/) {
    int32_t width = 0, height = 0;
    FullScreenClientSize(width, height);
    return Rect{0, 0, width, height};
  }
  // The mouse cursor; false when it cannot be read.
  virtual bool CursorPosition(ScreenPoint& point) = 0;
  // The taskbar's rectangle as the shell reports it; false when it
  // reports none. Its state: kTaskbarAutoHide, kTaskbarAlwaysOnTop.
  virtual bool TaskbarPosition(Rect& rect) = 0;
  virtual uint32_t TaskbarState() = 0;
  // The code page of the platform's OEM character set, such as 932.
  virtual uint32_t OemCodePage() = 0;
};

}  // namespace pellamy
