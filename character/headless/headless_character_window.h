#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "character/character_window.h"

namespace pellamy {

// A character window that only remembers what it would show: where it is,
// how large, whether visible, the last picture, outline and text it was
// given, and whether its animation timer runs. `journal`, when set, gets
// one word per call, for checking the order of a session's steps.
class HeadlessCharacterWindow final : public CharacterWindow {
 public:
  explicit HeadlessCharacterWindow(WindowHandle handle = kHeadlessCharacterHandle);

  static constexpr WindowHandle kHeadlessCharacterHandle = 0x10004;

  WindowHandle Handle() const override { return handle_; }
  bool StartAnimationTimer() override;
  void StopAnimationTimer() override;
  void SetComposition(const Composition& composition, const TextState& text) override;
  void ReleasePicture() override;
  bool IsVisible() const override { return visible; }
  void Show() override;
  void Hide() override;
  void Place(const WindowPlacement& placement) override;
  void MoveTopmost(int32_t x, int32_t y) override;
  void PostModuleLoaded() override;

  // The window as it would be on the screen.
  bool visible = false;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 32;
  int32_t height = 32;
  bool hasPicture = false;  // a bitmap exists (painting shows it)
  Composition composition;  // the last picture and outline given
  TextState text;
  bool hasRegion = false;
  bool timerRunning = false;

  // When non-zero, StartAnimationTimer fails with this code.
  uint32_t timerFailureCode = 0;

  int rebuilds = 0;
  int placements = 0;
  int topmostMoves = 0;
  int moduleLoadedPosts = 0;
  WindowPlacement lastPlacement;
  std::vector<std::string>* journal = nullptr;

 private:
  void Note(const char* word);
  WindowHandle handle_;
};

}  // namespace pellamy
