// The Setting dialog (106): the user's position correction for the current
// module, previewed on the character while the dialog is open, whether
// Windows starts the program with that module when the user logs on, and
// the character's Size.
#include <windows.h>

#include <commctrl.h>

#include <iterator>

#include "app/correction_setting.h"
#include "app/desktop_start.h"
#include "app/host_rules.h"
#include "app/win32/host_dialogs.h"
#include "app/ui_texts.h"
#include "app/win32/resource.h"
#include "character/module_session.h"
#include "engine/script_engine.h"

namespace pellamy {
namespace {

// The up-down controls keep 16-bit positions: the low half, signed.
int32_t SpinPosition(HWND dialog, int control) {
  // A position of -5 comes back as 65531 in the low half; the cast makes it -5 again. Without the
  // cast corrections to the left or up would turn into large positive ones.
  const LRESULT position = SendDlgItemMessageW(dialog, control, UDM_GETPOS, 0, 0);
  return static_cast<int16_t>(LOWORD(position));
}

// RT_DIALOG, in its wide form.
const LPCWSTR kDialogResource = MAKEINTRESOURCEW(5);

// The Size's choices in each language, automatic first.
constexpr const wchar_t* kSizeChoices[][kScaleLargest + 1] = {
    {L"" PELLAMY_EN_SETTING_SIZE_AUTOMATIC, L"" PELLAMY_EN_SETTING_SIZE_1,
     L"" PELLAMY_EN_SETTING_SIZE_2, L"" PELLAMY_EN_SETTING_SIZE_3},
    {L"" PELLAMY_JA_SETTING_SIZE_AUTOMATIC, L"" PELLAMY_JA_SETTING_SIZE_1,
     L"" PELLAMY_JA_SETTING_SIZE_2, L"" PELLAMY_JA_SETTING_SIZE_3},
};

// One showing of the dialog. Run blocks until it is closed; meanwhile each change goes to the
// CorrectionSetting as a preview, and nothing is kept here. The three getters give the user's
// choices only after Run has returned true.
class SettingDialog {
 public:
  SettingDialog(CorrectionSetting& setting, UiLanguage language)
      : setting_(setting), language_(language), result_(setting.Opening()) {}
  virtual ~SettingDialog() = default;

