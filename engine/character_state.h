#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/rect.h"

namespace pellamy {

// One image of the character picture: the image index in the combined
// numbering (module images first, then run-time images; -1 when the script
// named an id that no image has) and the position of its top-left pixel in
// the character window.
struct Placement {
  int32_t imageIndex = -1;
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const Placement&) const = default;
};

// Anchor bits: which edges of the target window the offsets count from.
inline constexpr int32_t kAnchorRight = 0x1;
inline constexpr int32_t kAnchorBottom = 0x2;
inline constexpr int32_t kAnchorMask = 0x3;

inline constexpr int32_t kDefaultIntervalPeriod = 10;

// What the character natives set and the character window reads. Natives
// only change this record; the refresh after each event applies it and
// clears the changed-flags.
struct CharacterState {
  bool imageChanged = false;
  bool positionChanged = false;
  bool sizeChanged = false;
  int32_t anchor = 0;
  int32_t offsetX = 0;
  int32_t offsetY = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<Placement> placements;  // drawn first to last
  // OnInterval period in 100 ms animation ticks; 0 or less: no OnInterval.
  int32_t intervalPeriod = kDefaultIntervalPeriod;
  int32_t intervalCountdown = kDefaultIntervalPeriod;
  // Id given to the most recent popup-menu native; passed to
  // OnMenuItemSelected.
  int32_t menuId = 0;
  bool visible = true;
  // true: the target is the foreground window; false: the desktop.
  bool followForeground = true;
};

// Leaves the device context's text colour as it is.
inline constexpr uint32_t kTextColorDefault = 0xFFFFFFFF;

// The text drawn over the character picture. Texts are cp932 bytes.
struct TextState {
  std::string textFace;  // empty: the device context's default font
  int32_t textPointSize = 0;
  uint32_t textColor = kTextColorDefault;
  std::string text;         // empty: no text
  Rect textRect;            // in pixels of the picture; the text is clipped to it
  uint32_t textFormat = 0;  // extra text-drawing format flags
};

}  // namespace pellamy
