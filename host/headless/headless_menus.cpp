/*
 * Answers popup menus from choices given in advance and keeps what was chosen until it is
 * delivered. ShowPopupMenu records and prints the menu, runs whileOpen, then tests the next pick
 * against the menu with Holds. A match goes both to the caller and into choices_, which
 * DeliverMenuChoices later drains through TakeChoices.
 */
#include "host/headless/headless_menus.h"

#include "host/text.h"

namespace pellamy {

namespace {

// The platform reports a command as its low 16 bits.
constexpr uint32_t kCommandMask = 0xFFFF;

bool Choosable(const PopupMenuItem& item) {
  return !item.submenu &&
         (item.flags & (kMenuItemGrayed | kMenuItemDisabled | kMenuItemSeparator)) == 0;
}

bool Holds(const std::vector<PopupMenuItem>& items, uint32_t command) {
  for (const PopupMenuItem& item : items) {
    if (item.submenu ? Holds(item.items, command)
                     : Choosable(item) &&
                           (static_cast<uint32_t>(item.commandId) & kCommandMask) == command) {
      return true;
    }
  }
  return false;
}

void Describe(const std::vector<PopupMenuItem>& items, std::string& out) {
  for (size_t i = 0; i < items.size(); ++i) {
    const PopupMenuItem& item = items[i];
    if (i > 0) out += ", ";
    if (item.submenu) {
      out += Cp932ToUtf8(item.text) + " > { ";
      Describe(item.items, out);
      out += " }";
    } else if (item.flags & kMenuItemSeparator) {
      out += "---";
    } else {
      out += Cp932ToUtf8(item.text) + " (" + std::to_string(item.commandId);
      if (item.flags & kMenuItemGrayed) out += ", grayed";
      if (item.flags & kMenuItemDisabled) out += ", disabled";
      if (item.flags & kMenuItemChecked) out += ", checked";
      out += ")";
    }
  }
}

}  // namespace

std::string DescribePopupMenu(const PopupMenu& menu) {
  std::string out;
  Describe(menu.items, out);
  return out;
}

uint32_t HeadlessMenuService::ShowPopupMenu(const PopupMenu& menu) {
  shown.push_back(menu);
  if (stream != nullptr) {
    std::fprintf(stream, "[menu] %s\n", DescribePopupMenu(menu).c_str());
    std::fflush(stream);
  }
  // Runs before the pick is read, so the callback can still change `pick` or `picks` for this
  // showing.
  if (whileOpen) whileOpen();
  if (!pick && !picks.empty()) {
    pick = picks.front();
    picks.pop_front();
  }
  if (!pick) return 0;
  // Both sides are cut to 16 bits, so a pick of -1 matches an item whose id is 65535.
  const uint32_t command = static_cast<uint32_t>(*pick) & kCommandMask;
  // A pick that this menu lacks stays in `pick` for a later showing; `picks` moves on only after a
  // match.
  if (!Holds(menu.items, command)) return 0;
  pick.reset();
  choices_.push_back(command);
  return command;
}

std::vector<uint32_t> HeadlessMenuService::TakeChoices() {
  std::vector<uint32_t> taken;
  // The swap empties choices_ before delivery, so menuCommand can add choices without touching the
  // batch being iterated.
  taken.swap(choices_);
  return taken;
}

void DeliverMenuChoices(HeadlessMenuService& menus,
                        const std::function<void(uint32_t command)>& menuCommand) {
  // A choice's event may show a menu again; its choice comes after.
  for (std::vector<uint32_t> batch = menus.TakeChoices(); !batch.empty();
       batch = menus.TakeChoices()) {
    for (uint32_t command : batch) menuCommand(command);
  }
}

}  // namespace pellamy
