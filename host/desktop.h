#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/window_handle.h"

namespace pellamy {

// A window rectangle in screen coordinates: left, top, right, bottom.
struct ScreenRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool operator==(const ScreenRect&) const = default;
};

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
  virtual bool WindowRect(WindowHandle window, ScreenRect& rect) = 0;
};

}  // namespace pellamy
