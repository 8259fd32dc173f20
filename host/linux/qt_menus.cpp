// The scripts' popup menus as Qt menus.
#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QTimer>

#include "host/linux/linux_host.h"
#include "host/text.h"

namespace pellamy {
namespace {

// A menu command arrives as the low 16 bits of its id.
constexpr uint32_t kCommandIdMask = 0xFFFF;

// Submenus are filled by recursion, so the Qt menu keeps the order and nesting of the items. For
// an item with a submenu only the text is used; its flags and id are not read.
void AppendItems(QMenu& menu, const std::vector<PopupMenuItem>& items) {
  for (const PopupMenuItem& item : items) {
    const QString text = QString::fromStdString(Cp932ToUtf8(item.text));
    if (item.submenu) {
      QMenu* submenu = menu.addMenu(text);
      AppendItems(*submenu, item.items);
      continue;
    }
    if (item.flags & kMenuItemSeparator) {
      menu.addSeparator();
      continue;
    }
    QAction* action = menu.addAction(text);
    // An id of 0x18001 is stored as 0x8001.
    action->setData(static_cast<uint32_t>(item.commandId) & kCommandIdMask);
    action->setEnabled((item.flags & (kMenuItemGrayed | kMenuItemDisabled)) == 0);
    if (item.flags & kMenuItemChecked) {
      action->setCheckable(true);
      action->setChecked(true);
    }
  }
}

}  // namespace

uint32_t QtMenuService::ShowPopupMenu(const PopupMenu& popup) {
  QMenu menu;
  AppendItems(menu, popup.items);
  if (menu.isEmpty()) return 0;
  QAction* chosen = menu.exec(QCursor::pos());
  // Closing the menu without a choice gives 0, as an empty menu does.
  if (chosen == nullptr) return 0;
  const uint32_t id = chosen->data().toUInt();
  if (deliver) {
    // The zero timer calls handOver from the event loop, after this function has returned its id.
    // The copy spares the timer a look back into this object.
    auto handOver = deliver;
    QTimer::singleShot(0, [handOver, id] { handOver(id); });
  }
  return id;
}

}  // namespace pellamy
