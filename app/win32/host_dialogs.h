#pragma once
// The host's own dialogs, opened from the notification-area menu.
#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "app/correction_setting.h"
#include "app/module_trust.h"
#include "host/ui_language.h"

namespace pellamy {

class ModuleSession;

// What the About dialog shows; every item left out keeps the host's own.
struct AboutContents {
  HICON icon = nullptr;
  std::optional<std::wstring> caption;
  std::optional<std::wstring> name;
  std::optional<std::wstring> version;
  std::optional<std::wstring> credit;
  std::optional<std::wstring> comment;
  // A module's About: the line on what the user decided for it (empty when
  // nothing is kept) and what "Ask again" does (null: the button is
  // disabled). Without trust the dialog has neither.
  struct Trust {
    std::wstring state;
    std::function<void()> forget;
  };
  std::optional<Trust> trust;
};

// Dialog 103, modal; returns when it is closed.
void ShowAboutDialog(HWND owner, const AboutContents& contents);

// Dialog 106 for the session's current module, modal: the user's position
// correction with a live preview. On OK the chosen pair becomes the
// module's correction; Cancel restores the pair it opened with. Its box
// "Start with the desktop" shows whether the Run value is there now; OK
// writes the value for the module (ticked) or removes it. Its Size shows
// the module's kept Size; OK keeps the one chosen and draws the character
// at it through useScale. Nothing happens when no module is current.
void ShowSettingDialog(HWND owner, ModuleSession& session, const UseScale& useScale);

// Dialog 107, modal: the question before a module may run programs, in the
// language given. Don't allow is the default, and the answer when the
// dialog is closed or cannot be shown.
TrustAnswer AskModuleTrust(HWND owner, const TrustQuestion& question, UiLanguage language);

}  // namespace pellamy
