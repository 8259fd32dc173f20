#pragma once
// The host's own dialogs, opened from the notification-area menu.
#include <QIcon>
#include <QString>
#include <optional>

#include "app/linux/host_texts.h"

namespace pellamy {

class ModuleSession;

// What the About dialog shows; every item left out keeps the host's own.
struct AboutContents {
  QIcon icon;  // null: the program's
  std::optional<QString> caption;
  std::optional<QString> name;
  std::optional<QString> version;
  std::optional<QString> credit;
  std::optional<QString> comment;
};

// The About dialog, modal; returns when it is closed.
void ShowAboutDialog(const UiTexts& texts, const QIcon& programIcon, const AboutContents& contents);

// The Setting dialog for the session's current module, modal: the user's
// position correction with a live preview. On OK the chosen pair becomes
// the module's correction; Cancel restores the pair it opened with.
// Nothing happens when no module is current.
void ShowSettingDialog(const UiTexts& texts, ModuleSession& session);

// The program's own icon, drawn at build time.
QIcon ProgramIcon();

}  // namespace pellamy
