#pragma once
#include <cstdint>
#include <string>

namespace pellamy {

// How the character's text is laid out in its rectangle, from the format
// flags a module gives (the Windows DrawText flags; the host always adds
// no-prefix, expand-tabs and word-break).
struct TextLayout {
  enum class Horizontal { Left, Center, Right };
  enum class Vertical { Top, Center, Bottom };
  Horizontal horizontal = Horizontal::Left;
  // Only a single line is placed vertically; several lines start at the top.
  Vertical vertical = Vertical::Top;
  bool singleLine = false;
  bool wordBreak = true;
};

TextLayout LayoutForFormat(uint32_t format);

// The character height in pixels of a font of pointSize points on a device
// of dotsPerInch, rounded as the platform's MulDiv rounds (halves away from
// zero). The sign is dropped: a negative size asks for the same height.
int32_t FontPixelHeight(int32_t pointSize, int32_t dotsPerInch);

// A text as the drawing takes it: cp932 to UTF-8, CR LF and lone CR as line
// breaks.
std::string TextForDrawing(const std::string& cp932);

}  // namespace pellamy
