/*
 * Picks the kind of session from the environment and answers window questions from the
 * compositor's reports, falling back on X. ForegroundWindow stores each report under a handle, and
 * the later questions look that handle up, so they describe the window as it was when last active.
 */
#include "host/linux/window_source.h"

#include "host/linux/cp932_text.h"

namespace pellamy {
namespace {

// Reports of this many windows are kept; past that, another's is forgotten
// for each new one.
constexpr size_t kKnownWindows = 64;

// Compares whole items, ignoring ASCII case through bit 0x20: in "ubuntu:GNOME" the first item
// fails on length (6 against 5) and the second matches "gnome" too.
bool ListNames(const char* list, std::string_view name) {
  if (list == nullptr) return false;
  std::string_view rest(list);
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string_view item = rest.substr(0, colon);
    if (item.size() == name.size()) {
      bool same = true;
      for (size_t i = 0; i < item.size() && same; ++i) {
        same = (item[i] | 0x20) == (name[i] | 0x20);
      }
      if (same) return true;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

}  // namespace

DesktopSession DetectSession(bool xwayland, const char* currentDesktop, const char* ipcSocket) {
  if (!xwayland) return DesktopSession::X11;
  // The socket is tested before the desktop names, so a non-empty one wins whatever the list says.
  if (ipcSocket != nullptr && *ipcSocket != '\0') return DesktopSession::Sway;
  if (ListNames(currentDesktop, "KDE")) return DesktopSession::KWin;
  if (ListNames(currentDesktop, "GNOME")) return DesktopSession::Gnome;
  return DesktopSession::OtherWayland;
}

WindowHandle CompositorDesktop::ForegroundWindow() {
  CompositorWindow window;
  switch (source_.Active(window)) {
    case SourceAnswer::Unavailable:
      return x11_.ForegroundWindow();
    case SourceAnswer::NoWindow:
      return kNoWindow;
    case SourceAnswer::Window:
      break;
  }
  WindowHandle handle = window.x11Window;
  if (handle == kNoWindow) {
    auto found = handles_.find(window.key);
    if (found == handles_.end()) {
      found = handles_.emplace(window.key, kWaylandHandleBit | nextHandle_).first;
      // Runs from 1 to 0x7FFFFFFF and then back to 1, so it never reaches the handle bit and is
      // never zero.
      nextHandle_ = nextHandle_ % 0x7FFFFFFFu + 1;
    }
    handle = found->second;
  }
  // Makes room only for a handle not yet kept. The map is ordered by number, so X11 windows go
  // before Wayland ones; the key's entry goes too, and that window gets a new handle if it comes
  // back.
  if (known_.size() >= kKnownWindows && known_.count(handle) == 0) {
    const WindowHandle oldest = known_.begin()->first;
    for (auto it = handles_.begin(); it != handles_.end(); ++it) {
      if (it->second == oldest) {
        handles_.erase(it);
        break;
      }
    }
    known_.erase(known_.begin());
  }
  known_[handle] = std::move(window);
  return handle;
}

const CompositorWindow* CompositorDesktop::Known(WindowHandle window) const {
  const auto found = known_.find(window);
  return found == known_.end() ? nullptr : &found->second;
}

bool CompositorDesktop::ClassName(WindowHandle window, std::string& name) {
  const CompositorWindow* known = Known(window);
  if (known == nullptr || known->x11Window != 0) return x11_.ClassName(window, name);
  if (known->appClass.empty()) return false;
  name = Utf8ToCp932Lossy(known->appClass);
  return true;
}

bool CompositorDesktop::IsWindowVisible(WindowHandle window) {
  const CompositorWindow* known = Known(window);
  // A Wayland handle already forgotten is answered with false here, since X has no window of that
  // number.
  if (known == nullptr) return (window & kWaylandHandleBit) == 0 && x11_.IsWindowVisible(window);
  return !known->minimized;
}

bool CompositorDesktop::WindowRect(WindowHandle window, Rect& rect) {
  const CompositorWindow* known = Known(window);
  if (known == nullptr) return (window & kWaylandHandleBit) == 0 && x11_.WindowRect(window, rect);
  rect = known->frame;
  return true;
}

bool CompositorDesktop::WindowText(WindowHandle window, std::string& text) {
  const CompositorWindow* known = Known(window);
  if (known == nullptr || known->x11Window != 0) {
    return (window & kWaylandHandleBit) == 0 && x11_.WindowText(window, text);
  }
  text = Utf8ToCp932Lossy(known->title);
  return true;
}

}  // namespace pellamy
