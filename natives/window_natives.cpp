// Window natives: what a script can see of its surroundings, the target
// window on which the character sits, the screen, the mouse, the taskbar and
// the OEM code page. They only read. The order of resolving and storing is
// part of each native: a later variable's subscript may read an earlier
// one's new value.
#include <cstdint>
#include <string>

#include "engine/script_engine.h"
#include "host/desktop.h"
#include "natives/native_functions.h"

namespace pellamy {

namespace {

using Engine = ScriptEngine;

// The platform's buffers for class names and titles hold 1024 bytes, so a
// longer text arrives cut to its first 1023.
constexpr size_t kWindowTextMax = 1023;

WindowHandle Target(Engine& e) {
  const Host& host = e.GetHost();
  return host.targetWindow ? host.targetWindow() : kNoWindow;
}

// The target's rectangle; zeros when there is no target or it is gone.
Rect TargetRect(Engine& e) {
  Rect rect;
  const WindowHandle target = Target(e);
  if (target == kNoWindow || !e.GetHost().desktop->WindowRect(target, rect)) rect = Rect{};
  return rect;
}

// right - left and bottom - top wrap like script arithmetic.
int32_t Extent(int32_t from, int32_t to) {
  return static_cast<int32_t>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
}

void Store(Engine& e, Cursor& c, CallFrame* f, int32_t value) { *e.RefIntVar(c, f) = value; }

// Class name or title of the target into the variable: 1, or 0 with the
// variable unchanged when there is no target or no text.
void TargetText(Engine& e, Cursor& c, CallFrame* f, bool title) {
  std::string* variable = e.RefStringVar(c, f);
  DesktopService& desktop = *e.GetHost().desktop;
  const WindowHandle target = Target(e);
  std::string text;
  const bool read = target != kNoWindow &&
                    (title ? desktop.WindowText(target, text) : desktop.ClassName(target, text));
  if (!read || text.empty()) {
    e.SetResultInt(0);
    return;
  }
  if (text.size() > kWindowTextMax) text.resize(kWindowTextMax);
  *variable = text;
  e.SetResultInt(1);
}

}  // namespace

namespace natives {

void GetTargetRect(Engine& e, Cursor& c, CallFrame* f) {
  const Rect r = TargetRect(e);
  Store(e, c, f, r.left);
  Store(e, c, f, r.top);
  Store(e, c, f, Extent(r.left, r.right));
  Store(e, c, f, Extent(r.top, r.bottom));
}

void GetTargetPosition(Engine& e, Cursor& c, CallFrame* f) {
  const Rect r = TargetRect(e);
  Store(e, c, f, r.left);
  Store(e, c, f, r.top);
}

void GetTargetSize(Engine& e, Cursor& c, CallFrame* f) {
  const Rect r = TargetRect(e);
  Store(e, c, f, Extent(r.left, r.right));
  Store(e, c, f, Extent(r.top, r.bottom));
}

void GetScreenSize(Engine& e, Cursor& c, CallFrame* f) {
  int32_t width = 0, height = 0;
  e.GetHost().desktop->ScreenSize(width, height);
  Store(e, c, f, width);
  Store(e, c, f, height);
}

void GetMousePosition(Engine& e, Cursor& c, CallFrame* f) {
  ScreenPoint point;
  if (!e.GetHost().desktop->CursorPosition(point)) point = ScreenPoint{};
  Store(e, c, f, point.x);
  Store(e, c, f, point.y);
}

void GetTargetClassName(Engine& e, Cursor& c, CallFrame* f) { TargetText(e, c, f, false); }

void GetTargetTitle(Engine& e, Cursor& c, CallFrame* f) { TargetText(e, c, f, true); }

void GetTaskbarRect(Engine& e, Cursor& c, CallFrame* f) {
  int32_t* left = e.RefIntVar(c, f);
  int32_t* top = e.RefIntVar(c, f);
  int32_t* right = e.RefIntVar(c, f);
  int32_t* bottom = e.RefIntVar(c, f);
  DesktopService& desktop = *e.GetHost().desktop;
  const WindowHandle taskbar = desktop.FindTopWindow(kTaskbarWindowClass, "");
  Rect r;
  if (taskbar == kNoWindow || !desktop.IsWindowVisible(taskbar) ||
      !desktop.WindowRect(taskbar, r)) {
    e.SetResultInt(0);
    return;
  }
  *left = r.left;
  *top = r.top;
  *right = r.right;
  *bottom = r.bottom;
  e.SetResultInt(1);
}

void GetTaskbarInfo(Engine& e, Cursor& c, CallFrame* f) {
  int32_t* alwaysOnTop = e.RefIntVar(c, f);
  int32_t* autoHide = e.RefIntVar(c, f);
  int32_t* left = e.RefIntVar(c, f);
  int32_t* top = e.RefIntVar(c, f);
  int32_t* right = e.RefIntVar(c, f);
  int32_t* bottom = e.RefIntVar(c, f);
  DesktopService& desktop = *e.GetHost().desktop;
  Rect r;
  if (!desktop.TaskbarPosition(r)) {
    e.SetResultInt(0);
    return;
  }
  const uint32_t state = desktop.TaskbarState();
  *alwaysOnTop = static_cast<int32_t>(state & kTaskbarAlwaysOnTop);
  *autoHide = static_cast<int32_t>(state & kTaskbarAutoHide);
  *left = r.left;
  *top = r.top;
  *right = r.right;
  *bottom = r.bottom;
  e.SetResultInt(1);
}

void GetOemCodePage(Engine& e, Cursor&, CallFrame*) {
  e.SetResultInt(static_cast<int32_t>(e.GetHost().desktop->OemCodePage()));
}

}  // namespace natives

}  // namespace pellamy
