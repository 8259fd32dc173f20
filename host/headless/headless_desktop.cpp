/*
 * Answers desktop questions from a list of window records that the caller fills and edits. The
 * constructor adds the desktop window as the first record, and the screen size is read from that
 * record's rectangle rather than stored apart. Queries look a window up by handle or by class name
 * and title; where a lookup fails, the caller's output argument is left untouched.
 */
#include "host/headless/headless_desktop.h"

#include <algorithm>

namespace pellamy {
namespace {
// Handles advance like the platform's: even numbers apart.
constexpr WindowHandle kHandleStep = 4;
}  // namespace

HeadlessDesktop::HeadlessDesktop(int32_t screenWidth, int32_t screenHeight) {
  desktop_ = AddWindow(kDesktopWindowClass, "", Rect{0, 0, screenWidth, screenHeight});
}

void HeadlessDesktop::SetScreenSize(int32_t width, int32_t height) {
  // Changing the desktop window's rectangle is enough: ScreenSize, and FullScreenClientSize
  // through it, derive their answers from it.
  Find(desktop_)->rect = Rect{0, 0, width, height};
}

WindowHandle HeadlessDesktop::AddWindow(const std::string& className, const std::string& title,
                                        const Rect& rect, bool visible) {
  Window w;
  w.handle = nextHandle_;
  // The counter only moves forward, so a removed window's handle is not given to a later one. The
  // desktop window gets 0x10010, the next window 0x10014.
  nextHandle_ += kHandleStep;
  w.className = className;
  w.title = title;
  w.rect = rect;
  w.visible = visible;
  windows_.push_back(w);
  return w.handle;
}

void HeadlessDesktop::RemoveWindow(WindowHandle window) {
  std::erase_if(windows_, [window](const Window& w) { return w.handle == window; });
  // Without this, ForegroundWindow would go on returning a handle that Find no longer knows.
  if (foreground_ == window) foreground_ = kNoWindow;
}

HeadlessDesktop::Window* HeadlessDesktop::Find(WindowHandle window) {
  for (Window& w : windows_) {
    // The pointer leads into windows_, so it must not be kept across AddWindow or RemoveWindow,
    // which can move the elements.
    if (w.handle == window) return &w;
  }
  return nullptr;
}

bool HeadlessDesktop::ClassName(WindowHandle window, std::string& name) {
  const Window* w = Find(window);
  if (w == nullptr || w->className.empty()) return false;
  name = w->className;
  return true;
}

bool HeadlessDesktop::IsWindowVisible(WindowHandle window) {
  const Window* w = Find(window);
  return w != nullptr && w->visible;
}

bool HeadlessDesktop::WindowRect(WindowHandle window, Rect& rect) {
  const Window* w = Find(window);
  if (w == nullptr) return false;
  rect = w->rect;
  return true;
}

bool HeadlessDesktop::WindowText(WindowHandle window, std::string& text) {
  const Window* w = Find(window);
  if (w == nullptr) return false;
  text = w->title;
  return true;
}

WindowHandle HeadlessDesktop::FindTopWindow(const std::string& className,
                                            const std::string& title) {
  for (const Window& w : windows_) {
    // Hidden windows match too, and among duplicates the one added first wins.
    if (w.className == className && w.title == title) return w.handle;
  }
  return kNoWindow;
}

void HeadlessDesktop::ScreenSize(int32_t& width, int32_t& height) {
  const Rect& screen = Find(desktop_)->rect;
  width = screen.right - screen.left;
  height = screen.bottom - screen.top;
}

void HeadlessDesktop::FullScreenClientSize(int32_t& width, int32_t& height) {
  ScreenSize(width, height);
}

bool HeadlessDesktop::CursorPosition(ScreenPoint& point) {
  point = cursor;
  return true;
}

bool HeadlessDesktop::TaskbarPosition(Rect& rect) {
  const WindowHandle taskbar = FindTopWindow(kTaskbarWindowClass, "");
  return taskbar != kNoWindow && WindowRect(taskbar, rect);
}

}  // namespace pellamy