  // The resource in the session's language, whose choices the Size shows,
  // which the thread's locale might not choose.
  bool Run(HWND owner) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    const LPARAM self = reinterpret_cast<LPARAM>(this);
    const WORD languageId = language_ == UiLanguage::Japanese
                                ? MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT)
                                : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    // A resource loaded this way belongs to the module and needs no freeing. If any of the three
    // steps fails, the dialog is opened by its id alone and Windows chooses the language.
    HRSRC resource =
        FindResourceExW(instance, kDialogResource, MAKEINTRESOURCEW(IDD_SETTING), languageId);
    HGLOBAL loaded = resource != nullptr ? LoadResource(instance, resource) : nullptr;
    const void* dialogTemplate = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (dialogTemplate == nullptr)
      return DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_SETTING), owner, Proc, self) == IDOK;
    return DialogBoxIndirectParamW(instance, static_cast<LPCDLGTEMPLATEW>(dialogTemplate), owner,
                                   Proc, self) == IDOK;
  }
  const Correction& Result() const { return result_; }
  bool StartsWithDesktopChosen() const { return startsWithDesktop_; }
  int32_t ScaleChosen() const { return scale_; }

 private:
  static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
      // Stored before OnOpen, because the messages that OnOpen causes come back through Proc and
      // need the pointer.
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      reinterpret_cast<SettingDialog*>(lParam)->OnOpen(dialog);
      return TRUE;
    }
    auto* self = reinterpret_cast<SettingDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
    // Some messages, such as WM_SETFONT, arrive before WM_INITDIALOG, when no pointer is stored
    // yet.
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
    // UDM_SETRANGE takes the largest value in the low half and the smallest in the high one.
    // UDM_SETPOS takes the position in the low half, so -5 goes in as 65531.
    for (auto [spin, value] :
         {std::pair{IDC_SETTING_X_SPIN, result_.x}, std::pair{IDC_SETTING_Y_SPIN, result_.y}}) {
      SendDlgItemMessageW(dialog, spin, UDM_SETRANGE, 0,
                          MAKELPARAM(kCorrectionMax, kCorrectionMin));
      SendDlgItemMessageW(dialog, spin, UDM_SETPOS, 0, MAKELPARAM(static_cast<WORD>(value), 0));
    }
    // Checking a box from code sends no BN_CLICKED, so this does not start a preview either.
    CheckDlgButton(dialog, IDC_SETTING_PREVIEW, BST_CHECKED);
    // The Run value as it is now, whatever this program wrote before.
    CheckDlgButton(dialog, IDC_SETTING_START_WITH_DESKTOP,
                   StartsWithDesktop() ? BST_CHECKED : BST_UNCHECKED);
    // The order matters: a choice's index is its Size value, with automatic as 0. CB_SETCURSEL
    // below and CB_GETCURSEL on OK use the index as the value without a table.
    for (const wchar_t* choice : kSizeChoices[language_ == UiLanguage::Japanese ? 1 : 0])
      SendDlgItemMessageW(dialog, IDC_SETTING_SIZE, CB_ADDSTRING, 0,
                          reinterpret_cast<LPARAM>(choice));
    SendDlgItemMessageW(dialog, IDC_SETTING_SIZE, CB_SETCURSEL,
                        static_cast<WPARAM>(setting_.OpeningScale()), 0);
  }

  bool OnCommand(HWND dialog, int id, int notification) {
    switch (id) {
      case IDC_SETTING_X:
      case IDC_SETTING_Y:
        // Typing and the arrows both change the text and so end up here. Both numbers are read
        // each time, since a correction is applied as a pair.
        if (notification == EN_CHANGE && Previewing(dialog)) {
          // Text that is not a number previews 0.
          Apply(Correction{
              static_cast<int32_t>(GetDlgItemInt(dialog, IDC_SETTING_X, nullptr, TRUE)),
              static_cast<int32_t>(GetDlgItemInt(dialog, IDC_SETTING_Y, nullptr, TRUE))});
        }
        return true;
      case IDC_SETTING_PREVIEW:
        // Clearing the box puts the character back at the opening pair but leaves the numbers
        // alone, so ticking it again shows them once more.
        if (notification == BN_CLICKED)
          Apply(Previewing(dialog) ? Spins(dialog) : setting_.Opening());
        return true;
      case IDOK:
        // Everything is read before EndDialog, while the controls still exist. The pair is taken
        // even when Preview is clear.
        result_ = Spins(dialog);
        startsWithDesktop_ =
            IsDlgButtonChecked(dialog, IDC_SETTING_START_WITH_DESKTOP) == BST_CHECKED;
        // With nothing selected the answer is CB_ERR, -1, which fails the range test and leaves
        // scale_ at automatic.
        if (const LRESULT chosen =
                SendDlgItemMessageW(dialog, IDC_SETTING_SIZE, CB_GETCURSEL, 0, 0);
            chosen >= kScaleAutomatic && chosen <= kScaleLargest)
          scale_ = static_cast<int32_t>(chosen);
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
    // The previews have already moved the character, so the opening pair is applied again before
    // closing. Esc, the Cancel button and WM_CLOSE all come through here.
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

  // Not owned: the setting has to outlive the dialog, so ShowSettingDialog makes it first.
  CorrectionSetting& setting_;
  UiLanguage language_;
  Correction result_;
  bool startsWithDesktop_ = false;
  int32_t scale_ = kScaleAutomatic;
};

}  // namespace

void ShowSettingDialog(HWND owner, ModuleSession& session, const UseScale& useScale) {
  ScriptEngine* engine = session.CurrentEngine();
  if (engine == nullptr) return;
  CorrectionSetting setting(session, *engine, useScale);
  SettingDialog dialog(setting, session.Language());
  // False on Cancel and also when the dialog could not be shown; nothing is kept then.
  if (dialog.Run(owner))
    setting.Keep(dialog.Result(), dialog.StartsWithDesktopChosen(), dialog.ScaleChosen());
}

}  // namespace pellamy
