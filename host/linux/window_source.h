#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "host/desktop.h"

namespace pellamy {

// The kind of desktop the program's X display belongs to. On an X11
// session the window manager's EWMH properties name the active window; on
// a Wayland session (the X server is XWayland) they name no Wayland window,
// and only the compositor can tell which window is active.
enum class DesktopSession {
  X11,
  Sway,   // sway or i3: the i3 IPC socket
  KWin,   // KDE Plasma: a KWin script
  Gnome,  // GNOME Shell: the program's Shell extension
  OtherWayland,
};

// The session from what the environment says: xwayland, whether the X
// server is XWayland; currentDesktop, XDG_CURRENT_DESKTOP (a colon-separated
// list, any of its names counts); ipcSocket, SWAYSOCK or else I3SOCK. Null
// strings are unset variables.
DesktopSession DetectSession(bool xwayland, const char* currentDesktop, const char* ipcSocket);

// The active window as a compositor reports it, in the X11 coordinates of
// its XWayland.
struct CompositorWindow {
  std::string key;         // the compositor's own id of the window, never empty
  uint32_t x11Window = 0;  // its X client window when it is an XWayland window
  Rect frame;              // what the user sees of it: frame and title bar, no shadow
  bool minimized = false;  // minimised, or out of sight in sway's scratchpad
  std::string appClass;    // UTF-8: the Wayland app id, or WM_CLASS's class part
  std::string title;       // UTF-8
};

enum class SourceAnswer {
  Window,       // a window is active
  NoWindow,     // none is
  Unavailable,  // the compositor's interface does not answer
};

// Where a Wayland session's active window comes from.
class WindowSource {
 public:
  virtual ~WindowSource() = default;
  virtual SourceAnswer Active(CompositorWindow& window) = 0;
};

// The desktop of a Wayland session: the active window and its facts come
// from the compositor's window source; everything else (screens, cursor,
// docks, windows by class, the X11 windows' class and title) from the X
// display as on an X11 session. An XWayland window is its X client window,
// with its class and title read from X as there; a Wayland window gets a
// handle of its own that no X window id can have. While the source is
// unavailable the active window is asked of X, which knows X11 windows only.
class CompositorDesktop final : public DesktopService {
 public:
  CompositorDesktop(DesktopService& x11, WindowSource& source) : x11_(x11), source_(source) {}

  WindowHandle ForegroundWindow() override;
  WindowHandle DesktopWindow() override { return x11_.DesktopWindow(); }
  bool ClassName(WindowHandle window, std::string& name) override;
  bool IsWindowVisible(WindowHandle window) override;
  bool WindowRect(WindowHandle window, Rect& rect) override;
  bool WindowText(WindowHandle window, std::string& text) override;
  WindowHandle FindTopWindow(const std::string& className, const std::string& title) override {
    return x11_.FindTopWindow(className, title);
  }
  void ScreenSize(int32_t& width, int32_t& height) override { x11_.ScreenSize(width, height); }
  void FullScreenClientSize(int32_t& width, int32_t& height) override {
    x11_.FullScreenClientSize(width, height);
  }
  Rect WorkArea(ScreenPoint point) override { return x11_.WorkArea(point); }
  bool CursorPosition(ScreenPoint& point) override { return x11_.CursorPosition(point); }
  bool TaskbarPosition(Rect& rect) override { return x11_.TaskbarPosition(rect); }
  uint32_t TaskbarState() override { return x11_.TaskbarState(); }
  uint32_t OemCodePage() override { return x11_.OemCodePage(); }

  // Handles of Wayland windows have this bit; X ids never do (an XID has
  // at most 29 bits).
  static constexpr WindowHandle kWaylandHandleBit = 0x80000000u;

 private:
  const CompositorWindow* Known(WindowHandle window) const;

  DesktopService& x11_;
  WindowSource& source_;
  // The last report of each window the source named, by handle.
  std::map<WindowHandle, CompositorWindow> known_;
  std::map<std::string, WindowHandle> handles_;
  uint32_t nextHandle_ = 1;
};

}  // namespace pellamy
