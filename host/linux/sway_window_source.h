#pragma once
#include <QJsonObject>
#include <QSocketNotifier>
#include <chrono>
#include <memory>
#include <string>

#include "host/linux/window_source.h"

namespace pellamy {

// The focused window of a sway (or i3) layout tree as get_tree gives it:
// the focused node that is a window. Its frame is the window with its
// borders and, for a title-bar border, the title bar above `rect`; a
// window in the scratchpad is out of sight, as a minimised one. False when
// the focus is on no window (a workspace, an empty output).
bool FocusedTreeWindow(const QJsonObject& tree, CompositorWindow& window);

// The active window of sway over its i3-compatible IPC socket. The layout
// tree is read at most once per tracking step; a window event (focus, new,
// close, move...) makes the next step read it again at once. A floating
// window's move or resize sends no event, so each step reads the tree.
class SwayWindowSource final : public WindowSource {
 public:
  explicit SwayWindowSource(std::string socketPath);
  ~SwayWindowSource() override;
  SwayWindowSource(const SwayWindowSource&) = delete;
  SwayWindowSource& operator=(const SwayWindowSource&) = delete;

  SourceAnswer Active(CompositorWindow& window) override;

 private:
  bool Connect(int& fd) const;
  bool Request(uint32_t type, const std::string& payload, std::string& reply);
  void Subscribe();
  void ReadEvents();

  std::string path_;
  int requests_ = -1;
  int events_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::string eventBytes_;
  std::chrono::steady_clock::time_point read_;
  bool fresh_ = false;
  SourceAnswer answer_ = SourceAnswer::Unavailable;
  CompositorWindow window_;
};

}  // namespace pellamy
