#pragma once
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QImage>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "character/character_window.h"
#include "character/module_session.h"
#include "host/linux/x11_desktop.h"
#include "host/portable/screen_scale.h"

namespace pellamy {

// The X property on the character window that tells tests and benchmarks
// outside the program what the window did: three CARDINAL/32 values,
// pictures taken, placements after a refresh and moves onto the target.
inline constexpr char kCountersProperty[] = "_PELLAMY_COUNTERS";

// How the window meets the desktop. On an X11 session it is a managed
// window that the window manager keeps above the others and never focuses.
// On XWayland it may have to place itself past the compositor, which
// centres managed windows or could focus them (override-redirect), and
// where the compositor draws no X shape, its transparent pixels must be
// transparent in the picture itself (a 32-bit window, the picture's alpha
// 0 outside the region; the region stays its input shape).
struct CharacterWindowStyle {
  bool overrideRedirect = false;
  bool translucent = false;
};

// The shaped, always-on-top window that shows the current module's
// character: frameless, never focused, without taskbar or pager entry, its
// X shape (bounding and input) the composed region, its pixels the composed
// picture. On a scaled screen each module pixel is a square of the
// screen's whole factor: the picture and its shape are enlarged by it, the
// text is drawn at that size, positions and sizes become screen pixels and
// clicks module pixels again. It runs the two timers and hands its clicks
// and ticks to the session.
//
// Both timers tick on one grid of kTimerPeriodMs. With a desktop that tells
// when its answers change (FollowDesktop), the window sleeps through the
// ticks where nothing the module sees can happen: a tracking tick while the
// desktop, the module and the session are as they were, and an animation
// tick that only counts down. On waking it hands the session the animation
// ticks it slept through (each a step of the countdown) before the tick it
// woke for, so the module sees the same events in the same order.
class LinuxCharacterWindow final : public QWidget,
                                   public CharacterWindow,
                                   public QAbstractNativeEventFilter {
 public:
  // title is the window's name for the desktop's lists; moduleLoaded runs
  // from the event loop after a module became current. screen is the
  // desktop the module sees (its factor, its device in screen pixels),
  // textDpi the resolution of the module's point sizes; without them module
  // pixels are screen pixels and the window's own resolution counts.
  LinuxCharacterWindow(ModuleSession& session, xcb_connection_t* connection, const QString& title,
                       std::function<void()> moduleLoaded, CharacterWindowStyle style = {},
                       ScaledDesktop* screen = nullptr, int textDpi = 0);
  ~LinuxCharacterWindow() override;

  // Starts the tracking timer; the session's ticks begin.
  void StartTracking();
  void StopTracking();
  // Sleeps through the ticks that desktop says cannot change a thing.
  void FollowDesktop(X11Desktop& desktop);
  // Hands the session the animation ticks slept through so far: called
  // before the module runs for anything but a tick (a click, a menu
  // command), which must find the countdown where the ticks left it.
  void CatchUp();

  WindowHandle Handle() const override;
  bool StartAnimationTimer() override;
  void StopAnimationTimer() override;
  void SetComposition(const Composition& composition, const TextState& text) override;
  void ReleasePicture() override;
  bool IsVisible() const override;
  void Show() override;
  void Hide() override;
  void Place(const WindowPlacement& placement) override;
  void MoveTopmost(int32_t x, int32_t y) override;
  void PostModuleLoaded() override;
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void Tick();
  void OnTicker();
  void RunTicker();
  void ArmTicker(uint32_t ticks);
  void WakeForNextTick();
  uint32_t TicksUntilNeeded();
  void Click(QMouseEvent* event, bool isDouble);
  void SetShape(const Region& region);
  QPoint ScreenPosition(int32_t x, int32_t y);
  int32_t Factor() const { return screen_ != nullptr ? screen_->Factor() : 1; }
  void KeepOutOfTaskbar();
  void AskForNoShadow(xcb_window_t window);
  xcb_window_t TopLevel();
  void PublishCounters();
  xcb_atom_t Atom(const char* name);

  ModuleSession& session_;
  xcb_connection_t* c_;
  CharacterWindowStyle style_;
  ScaledDesktop* screen_;
  int textDpi_;
  std::function<void()> moduleLoaded_;
  QTimer ticker_;
  bool tracking_ = false;
  bool animating_ = false;
  X11Desktop* desktop_ = nullptr;
  std::unique_ptr<QSocketNotifier> desktopEvents_;
  // The grid: when the last tick was handed on, and how many ticks the
  // ticker is armed for (the last one of them is handed on whole).
  std::chrono::steady_clock::time_point lastTick_;
  uint32_t armedTicks_ = 1;
  bool inTick_ = false;
  // Modules made current, and how many of them the last tick saw: the
  // engine's address alone may come again.
  uint32_t loads_ = 0;
  uint32_t tickedLoads_ = 0;
  // What the last tracking tick saw of the module.
  const ScriptEngine* trackedEngine_ = nullptr;
  bool trackedFollow_ = true;
  QImage picture_;
  // What picture_ was drawn from.
  Composition shown_;
  TextState shownText_;
  int32_t shownFactor_ = 0;
  Region shape_;
  bool shapeSet_ = false;
  int32_t shapeFactor_ = 1;
  xcb_atom_t countersAtom_ = XCB_ATOM_NONE;
  xcb_atom_t stateAtom_ = XCB_ATOM_NONE;
  xcb_atom_t noShadowAtom_ = XCB_ATOM_NONE;
  xcb_atom_t skipAtoms_[2] = {XCB_ATOM_NONE, XCB_ATOM_NONE};
  uint32_t rebuilds_ = 0;
  uint32_t placements_ = 0;
  uint32_t topmostMoves_ = 0;
};

}  // namespace pellamy
