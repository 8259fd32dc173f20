#pragma once
// The host's own dialogs, opened from the notification-area menu.
#include <windows.h>

#include <optional>
#include <string>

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
};

// Dialog 103, modal; returns when it is closed.
void ShowAboutDialog(HWND owner, const AboutContents& contents);

// Dialog 106 for the session's current module, modal: the user's position
// correction with a live preview. On OK the chosen pair becomes the
// module's correction; Cancel restores the pair it opened with. Nothing
// happens when no module is current.
void ShowSettingDialog(HWND owner, ModuleSession& session);

}  // namespace pellamy
