// The portable half of the character window's refresh: what to show, when
// to rebuild the picture and outline, and where the window goes.
#include "character/module_session.h"
#include "character/picture.h"
#include "engine/script_engine.h"

namespace pellamy {
namespace {

int32_t WrappingSum(int32_t a, int32_t b, int32_t c) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b) +
                              static_cast<uint32_t>(c));
}

}  // namespace

void ModuleSession::AnchoredPosition(const ScriptEngine& engine, const Rect& target, int32_t& x,
                                     int32_t& y) {
  const CharacterState& c = engine.Character();
  const LoadedModule& module = engine.Module();
  x = WrappingSum(module.fieldRevisionX, c.offsetX,
                  (c.anchor & kAnchorRight) ? target.right : target.left);
  y = WrappingSum(module.fieldRevisionY, c.offsetY,
                  (c.anchor & kAnchorBottom) ? target.bottom : target.top);
}

void ModuleSession::RefreshCharacter() {
  if (CurrentEngine() == nullptr || characterWindow_ == nullptr) return;
  ScriptEngine& engine = *CurrentEngine();
  CharacterState& c = engine.Character();
  CharacterWindow& window = *characterWindow_;

  const bool imageWasChanged = c.imageChanged;
  shown_ = !c.placements.empty() && targetWindow_ != kNoWindow && c.visible;

  if (c.imageChanged && shown_) {
    Composition composition = ComposePicture(engine.Module(), c.placements, c.width, c.height);
    // Shown only when the picture has a visible pixel.
    shown_ = !composition.region.Empty();
    window.SetComposition(composition, engine.Text());
    c.imageChanged = false;
  }

  if (!shown_) {
    // The changed-flags stay set for the refresh that shows the character.
    if (window.IsVisible()) window.Hide();
    return;
  }
  if (c.positionChanged || c.sizeChanged || imageWasChanged) {
    WindowPlacement placement;
    placement.move = c.positionChanged;
    placement.resize = c.sizeChanged;
    placement.width = c.width;
    placement.height = c.height;
    if (c.positionChanged || c.sizeChanged) {
      Rect target;
      host_.desktop->WindowRect(targetWindow_, target);
      AnchoredPosition(engine, target, placement.x, placement.y);
    } else {
      placement.x = c.offsetX;
      placement.y = c.offsetY;
    }
    window.Place(placement);
    c.positionChanged = false;
    c.sizeChanged = false;
  }
  if (!window.IsVisible()) window.Show();
}

}  // namespace pellamy
