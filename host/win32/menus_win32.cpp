#include "host/text.h"
#include "host/win32/win32_host.h"

namespace pellamy {
namespace {

// Flags that would make the platform read an item's text pointer as a
// bitmap, owner-drawn data or a submenu handle; a module's item is always
// a text item.
constexpr UINT kItemFlagsNotText = MF_BITMAP | MF_OWNERDRAW | MF_POPUP;

void AppendItems(HMENU menu, const std::vector<PopupMenuItem>& items) {
  for (const PopupMenuItem& item : items) {
    const std::wstring text = Cp932ToUtf16(item.text);
    if (item.submenu) {
      HMENU submenu = CreatePopupMenu();
      AppendItems(submenu, item.items);
      AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(submenu), text.c_str());
      continue;
    }
    // The 16-bit id goes in sign-extended; the platform reports its low 16
    // bits back.
    const UINT_PTR id = static_cast<UINT_PTR>(static_cast<intptr_t>(item.commandId));
    AppendMenuW(menu, item.flags & ~kItemFlagsNotText, id, text.c_str());
  }
}

}  // namespace

uint32_t Win32MenuService::ShowPopupMenu(const PopupMenu& menu) {
  HWND owner = owners_.characterWindow;
  if (owner == nullptr) return 0;
  HMENU popup = CreatePopupMenu();
  if (popup == nullptr) return 0;
  AppendItems(popup, menu.items);
  POINT cursor{};
  GetCursorPos(&cursor);
  TrackPopupMenu(popup, TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, owner, nullptr);
  DestroyMenu(popup);
  // The platform has posted the choice to the owner as a menu command;
  // it is delivered there once the caller's event has ended.
  MSG posted{};
  if (PeekMessageW(&posted, owner, WM_COMMAND, WM_COMMAND, PM_NOREMOVE | PM_NOYIELD) &&
      HIWORD(posted.wParam) == 0 && posted.lParam == 0) {
    return LOWORD(posted.wParam);
  }
  return 0;
}

}  // namespace pellamy
