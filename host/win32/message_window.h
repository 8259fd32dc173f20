#pragma once
#include <windows.h>

namespace pellamy {

// The window procedure of a window that is a C++ object, written once for
// all of the program's windows. Window derives from MessageWindow<Window>,
// befriends it, creates its window with a Window::Creation (whose `window`
// member points to the object) as the last parameter of CreateWindowExW,
// and defines
//   LRESULT OnCreate(const Creation&)             for WM_CREATE,
//   void OnDestroy()                              for WM_DESTROY,
//   void OnQueryEndSession()                      for WM_QUERYENDSESSION (the
//                                                 session may end: answered yes),
//   LRESULT HandleMessage(UINT, WPARAM, LPARAM)   for every other message.
// The object learns its handle at WM_NCCREATE and stays in the window's
// user data; messages before that go to the default procedure.
template <typename Window>
class MessageWindow {
 public:
  HWND Hwnd() const { return hwnd_; }

 protected:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    using Creation = typename Window::Creation;
    if (message == WM_NCCREATE) {
      Window* window =
          static_cast<Creation*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams)->window;
      window->hwnd_ = hwnd;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    }
    Window* self = FromHandle(hwnd);
    if (self == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
      case WM_CREATE:
        return self->OnCreate(
            *static_cast<Creation*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
      case WM_DESTROY:
        self->OnDestroy();
        return 0;
      case WM_QUERYENDSESSION:
        self->OnQueryEndSession();
        return TRUE;
      default:
        return self->HandleMessage(message, wParam, lParam);
    }
  }

  // The object of a window made through WindowProc; null before its
  // WM_NCCREATE.
  static Window* FromHandle(HWND hwnd) {
    return reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }

  HWND hwnd_ = nullptr;
};

}  // namespace pellamy
