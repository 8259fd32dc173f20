#include "host/win32/win32_host.h"

#include <shellapi.h>

#include <vector>

#include "host/text.h"

namespace pellamy {
namespace {

// DWMWA_EXTENDED_FRAME_BOUNDS of the desktop window manager.
constexpr DWORD kExtendedFrameBounds = 9;
// Class names and titles are read into buffers of this many characters.
constexpr int kWindowTextChars = 1024;

HMODULE SystemLibrary(const wchar_t* name) {
  wchar_t folder[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  return LoadLibraryW((std::wstring(folder, n) + L"\\" + name).c_str());
}

bool Contains(const RECT& outer, const RECT& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom && inner.left < inner.right && inner.top < inner.bottom;
}

Rect FromRect(const RECT& r) { return Rect{r.left, r.top, r.right, r.bottom}; }

// A looked-up entry point as the function type it has (through the generic
// function pointer, as the platform's lookup returns it).
template <typename Fn>
Fn EntryPoint(HMODULE library, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

}  // namespace

// The window manager's calls exist only on systems that have one; they are
// looked up, never linked, so the program still starts without them.
Win32Desktop::Win32Desktop() {
  if (HMODULE dwm = SystemLibrary(L"dwmapi.dll")) {
    dwmGetWindowAttribute_ = EntryPoint<DwmGetWindowAttributeFn>(dwm, "DwmGetWindowAttribute");
  }
  if (HMODULE user = GetModuleHandleW(L"user32.dll")) {
    // The frame bounds come in physical pixels; a program that is not
    // aware of the display's scaling sees logical ones everywhere else.
    physicalToLogical_ =
        EntryPoint<PhysicalToLogicalFn>(user, "PhysicalToLogicalPointForPerMonitorDPI");
    if (physicalToLogical_ == nullptr) {
      physicalToLogical_ = EntryPoint<PhysicalToLogicalFn>(user, "PhysicalToLogicalPoint");
    }
  }
}

bool Win32Desktop::FrameBounds(HWND window, RECT& rect) {
  if (dwmGetWindowAttribute_ == nullptr) return false;
  RECT bounds{};
  const HRESULT result =
      dwmGetWindowAttribute_(window, kExtendedFrameBounds, &bounds, sizeof(bounds));
  if (FAILED(result)) {
    // A window manager that does not know the attribute never will; it is
    // asked ten times a second otherwise.
    if (result == E_NOTIMPL) dwmGetWindowAttribute_ = nullptr;
    return false;
  }
  if (physicalToLogical_ != nullptr) {
    POINT topLeft{bounds.left, bounds.top};
    POINT bottomRight{bounds.right, bounds.bottom};
    physicalToLogical_(window, &topLeft);
    physicalToLogical_(window, &bottomRight);
    bounds = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
  }
  // The visible frame lies within the window rectangle; bounds that do not
  // (a scaling the conversion could not undo) are not trusted.
  RECT outer{};
  if (!GetWindowRect(window, &outer) || !Contains(outer, bounds)) return false;
  rect = bounds;
  return true;
}

WindowHandle Win32Desktop::ForegroundWindow() { return FromHwnd(GetForegroundWindow()); }

WindowHandle Win32Desktop::DesktopWindow() { return FromHwnd(GetDesktopWindow()); }

bool Win32Desktop::ClassName(WindowHandle window, std::string& name) {
  wchar_t buffer[kWindowTextChars];
  const int n = GetClassNameW(ToHwnd(window), buffer, kWindowTextChars);
  if (n <= 0) return false;
  Utf16ToCp932(std::wstring(buffer, static_cast<size_t>(n)), name);
  return true;
}

bool Win32Desktop::IsWindowVisible(WindowHandle window) {
  return ::IsWindowVisible(ToHwnd(window)) != FALSE;
}

bool Win32Desktop::WindowRect(WindowHandle window, Rect& rect) {
  HWND hwnd = ToHwnd(window);
  RECT r{};
  if (FrameBounds(hwnd, r) || GetWindowRect(hwnd, &r)) {
    rect = FromRect(r);
    return true;
  }
  return false;
}

bool Win32Desktop::WindowText(WindowHandle window, std::string& text) {
  HWND hwnd = ToHwnd(window);
  if (!IsWindow(hwnd)) return false;
  wchar_t buffer[kWindowTextChars];
  const int n = GetWindowTextW(hwnd, buffer, kWindowTextChars);
  Utf16ToCp932(std::wstring(buffer, static_cast<size_t>(n > 0 ? n : 0)), text);
  return true;
}

WindowHandle Win32Desktop::FindTopWindow(const std::string& className, const std::string& title) {
  const std::wstring wideClass = Cp932ToUtf16(className);
  const std::wstring wideTitle = Cp932ToUtf16(title);
  return FromHwnd(FindWindowW(wideClass.c_str(), wideTitle.c_str()));
}

void Win32Desktop::ScreenSize(int32_t& width, int32_t& height) {
  width = GetSystemMetrics(SM_CXSCREEN);
  height = GetSystemMetrics(SM_CYSCREEN);
}

Rect WorkAreaAt(ScreenPoint point) {
  RECT primary{};
  const bool primaryRead = SystemParametersInfoW(SPI_GETWORKAREA, 0, &primary, 0) != FALSE;
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  HMONITOR monitor = MonitorFromPoint(POINT{point.x, point.y}, MONITOR_DEFAULTTONEAREST);
  if (!primaryRead || monitor == nullptr || !GetMonitorInfoW(monitor, &info)) {
    return Rect{0, 0, GetSystemMetrics(SM_CXFULLSCREEN), GetSystemMetrics(SM_CYFULLSCREEN)};
  }
  const int32_t caption = (primary.bottom - primary.top) - GetSystemMetrics(SM_CYFULLSCREEN);
  Rect area = FromRect(info.rcWork);
  if (caption > 0 && area.bottom - caption > area.top) area.bottom -= caption;
  return area;
}

void Win32Desktop::FullScreenClientSize(int32_t& width, int32_t& height) {
  width = GetSystemMetrics(SM_CXFULLSCREEN);
  height = GetSystemMetrics(SM_CYFULLSCREEN);
}

bool Win32Desktop::CursorPosition(ScreenPoint& point) {
  POINT p{};
  if (!GetCursorPos(&p)) return false;
  point = ScreenPoint{p.x, p.y};
  return true;
}

bool Win32Desktop::TaskbarPosition(Rect& rect) {
  APPBARDATA data{};
  data.cbSize = sizeof(data);
  if (SHAppBarMessage(ABM_GETTASKBARPOS, &data) == 0) return false;
  rect = FromRect(data.rc);
  return true;
}

uint32_t Win32Desktop::TaskbarState() {
  APPBARDATA data{};
  data.cbSize = sizeof(data);
  return static_cast<uint32_t>(SHAppBarMessage(ABM_GETSTATE, &data));
}

uint32_t Win32Desktop::OemCodePage() { return GetOEMCP(); }

}  // namespace pellamy
