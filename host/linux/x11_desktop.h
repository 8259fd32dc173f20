#pragma once
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/desktop.h"
#include "host/linux/desktop_geometry.h"

namespace pellamy {

// The desktop of an X11 session with an EWMH window manager, asked over
// the program's own X connection. Windows are X window ids: the target is
// the client window that _NET_ACTIVE_WINDOW names (followed up to the
// top-level client when it names a window inside one); its class is the
// class part of WM_CLASS, its title _NET_WM_NAME or else WM_NAME, both as
// cp932; it is visible while viewable and not _NET_WM_STATE_HIDDEN; its
// rectangle is what the user sees of it (desktop_geometry.h). The root
// window stands for the desktop window.
//
// On a connection of its own, the active window and the facts and title of
// the window it names are learnt once and then kept until the X server
// says they changed (a property of the root or of that window, a move, map
// or unmap of it or of a window it lies in): a tracking step on a desktop
// that stays as it was asks the server nothing. What other windows'
// queries return is kept for a few milliseconds.
class X11Desktop final : public DesktopService {
 public:
  // Asks over a connection of its own when one can be opened (its answers
  // then do not wait on the toolkit's event thread), else over connection.
  X11Desktop(xcb_connection_t* connection, xcb_window_t root);
  ~X11Desktop() override;

  // The connection whose events say that the active window changed, or
  // null when answers are asked for every time. Its events are read by
  // ReadEvents, which a caller runs when the connection can be read.
  xcb_connection_t* EventConnection() const { return events_ ? own_ : nullptr; }
  void ReadEvents();
  // True while no answer of ForegroundWindow, or of ClassName,
  // IsWindowVisible, WindowRect and WindowText for the window it named,
  // can have changed since the last TakeChanges.
  bool Settled();
  void TakeChanges() { changed_ = false; }
  // Called when an event read says an answer changed.
  std::function<void()> changed;
  X11Desktop(const X11Desktop&) = delete;
  X11Desktop& operator=(const X11Desktop&) = delete;

  WindowHandle ForegroundWindow() override;
  WindowHandle DesktopWindow() override { return root_; }
  bool ClassName(WindowHandle window, std::string& name) override;
  bool IsWindowVisible(WindowHandle window) override;
  bool WindowRect(WindowHandle window, Rect& rect) override;
  bool WindowText(WindowHandle window, std::string& text) override;
  // The taskbar's class asks for the dock that reserves a screen edge (on
  // the primary monitor when there is one there); any other class is looked
  // for among the managed clients.
  WindowHandle FindTopWindow(const std::string& className, const std::string& title) override;
  // The primary monitor's size as `monitors` tells it; the whole screen
  // without it.
  void ScreenSize(int32_t& width, int32_t& height) override;
  // The work area of the current desktop (_NET_WORKAREA); the screen
  // without one.
  void FullScreenClientSize(int32_t& width, int32_t& height) override;
  // The monitor that holds the point less the strips the docks reserve on
  // it; without monitors the work area of the current desktop.
  Rect WorkArea(ScreenPoint point) override;
  bool CursorPosition(ScreenPoint& point) override;
  // The strip the taskbar's dock reserves (_NET_WM_STRUT_PARTIAL), cut to
  // the monitor it lies on; docks stay above other windows and never hide
  // themselves.
  bool TaskbarPosition(Rect& rect) override;
  uint32_t TaskbarState() override;
  // Module texts are cp932 whatever the session's language.
  uint32_t OemCodePage() override { return 932; }

  // The monitors' rectangles in root coordinates, the primary one first;
  // none when they cannot be told.
  std::function<std::vector<Rect>()> monitors;

  // The root's class name, as the desktop window's answers it.
  static constexpr char kRootClass[] = "#32769";

 private:
  struct WindowFacts {
    xcb_window_t window = 0;
    std::chrono::steady_clock::time_point read;
    bool exists = false;
    bool viewable = false;
    bool hidden = false;
    bool classRead = false;
    std::string className;  // cp932
    Rect rect;
  };

  struct FactsQuestions {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
    xcb_get_property_cookie_t wmClass, frame, shadow, state;
  };

  const WindowFacts& Facts(xcb_window_t window);
  FactsQuestions AskFacts(xcb_window_t window);
  WindowFacts ReadFacts(xcb_window_t window, const FactsQuestions& questions);
  void ReadEvents(bool fromSocket);
  void CatchUp();
  bool ReadWindowText(xcb_window_t window, std::string& text);
  void Handle(const xcb_generic_event_t* event);
  void Changed();
  // Selects the events of client and the windows it lies in, and forgets
  // what was known of the window watched before.
  void WatchClient(xcb_window_t client);
  void Unwatch();
  void DiscardFacts(const FactsQuestions& questions);
  xcb_window_t ClientOf(xcb_window_t window);
  bool HasProperty(xcb_window_t window, xcb_atom_t property);
  struct DockStrut {
    xcb_window_t window = 0;
    Strut strut{};
  };
  std::vector<DockStrut> Docks();
  xcb_window_t Dock(Rect* strut);
  void RootSize(int32_t& width, int32_t& height);
  std::vector<Rect> Monitors();

  xcb_connection_t* own_ = nullptr;
  xcb_connection_t* c_;
  xcb_window_t root_;
  WindowFacts facts_;
  xcb_window_t lastActive_ = 0;
  xcb_window_t lastClient_ = 0;

  // What the events keep (events_ true).
  bool events_ = false;
  std::chrono::steady_clock::time_point socketRead_;
  bool changed_ = true;
  bool activeKnown_ = false;
  WindowHandle active_ = kNoWindow;
  xcb_window_t watched_ = 0;
  std::vector<xcb_window_t> frames_;  // the windows watched_ lies in, innermost first
  bool watchedFactsKnown_ = false;
  WindowFacts watchedFacts_;
  bool watchedTitleKnown_ = false;
  bool watchedTitleRead_ = false;
  std::string watchedTitle_;  // cp932

  xcb_atom_t activeWindow_, wmState_, frameExtents_, gtkFrameExtents_, netWmState_, stateHidden_,
      netWmName_, utf8String_, workArea_, currentDesktop_, clientList_, windowType_, typeDock_,
      strutPartial_, strut_;
};

}  // namespace pellamy
