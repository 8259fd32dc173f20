#pragma once
// plw run's character window on a screen scaled by a whole factor.
#include <cstdint>

#include "base/rect.h"
#include "character/character_window.h"
#include "character/headless/headless_character_window.h"
#include "character/module_session.h"
#include "engine/script_engine.h"
#include "host/portable/screen_scale.h"

namespace pellamy::plw {

// The headless window records what the session asks, in module pixels;
// this one also keeps the window's rectangle in screen pixels as the hosts
// make it: the size times the factor, and each move put on the screen from
// the target's edges at that moment, so the character stays on them.
class ScreenWindow final : public CharacterWindow {
 public:
  ScreenWindow(HeadlessCharacterWindow& window, ScaledDesktop& screen, const ModuleSession& session)
      : window_(window), screen_(screen), session_(session) {}

  // Where the window is on the screen and how large.
  Rect ScreenRect() const {
    const int32_t f = screen_.Factor();
    return Rect{x_, y_, x_ + window_.width * f, y_ + window_.height * f};
  }

  WindowHandle Handle() const override { return window_.Handle(); }
  bool StartAnimationTimer() override { return window_.StartAnimationTimer(); }
  void StopAnimationTimer() override { window_.StopAnimationTimer(); }
  void SetComposition(const Composition& composition, const TextState& text) override {
    window_.SetComposition(composition, text);
  }
  void ReleasePicture() override { window_.ReleasePicture(); }
  bool IsVisible() const override { return window_.IsVisible(); }
  void Show() override { window_.Show(); }
  void Hide() override { window_.Hide(); }
  void Place(const WindowPlacement& placement) override {
    window_.Place(placement);
    if (placement.move) MoveOnScreen();
  }
  void MoveTopmost(int32_t x, int32_t y) override {
    window_.MoveTopmost(x, y);
    MoveOnScreen();
  }
  void PostModuleLoaded() override { window_.PostModuleLoaded(); }

 private:
  void MoveOnScreen() {
    const ScriptEngine* engine = session_.CurrentEngine();
    const WindowHandle target = session_.TargetWindow();
    Rect edges;
    if (engine == nullptr || target == kNoWindow || !screen_.Device().WindowRect(target, edges))
      edges = Rect{};
    const int32_t anchor = engine != nullptr ? engine->Character().anchor : 0;
    const ScreenPoint p =
        ToScreenPosition(ScreenPoint{window_.x, window_.y}, edges, (anchor & kAnchorRight) != 0,
                         (anchor & kAnchorBottom) != 0, screen_.Factor());
    x_ = p.x;
    y_ = p.y;
  }

  HeadlessCharacterWindow& window_;
  ScaledDesktop& screen_;
  const ModuleSession& session_;
  int32_t x_ = 0;
  int32_t y_ = 0;
};

}  // namespace pellamy::plw
