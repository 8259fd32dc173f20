#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/desktop.h"

namespace pellamy {

inline constexpr int32_t kDefaultScreenWidth = 1024;
inline constexpr int32_t kDefaultScreenHeight = 768;
inline constexpr char kDesktopWindowClass[] = "#32769";
inline constexpr uint32_t kHeadlessOemCodePage = 932;

// A scripted desktop: a screen, the desktop window that covers it and the
// windows a test or the runner puts on it. Nothing is foreground until one
// is chosen.
class HeadlessDesktop final : public DesktopService {
 public:
  struct Window {
    WindowHandle handle = kNoWindow;
    std::string className;  // empty: the name cannot be read
    std::string title;
    Rect rect;
    bool visible = true;
  };

  explicit HeadlessDesktop(int32_t screenWidth = kDefaultScreenWidth,
                           int32_t screenHeight = kDefaultScreenHeight);

  void SetScreenSize(int32_t width, int32_t height);
  WindowHandle AddWindow(const std::string& className, const std::string& title, const Rect& rect,
                         bool visible = true);
  void RemoveWindow(WindowHandle window);
  // nullptr when the window does not exist.
  Window* Find(WindowHandle window);
  void SetForeground(WindowHandle window) { foreground_ = window; }

  WindowHandle ForegroundWindow() override { return foreground_; }
  WindowHandle DesktopWindow() override { return desktop_; }
  bool ClassName(WindowHandle window, std::string& name) override;
  bool IsWindowVisible(WindowHandle window) override;
  bool WindowRect(WindowHandle window, Rect& rect) override;
  bool WindowText(WindowHandle window, std::string& text) override;
  WindowHandle FindTopWindow(const std::string& className, const std::string& title) override;
  // The desktop window's size; a full-screen client covers all of it.
  void ScreenSize(int32_t& width, int32_t& height) override;
  void FullScreenClientSize(int32_t& width, int32_t& height) override;
  bool CursorPosition(ScreenPoint& point) override;
  // The rectangle of the window of class kTaskbarWindowClass, visible or
  // not; none when there is no such window.
  bool TaskbarPosition(Rect& rect) override;
  uint32_t TaskbarState() override { return taskbarState; }
  uint32_t OemCodePage() override { return oemCodePage; }

  ScreenPoint cursor;
  uint32_t taskbarState = 0;
  // The host's texts are cp932 throughout, as on the system it is made for.
  uint32_t oemCodePage = kHeadlessOemCodePage;

 private:
  std::vector<Window> windows_;
  WindowHandle desktop_ = kNoWindow;
  WindowHandle foreground_ = kNoWindow;
  WindowHandle nextHandle_ = 0x10010;
};

}  // namespace pellamy
