#pragma once
// The host's own dialogs, opened from the notification-area menu.
#include <QIcon>
#include <QString>
#include <functional>
#include <optional>

#include "app/correction_setting.h"
#include "app/host_texts.h"
#include "app/module_trust.h"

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
  // What the user decided on the module's running of programs, with the
  // button that makes the next load ask again (nothing shown: empty).
  QString trustState;
  QString forgetLabel;
  std::function<void()> forget;
};

// The About dialog, modal; returns when it is closed.
void ShowAboutDialog(const UiTexts& texts, const QIcon& programIcon, const AboutContents& contents);

// The Setting dialog for the session's current module, modal: the user's
// position correction with a live preview. On OK the chosen pair becomes
// the module's correction; Cancel restores the pair it opened with. Its box
// "Start with the desktop" shows whether the autostart entry is there now;
// OK writes the entry for the module (ticked) or removes it. Its Size
// shows the module's kept Size; OK keeps the one chosen and draws the
// character at it through useScale.
// Nothing happens when no module is current.
void ShowSettingDialog(const UiTexts& texts, ModuleSession& session, const UseScale& useScale);

// The question before a module may start programs, modal, in the given
// texts; Don't allow unless the user chooses otherwise (Esc and closing
// the window included), Unanswered when the program's end closes it.
TrustAnswer AskModuleTrust(const TrustQuestionTexts& texts, const QIcon& programIcon);

// The program's own icon, drawn at build time.
QIcon ProgramIcon();

}  // namespace pellamy
