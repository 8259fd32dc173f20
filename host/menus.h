#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pellamy {

// Menu item flags, with the platform's values: module menus store them as
// they are handed to the platform.
inline constexpr uint32_t kMenuItemGrayed = 0x1;
inline constexpr uint32_t kMenuItemDisabled = 0x2;
inline constexpr uint32_t kMenuItemChecked = 0x8;
inline constexpr uint32_t kMenuItemPopup = 0x10;
inline constexpr uint32_t kMenuItemSeparator = 0x800;

// One entry of a popup menu: an item with its command id and flags, or a
// submenu with its own entries. Texts are cp932.
struct PopupMenuItem {
  bool submenu = false;
  std::string text;
  int32_t commandId = 0;             // items: the stored 16-bit id, sign-extended
  uint32_t flags = 0;                // items: as stored; submenus: kMenuItemPopup
  std::vector<PopupMenuItem> items;  // submenus
  bool operator==(const PopupMenuItem&) const = default;
};

struct PopupMenu {
  std::vector<PopupMenuItem> items;
  bool operator==(const PopupMenu&) const = default;
};

// Popup menus of the character. ShowPopupMenu opens the menu at the mouse
// position, owned by the character window, and returns when it has closed:
// the chosen item's command id as the platform reports it (its low 16 bits),
// or 0 when nothing was chosen. The choice also reaches the character window
// as a menu command after the caller's event has ended (the platform posts
// it; ModuleSession::MenuCommand raises OnMenuItemSelected), so callers do
// not deliver it themselves. While the menu is open the platform keeps
// dispatching timer and mouse events: the caller may be re-entered.
class MenuService {
 public:
  virtual ~MenuService() = default;
  virtual uint32_t ShowPopupMenu(const PopupMenu& menu) = 0;
};

}  // namespace pellamy
