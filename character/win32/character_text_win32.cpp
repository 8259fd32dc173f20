#include "character/win32/character_text_win32.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/cp932.h"
#include "host/text.h"

namespace pellamy {
namespace {

// A font face name holds at most this many bytes (its field holds one more).
constexpr size_t kFaceNameMaxBytes = 31;
constexpr int kPointsPerInch = 72;
// DrawText may append an ellipsis of up to this many characters in place.
constexpr size_t kDrawTextSpare = 4;

}  // namespace

HFONT CreateCharacterFont(const TextState& text, int32_t textDpi, int32_t factor) {
  if (text.textFace.empty()) return nullptr;
  LOGFONTW face{};
  face.lfHeight = -MulDiv(text.textPointSize, textDpi, kPointsPerInch) * factor;
  face.lfCharSet = DEFAULT_CHARSET;
  const std::wstring name = Cp932ToUtf16(CutCp932(text.textFace, kFaceNameMaxBytes));
  std::copy_n(name.c_str(), std::min<size_t>(name.size(), LF_FACESIZE - 1), face.lfFaceName);
  return CreateFontIndirectW(&face);
}

UINT CharacterTextFlags(uint32_t textFormat) {
  return textFormat | DT_NOPREFIX | DT_EXPANDTABS | DT_WORDBREAK;
}

void DrawCharacterTextIn(HDC dc, const TextState& text, RECT& area, UINT flags) {
  const std::wstring wide = Cp932ToUtf16(text.text);
  std::vector<wchar_t> buffer(wide.size() + kDrawTextSpare + 1, L'\0');
  std::copy(wide.begin(), wide.end(), buffer.begin());
  DrawTextW(dc, buffer.data(), static_cast<int>(wide.size()), &area, flags);
}

bool CharacterTextFits(const TextState& text, int32_t textDpi, int32_t* neededWidth,
                       int32_t* neededHeight) {
  RECT needed{0, 0, 0, 0};
  const LONG width = text.textRect.right - text.textRect.left;
  const LONG height = text.textRect.bottom - text.textRect.top;
  if (!text.text.empty()) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HFONT font = CreateCharacterFont(text, textDpi, 1);
    const HGDIOBJ oldFont = font != nullptr ? SelectObject(dc, font) : nullptr;
    // Lines break at the rectangle's width; a word wider than that widens
    // the answer, and the lines give its height.
    needed = RECT{0, 0, width, height};
    DrawCharacterTextIn(dc, text, needed, CharacterTextFlags(text.textFormat) | DT_CALCRECT);
    if (font != nullptr) {
      SelectObject(dc, oldFont);
      DeleteObject(font);
    }
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
  }
  const LONG neededW = needed.right - needed.left, neededH = needed.bottom - needed.top;
  if (neededWidth != nullptr) *neededWidth = neededW;
  if (neededHeight != nullptr) *neededHeight = neededH;
  return neededW <= width && neededH <= height;
}

}  // namespace pellamy
