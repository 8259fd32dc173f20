/*
 * Translates a module's text settings into terms a drawing toolkit can use, without depending on
 * Qt: format flags into a layout, points into pixels, and cp932 text into UTF-8 with uniform line
 * breaks.
 */
#include "character/linux/text_layout.h"

#include <cstdlib>

#include "host/text.h"

namespace pellamy {
namespace {

constexpr uint32_t kDtCenter = 0x1;
constexpr uint32_t kDtRight = 0x2;
constexpr uint32_t kDtVCenter = 0x4;
constexpr uint32_t kDtBottom = 0x8;
constexpr uint32_t kDtSingleLine = 0x20;
constexpr int32_t kPointsPerInch = 72;

}  // namespace

TextLayout LayoutForFormat(uint32_t format) {
  TextLayout layout;
  // Centre wins when both horizontal flags are set, and bottom wins over vertical centre below.
  // Format 0x25 gives one line centred both ways; 0x4 alone stays at the top.
  if (format & kDtCenter) {
    layout.horizontal = TextLayout::Horizontal::Center;
  } else if (format & kDtRight) {
    layout.horizontal = TextLayout::Horizontal::Right;
  }
  layout.singleLine = (format & kDtSingleLine) != 0;
  // A single line is never broken; the word-break flag only acts on
  // several lines.
  layout.wordBreak = !layout.singleLine;
  if (layout.singleLine) {
    if (format & kDtBottom) {
      layout.vertical = TextLayout::Vertical::Bottom;
    } else if (format & kDtVCenter) {
      layout.vertical = TextLayout::Vertical::Center;
    }
  }
  return layout;
}

int32_t FontPixelHeight(int32_t pointSize, int32_t dotsPerInch) {
  // Multiplied in 64 bits so that large sizes cannot overflow. Adding 36 before dividing rounds to
  // nearest: 10 points at 96 dots give 996 / 72 = 13.
  const int64_t product = std::llabs(static_cast<int64_t>(pointSize) * dotsPerInch);
  return static_cast<int32_t>((product + kPointsPerInch / 2) / kPointsPerInch);
}

std::string TextForDrawing(const std::string& cp932) {
  const std::string utf8 = Cp932ToUtf8(cp932);
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '\r') {
      out += '\n';
      // Skips the LF of a CR LF pair, which would otherwise count as a second break.
      if (i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
    } else {
      out += utf8[i];
    }
  }
  return out;
}

}  // namespace pellamy
