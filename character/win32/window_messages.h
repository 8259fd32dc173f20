#pragma once
// Private window messages between the program's windows.
#include <windows.h>

#include <array>
#include <cstddef>

#include "character/character_window.h"

namespace pellamy {

// An ASCII text as the wide calls take it, made at compile time.
template <size_t N>
constexpr std::array<wchar_t, N> WidenAscii(const char (&text)[N]) {
  std::array<wchar_t, N> wide{};
  for (size_t i = 0; i < N; ++i) wide[i] = static_cast<wchar_t>(text[i]);
  return wide;
}

// The character window's class, for the wide calls that register and find it.
inline constexpr auto kCharacterWindowClassWide = WidenAscii(kCharacterWindowClass);

// To the main window: a mouse message on the notification-area icon
// (lParam the mouse message).
inline constexpr UINT kMsgTrayIcon = 2025;
// To the main window: a module became current (both parameters 0).
inline constexpr UINT kMsgModuleLoaded = 2026;
// To the character window: a left (wParam 0) or middle (1) click on the
// notification-area icon, lParam the cursor in the character window's
// client coordinates, x in the low and y in the high 16 bits.
inline constexpr UINT kMsgSystemClick = 2027;

// The character window answers this registered message with one of its
// counters (wParam a CharacterCounter), for benchmarks and tests that
// watch the program from outside.
inline constexpr wchar_t kCharacterCountersMessage[] = L"PellamyCharacterCounters";
enum class CharacterCounter : WPARAM {
  Rebuilds = 0,      // pictures and outlines taken
  Placements = 1,    // moves or resizes after a refresh
  TopmostMoves = 2,  // moves onto the target by the tracking tick
};

}  // namespace pellamy
