// The About dialog (103): an icon and five texts, each the caller's or the
// host's own; a module's also says what the user decided for it.
#include "app/win32/host_dialogs.h"
#include "app/ui_texts.h"
#include "app/win32/resource.h"

namespace pellamy {
namespace {

// The empty wide literal makes the whole concatenation wide, so the shared narrow #defines can
// serve as wchar_t text.
constexpr wchar_t kHostCaption[] = L"" PELLAMY_TEXT_HOST_CAPTION;
constexpr wchar_t kHostName[] = L"" PELLAMY_TEXT_HOST_NAME;
constexpr wchar_t kHostVersion[] = L"" PELLAMY_TEXT_HOST_VERSION;
constexpr wchar_t kHostCredit[] = L"" PELLAMY_TEXT_HOST_CREDIT;
constexpr wchar_t kHostComment[] =
    L"" PELLAMY_TEXT_HOST_COMMENT_HOME_LABEL "\r\n" PELLAMY_TEXT_HOST_COMMENT_HOME
    "\r\n\r\n" PELLAMY_TEXT_HOST_COMMENT_MAIL_LABEL "\r\n" PELLAMY_TEXT_HOST_COMMENT_MAIL;

// The trust row's height and the host's own About's OK button, in dialog
// units, as the resource lays them out.
constexpr int kTrustRowHeight = 12;
constexpr int kCentredOkLeft = 68;

// A given but empty string counts as given and blanks the field. The pointer belongs to the
// optional's string and is good only while that lives.
const wchar_t* TextOr(const std::optional<std::wstring>& given, const wchar_t* own) {
  return given ? given->c_str() : own;
}

// Moves a control by a distance in dialog units (x to, when given).
void MoveControl(HWND dialog, int id, int dy, std::optional<int> x = std::nullopt) {
  HWND control = GetDlgItem(dialog, id);
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  RECT units{x.value_or(0), dy, 0, 0};
  MapDialogRect(dialog, &units);
  SetWindowPos(control, nullptr, x ? units.left : r.left, r.top + units.top, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Without a module's trust row the dialog closes up over it, its OK in the
// middle.
void DropTrustRow(HWND dialog) {
  ShowWindow(GetDlgItem(dialog, IDC_ABOUT_TRUST), SW_HIDE);
  ShowWindow(GetDlgItem(dialog, IDC_ABOUT_FORGET), SW_HIDE);
  MoveControl(dialog, IDC_ABOUT_RULE, -kTrustRowHeight);
  MoveControl(dialog, IDOK, -kTrustRowHeight, kCentredOkLeft);
  RECT units{0, kTrustRowHeight, 0, 0};
  MapDialogRect(dialog, &units);
  RECT w{};
  GetWindowRect(dialog, &w);
  SetWindowPos(dialog, nullptr, 0, 0, w.right - w.left, w.bottom - w.top - units.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void OpenAbout(HWND dialog, const AboutContents& contents) {
  if (contents.icon != nullptr) {
    SendDlgItemMessageW(dialog, IDC_ABOUT_ICON, STM_SETICON,
                        reinterpret_cast<WPARAM>(contents.icon), 0);
  }
  SetWindowTextW(dialog, TextOr(contents.caption, kHostCaption));
  SetDlgItemTextW(dialog, IDC_ABOUT_NAME, TextOr(contents.name, kHostName));
  SetDlgItemTextW(dialog, IDC_ABOUT_VERSION, TextOr(contents.version, kHostVersion));
  SetDlgItemTextW(dialog, IDC_ABOUT_CREDIT, TextOr(contents.credit, kHostCredit));
  SetDlgItemTextW(dialog, IDC_ABOUT_COMMENT, TextOr(contents.comment, kHostComment));
  if (!contents.trust) {
    DropTrustRow(dialog);
    return;
  }
  SetDlgItemTextW(dialog, IDC_ABOUT_TRUST, contents.trust->state.c_str());
  EnableWindow(GetDlgItem(dialog, IDC_ABOUT_FORGET), contents.trust->forget != nullptr);
}

// "Ask again": the kept answer goes, and with it the line that told it.
void OnForget(HWND dialog, const AboutContents& contents) {
  if (!contents.trust || !contents.trust->forget) return;
  contents.trust->forget();
  SetDlgItemTextW(dialog, IDC_ABOUT_TRUST, L"");
  HWND button = GetDlgItem(dialog, IDC_ABOUT_FORGET);
  SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDOK)), TRUE);
  EnableWindow(button, FALSE);
}

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      OpenAbout(dialog, *reinterpret_cast<const AboutContents*>(lParam));
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDC_ABOUT_FORGET && HIWORD(wParam) == BN_CLICKED) {
        if (auto* contents =
                reinterpret_cast<const AboutContents*>(GetWindowLongPtrW(dialog, DWLP_USER)))
          OnForget(dialog, *contents);
        return TRUE;
      }
      if (LOWORD(wParam) == IDOK && HIWORD(wParam) == 0) {
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

// The call returns only after EndDialog, so the pointer to the caller's contents, even a
// temporary, stays valid throughout. The result is dropped: OK and Cancel mean the same.
void ShowAboutDialog(HWND owner, const AboutContents& contents) {
  DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ABOUT), owner, AboutDialogProc,
                  reinterpret_cast<LPARAM>(&contents));
}

}  // namespace pellamy
