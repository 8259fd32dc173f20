#pragma once
// A module's text as the Win32 character window lays it out with GDI: the
// font and DrawTextW's flags, which the window draws with and the tests
// measure with.
#include <windows.h>

#include <cstdint>

#include "engine/character_state.h"

namespace pellamy {

// The module's face at its size in points at textDpi, times factor; null
// when the module names no face, and the device context's own font is used.
HFONT CreateCharacterFont(const TextState& text, int32_t textDpi, int32_t factor);

// DrawTextW's flags for the module's format: no prefix characters, tabs
// expanded, lines broken between words.
UINT CharacterTextFlags(uint32_t textFormat);

// DrawTextW on the module's text (cp932) in area with those flags; the text
// is a copy with room for the ellipsis a format may have the call write
// into it.
void DrawCharacterTextIn(HDC dc, const TextState& text, RECT& area, UINT flags);

// Whether the module's text, laid out in a memory device context as the
// window draws it (at textDpi, unscaled), fits its rectangle whole (the
// drawing cuts what does not). An empty text fits. The size the text needs
// (DT_CALCRECT's) goes where asked.
bool CharacterTextFits(const TextState& text, int32_t textDpi, int32_t* neededWidth = nullptr,
                       int32_t* neededHeight = nullptr);

}  // namespace pellamy
