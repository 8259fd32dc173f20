// The About dialog (103): an icon and five texts, each the caller's or the
// host's own.
#include "app/win32/host_dialogs.h"
#include "app/win32/resource.h"

namespace pellamy {
namespace {

constexpr wchar_t kHostCaption[] = L"Ｐｅｌｌａｍｙバージョン情報";
constexpr wchar_t kHostName[] = L"Ｐｅｌｌａｍｙ ２ｎｄ Ｅｄｉｔｉｏｎ";
constexpr wchar_t kHostVersion[] = L"ver.2.19.1";
constexpr wchar_t kHostCredit[] = L"(C) 2024-2025 The Pellamy Project";
constexpr wchar_t kHostComment[] =
    L"ホームページ\r\n"
    L"https://pellamy.example.org/\r\n"
    L"\r\n"
    L"電子メール\r\n"
    L"pellamy@example.org";

const wchar_t* TextOr(const std::optional<std::wstring>& given, const wchar_t* own) {
  return given ? given->c_str() : own;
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
}

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      OpenAbout(dialog, *reinterpret_cast<const AboutContents*>(lParam));
      return TRUE;
    case WM_COMMAND:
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

void ShowAboutDialog(HWND owner, const AboutContents& contents) {
  DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ABOUT), owner, AboutDialogProc,
                  reinterpret_cast<LPARAM>(&contents));
}

}  // namespace pellamy
