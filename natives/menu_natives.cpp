// Popup menu natives: the module's menu templates, in the module image. They
// find items (the first one with the command id, submenus included, in
// template order), switch their grayed and check-mark bits in place, so a
// change holds for every later showing until the module is unloaded, read
// their flags, and show a menu through the host. A template whose entries
// run out of the image or carry an unknown tag is read up to that point.
#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_view.h"
#include "engine/script_engine.h"
#include "host/menus.h"
#include "module/format.h"
#include "module/module_image.h"
#include "natives/native_functions.h"

namespace pellamy {

namespace {

using Engine = ScriptEngine;

constexpr size_t kMenuIdSize = 2;
constexpr size_t kNoPlace = 0;

// Offset of the entry list of the first menu with that id; kNoPlace for none.
size_t FindMenu(const ModuleImage& image, int32_t menuId) {
  const ByteView view = image.View();
  for (int32_t i = 0; i < image.MenuCount(); ++i) {
    const uint32_t record = image.MenuRecordOffset(i);
    int16_t id = 0;
    if (record == 0 || !view.ReadI16(record, id)) continue;
    if (id == menuId) return record + kMenuIdSize;
  }
  return kNoPlace;
}

// Offset of the flags of the first item with that command id; kNoPlace for none.
size_t FindMenuItemFlags(const ModuleImage& image, int32_t menuId, int32_t commandId) {
  const size_t list = FindMenu(image, menuId);
  if (list == kNoPlace) return kNoPlace;
  const ByteView view = image.View();
  size_t found = kNoPlace;
  WalkMenuEntries(view, list, [&](const MenuEntry& entry) {
    if (entry.tag != fmt::kMenuItem) return true;
    int16_t id = 0;
    view.ReadI16(static_cast<int64_t>(entry.idOffset), id);
    if (id != commandId) return true;
    found = entry.flagsOffset;
    return false;
  });
  return found;
}

uint32_t ItemFlags(const Engine& e, int32_t menuId, int32_t commandId) {
  const ModuleImage& image = e.Module().Image();
  const size_t at = FindMenuItemFlags(image, menuId, commandId);
  uint32_t flags = 0;
  if (at != kNoPlace) image.View().ReadU32(static_cast<int64_t>(at), flags);
  return flags;
}

void ChangeItemFlag(Engine& e, int32_t menuId, int32_t commandId, uint32_t bit, bool set) {
  ModuleImage& image = e.Module().MutableImage();
  const size_t at = FindMenuItemFlags(image, menuId, commandId);
  if (at == kNoPlace) return;
  uint32_t flags = 0;
  if (!image.View().ReadU32(static_cast<int64_t>(at), flags)) return;
  image.StoreU32(at, set ? (flags | bit) : (flags & ~bit));
}

// The menu as the template holds it, up to where the template stops making
// sense.
PopupMenu BuildPopupMenu(const ModuleImage& image, size_t list) {
  PopupMenu menu;
  const ByteView view = image.View();
  // The entry lists open at this moment, innermost last.
  std::vector<std::vector<PopupMenuItem>*> open{&menu.items};
  WalkMenuEntries(view, list, [&](const MenuEntry& entry) {
    std::vector<PopupMenuItem>& items = *open.back();
    if (entry.tag == fmt::kMenuEnd) {
      open.pop_back();
      return !open.empty();
    }
    PopupMenuItem item;
    const size_t textEnd = SkipMenuText(view, entry.textOffset);
    item.text = view.ReadText(static_cast<int64_t>(entry.textOffset), textEnd - entry.textOffset);
    if (entry.tag == fmt::kMenuSubmenu) {
      item.submenu = true;
      item.flags = kMenuItemPopup;
      items.push_back(std::move(item));
      open.push_back(&items.back().items);
      return true;
    }
    int16_t id = 0;
    view.ReadI16(static_cast<int64_t>(entry.idOffset), id);
    view.ReadU32(static_cast<int64_t>(entry.flagsOffset), item.flags);
    item.commandId = id;
    items.push_back(std::move(item));
    return true;
  });
  return menu;
}

}  // namespace

namespace natives {

void ShowPopupMenu(Engine& e, Cursor& c, CallFrame* f) {
  const int32_t menuId = e.EvalInt(c, f);
  e.Character().menuId = menuId;
  const ModuleImage& image = e.Module().Image();
  const size_t list = FindMenu(image, menuId);
  if (list == kNoPlace) return;
  // The choice comes back as a menu command, not through this call.
  const UserWaitScope waiting(e.GetHost());
  e.GetHost().menus->ShowPopupMenu(BuildPopupMenu(image, list));
}

void SetMenuItemEnabled(Engine& e, Cursor& c, CallFrame* f) {
  const int32_t menuId = e.EvalInt(c, f);
  const int32_t commandId = e.EvalInt(c, f);
  const int32_t enable = e.EvalInt(c, f);
  ChangeItemFlag(e, menuId, commandId, fmt::kMenuGrayed, enable == 0);
}

void SetMenuItemChecked(Engine& e, Cursor& c, CallFrame* f) {
  const int32_t menuId = e.EvalInt(c, f);
  const int32_t commandId = e.EvalInt(c, f);
  const int32_t check = e.EvalInt(c, f);
  ChangeItemFlag(e, menuId, commandId, fmt::kMenuChecked, check != 0);
}

void GetMenuItemFlagsVar(Engine& e, Cursor& c, CallFrame* f) {
  const int32_t menuId = e.EvalInt(c, f);
  const int32_t commandId = e.EvalInt(c, f);
  const uint32_t flags = ItemFlags(e, menuId, commandId);
  *e.RefIntVar(c, f) = static_cast<int32_t>(flags);
}

void GetMenuItemFlags(Engine& e, Cursor& c, CallFrame* f) {
  const int32_t menuId = e.EvalInt(c, f);
  const int32_t commandId = e.EvalInt(c, f);
  e.SetResultInt(static_cast<int32_t>(ItemFlags(e, menuId, commandId)));
}

}  // namespace natives

}  // namespace pellamy
