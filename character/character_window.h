#pragma once
#include <cstdint>

#include "character/picture.h"
#include "engine/character_state.h"
#include "host/window_handle.h"

namespace pellamy {

// The class name of every character window, this instance's and others'.
// The tracking tick never takes such a window as its target.
inline constexpr char kCharacterWindowClass[] = "PellamyCharacterClass";

// Timers on the character window, both with a period of 100 ms.
inline constexpr uint32_t kTrackingTimerId = 1;
inline constexpr uint32_t kAnimationTimerId = 2;
inline constexpr uint32_t kTimerPeriodMs = 100;

// A position that a window message carries in 16 bits, as the signed value
// it is: a point left of or above the window (on a monitor left of the
// primary one, say) is negative, never 65536 plus it.
constexpr int32_t PositionFromWord(uint32_t word) { return static_cast<int16_t>(word & 0xFFFF); }

// One move or resize of the character window after a refresh. The window
// keeps its z-order, is not activated and is told that its frame changed;
// its old pixels are not copied. Position and size only take effect when
// their flag is set.
struct WindowPlacement {
  bool move = false;
  bool resize = false;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// The window side of the module session: what the session asks of the
// window that shows the character. The platform's character window
// implements it, and so does the headless runner, which records what a
// window would have shown. The window is created hidden at (0, 0), 32 x 32,
// without region, and outlives every module.
class CharacterWindow {
 public:
  virtual ~CharacterWindow() = default;

  // The handle that owns the session's message boxes.
  virtual WindowHandle Handle() const = 0;

  // The AnimationTimer (kAnimationTimerId, kTimerPeriodMs); each of its
  // ticks reaches ModuleSession::AnimationTick. False, with the platform's
  // code in the last-error value, when it cannot be started.
  virtual bool StartAnimationTimer() = 0;
  virtual void StopAnimationTimer() = 0;

  // Takes a freshly composed picture: the bitmap with the picture's palette,
  // the text drawn over it (clipped to its rectangle, not part of the
  // outline), and the region as the window's outline, redrawn at once. A
  // picture without pixels leaves the window without bitmap.
  virtual void SetComposition(const Composition& composition, const TextState& text) = 0;
  // Forgets bitmap and palette (a module was unloaded); outline, place and
  // visibility stay as they are, and painting then paints nothing.
  virtual void ReleasePicture() = 0;

  virtual bool IsVisible() const = 0;
  // Shows the window without activating it.
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void Place(const WindowPlacement& placement) = 0;
  // Moves the window (size unchanged, not activated) and puts it at the
  // top of the topmost windows.
  virtual void MoveTopmost(int32_t x, int32_t y) = 0;

  // Tells the main window that a module became current, so that it can
  // update the notification-area icon and tip.
  virtual void PostModuleLoaded() = 0;
};

}  // namespace pellamy
