// The About dialog (103): an icon and five texts, each the caller's or the
// host's own.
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

// A given but empty string counts as given and blanks the field. The pointer belongs to the
// optional's string and is good only while that lives.
const wchar_t* TextOr(const std::optional<std::wstring>& given, const wchar_t* own) {
  return given ? given->c_str() : own;
}

void OpenAbout(HWND dialog, const AboutContents& contents) {
  // A null icon leaves the control as the dialog template made it. The icon is not destroyed here;
  // it stays the caller's.
  if (contents.icon != nullptr) {
    SendDlgItemMessageW(dialog, IDC_ABOUT_ICON, STM_SETICON,
                        reinterpret_cast<WPARAM>(contents.icon), 0);
  }
  SetWindowTextW(dialog, TextOr(contents.caption, kHostCaption));
  SetDlgItemTextW(dialog, IDC_ABOUT_NAME, TextOr(contents.name, kHostName));
  SetDlgItemTextW(dialog, IDC_ABOUT_VERSION, TextOr(contents.version, kHostVersion));
  SetDlgItemTextW(dialog, IDC_ABOUT_CREDIT, TextOr(contents.credit, kHostCredit));
  SetDlgItemTextW(dialog, IDC_ABOUT_COMMENT, TextOr(contents.comment, kHostComment));
}

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // Only this message carries the pointer in lParam, so all the contents are copied into the
      // controls now.
      OpenAbout(dialog, *reinterpret_cast<const AboutContents*>(lParam));
      return TRUE;
    case WM_COMMAND:
      // A zero high word is a button click; other notifications from OK are left unhandled.
      if (LOWORD(wParam) == IDOK && HIWORD(wParam) == 0) {
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      // Esc also arrives as IDCANCEL.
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
