// The tracking tick: which window is the target, the target events, and
// keeping the character on the target's edge.
#include "base/last_error.h"
#include "character/module_session.h"
#include "character/session_module.h"
#include "engine/script_engine.h"

namespace pellamy {

void ModuleSession::TrackingTick() {
  if (errorShown_ || !current_) return;
  std::shared_ptr<Module> module = current_;
  // Spans the whole tick, so if an event's script unloads the module, its data is released only
  // after the last use of engine below.
  RunScope run(*this, module);
  ScriptEngine& engine = run.Engine();
  DesktopService& desktop = *host_.desktop;

  const WindowHandle previous = targetWindow_;
  const WindowHandle candidate =
      engine.Character().followForeground ? desktop.ForegroundWindow() : desktop.DesktopWindow();
  if (candidate == kNoWindow) {
    targetWindow_ = kNoWindow;
  } else {
    // A character window (this program's or another instance's) never
    // becomes the target, nor does a window whose class cannot be read;
    // the previous target stays.
    std::string name;
    if (desktop.ClassName(candidate, name) && name != kCharacterWindowClass)
      targetWindow_ = candidate;
  }
  // Also checks a previous target that was kept above, so a target that gets hidden counts as
  // lost.
  if (targetWindow_ != kNoWindow && !desktop.IsWindowVisible(targetWindow_))
    targetWindow_ = kNoWindow;
  const WindowHandle target = targetWindow_;

  if (target == kNoWindow) {
    // The loss is reported once: on the next tick previous is already kNoWindow.
    if (previous == kNoWindow) return;
    if (!engine.RaiseOnTargetChanging(kTargetLost))
      ReportRunError(*module, kEventNameOnTargetChanging);
    AfterEvent(kEventNameOnTargetChanging, *module);
    if (characterWindow_ != nullptr) characterWindow_->Hide();
    if (!engine.RaiseOnTargetChanged(kTargetLost))
      ReportRunError(*module, kEventNameOnTargetChanged);
    RefreshCharacter();
    AfterEvent(kEventNameOnTargetChanged, *module);
    return;
  }

  const bool changed = target != previous;
  if (changed) {
    if (!engine.RaiseOnTargetChanging(kTargetNew))
      ReportRunError(*module, kEventNameOnTargetChanging);
    AfterEvent(kEventNameOnTargetChanging, *module);
  }
  Rect rect;
  desktop.WindowRect(target, rect);
  // A new target with exactly the old rectangle skips this block and relies on the refresh at the
  // end. A new target elsewhere moves the character but raises no moving or moved events.
  if (rect != lastTargetRect_) {
    if (!changed) {
      if (!engine.RaiseOnTargetMoving()) ReportRunError(*module, kEventNameOnTargetMoving);
    }
    RefreshCharacter();
    if (!changed) AfterEvent(kEventNameOnTargetMoving, *module);
    lastTargetRect_ = rect;
    int32_t x = 0, y = 0;
    AnchoredPosition(engine, rect, x, y);
    // RefreshCharacter places the window only when a changed-flag is set, so a target that merely
    // moved needs this explicit move to carry the character along.
    if (characterWindow_ != nullptr) characterWindow_->MoveTopmost(x, y);
    if (!changed) {
      if (!engine.RaiseOnTargetMoved()) ReportRunError(*module, kEventNameOnTargetMoved);
      AfterEvent(kEventNameOnTargetMoved, *module);
    }
  }
  if (changed) {
    if (!engine.RaiseOnTargetChanged(kTargetNew))
      ReportRunError(*module, kEventNameOnTargetChanged);
  }
  // Runs on every tick that has a target, so changes made by the moved or changed event's script
  // show in the same tick.
  RefreshCharacter();
  if (changed) AfterEvent(kEventNameOnTargetChanged, *module);
}

}  // namespace pellamy
