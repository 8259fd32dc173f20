// The Setting dialog (106): the user's position correction for the current
// module, previewed on the character while the dialog is open, and whether
// Windows starts the program with that module when the user logs on.
#include <windows.h>

#include <commctrl.h>

#include "app/correction_setting.h"
#include "app/desktop_start.h"
#include "app/host_rules.h"
#include "app/win32/host_dialogs.h"
#include "app/win32/resource.h"
#include "character/module_session.h"
#include "engine/script_engine.h"

namespace pellamy {
namespace {

// The up-down controls keep 16-bit positions: the low half, signed.
int32_t SpinPosition(HWND dialog, int control) {
  const LRESULT position = SendDlgItemMessageW(dialog, control, UDM_GETPOS, 0, 0);
  return static_cast<int16_t>(LOWORD(position));
}

class SettingDialog {
 public:
  explicit SettingDialog(CorrectionSetting& setting)
      : setting_(setting), result_(setting.Opening()) {}
  virtual ~SettingDialog() = default;

  bool Run(HWND owner) {
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_SETTING), owner, Proc,
                           reinterpret_cast<LPARAM>(this)) == IDOK;
  }
  const Correction& Result() const { return result_; }
  bool StartsWithDesktopChosen() const { return startsWithDesktop_; }

 private:
  static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      reinterpret_cast<SettingDialog*>(lParam)->OnOpen(dialog);
      return TRUE;
    }
    auto* self = reinterpret_cast<SettingDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (self == nullptr) return FALSE;
    switch (message) {
      case WM_COMMAND:
        return self->OnCommand(dialog, LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
      case WM_CLOSE:
        self->OnCancel(dialog);
        return TRUE;
      default:
        return FALSE;
    }
  }

  // Positions are set while Preview is still clear, so opening moves nothing.
  void OnOpen(HWND dialog) {
    for (auto [spin, value] :
         {std::pair{IDC_SETTING_X_SPIN, result_.x}, std::pair{IDC_SETTING_Y_SPIN, result_.y}}) {
      SendDlgItemMessageW(dialog, spin, UDM_SETRANGE, 0,
                          MAKELPARAM(kCorrectionMax, kCorrectionMin));
      SendDlgItemMessageW(dialog, spin, UDM_SETPOS, 0, MAKELPARAM(static_cast<WORD>(value), 0));
    }
    CheckDlgButton(dialog, IDC_SETTING_PREVIEW, BST_CHECKED);
    // The Run value as it is now, whatever this program wrote before.
    CheckDlgButton(dialog, IDC_SETTING_START_WITH_DESKTOP,
                   StartsWithDesktop() ? BST_CHECKED : BST_UNCHECKED);
  }

  bool OnCommand(HWND dialog, int id, int notification) {
    switch (id) {
      case IDC_SETTING_X:
      case IDC_SETTING_Y:
        if (notification == EN_CHANGE && Previewing(dialog)) {
          // Text that is not a number previews 0.
          Apply(Correction{
              static_cast<int32_t>(GetDlgItemInt(dialog, IDC_SETTING_X, nullptr, TRUE)),
              static_cast<int32_t>(GetDlgItemInt(dialog, IDC_SETTING_Y, nullptr, TRUE))});
        }
        return true;
      case IDC_SETTING_PREVIEW:
        if (notification == BN_CLICKED) Apply(Previewing(dialog) ? Spins(dialog) : setting_.Opening());
        return true;
      case IDOK:
        result_ = Spins(dialog);
        startsWithDesktop_ =
            IsDlgButtonChecked(dialog, IDC_SETTING_START_WITH_DESKTOP) == BST_CHECKED;
        EndDialog(dialog, IDOK);
        return true;
      case IDCANCEL:
        OnCancel(dialog);
        return true;
      default:
        return false;
    }
  }

  void OnCancel(HWND dialog) {
    Apply(setting_.Opening());
    EndDialog(dialog, IDCANCEL);
  }

  static bool Previewing(HWND dialog) {
    return IsDlgButtonChecked(dialog, IDC_SETTING_PREVIEW) == BST_CHECKED;
  }

  static Correction Spins(HWND dialog) {
    return Correction{SpinPosition(dialog, IDC_SETTING_X_SPIN),
                      SpinPosition(dialog, IDC_SETTING_Y_SPIN)};
  }

  void Apply(const Correction& correction) { setting_.Preview(correction); }

  CorrectionSetting& setting_;
  Correction result_;
  bool startsWithDesktop_ = false;
};

}  // namespace

void ShowSettingDialog(HWND owner, ModuleSession& session) {
  ScriptEngine* engine = session.CurrentEngine();
  if (engine == nullptr) return;
  CorrectionSetting setting(session, *engine);
  SettingDialog dialog(setting);
  if (dialog.Run(owner)) setting.Keep(dialog.Result(), dialog.StartsWithDesktopChosen());
}

}  // namespace pellamy
