#include "host/win32/win32_host.h"

#include <commdlg.h>

#include <vector>

#include "host/portable/window_placement.h"
#include "host/text.h"
#include "host/win32/resource_ids.h"

namespace pellamy {
namespace {

// The password character as the script gives it: a cp932 code, a
// double-byte one with its lead byte high.
wchar_t PasswordCharacter(int32_t code) {
  // 0x2A gives the single byte 2A, an asterisk; 0x819C gives the bytes 81 9C, which convert to one
  // wide character. Zero leaves the edit control showing plain text.
  const auto value = static_cast<uint32_t>(code) & 0xFFFF;
  if (value == 0) return 0;
  std::string bytes;
  if (value > 0xFF) bytes.push_back(static_cast<char>(value >> 8));
  bytes.push_back(static_cast<char>(value & 0xFF));
  const std::wstring wide = Cp932ToUtf16(bytes);
  return wide.empty() ? 0 : wide[0];
}

std::wstring ControlText(HWND dialog, int control) {
  HWND edit = GetDlgItem(dialog, control);
  const int length = GetWindowTextLengthW(edit);
  // The reported length leaves out the NUL, hence one more. It may exceed the real length, so the
  // result is sized by what GetWindowTextW copied.
  std::vector<wchar_t> buffer(static_cast<size_t>(length > 0 ? length : 0) + 1);
  const int n = GetWindowTextW(edit, buffer.data(), static_cast<int>(buffer.size()));
  return std::wstring(buffer.data(), static_cast<size_t>(n > 0 ? n : 0));
}

void OpenInputDialog(HWND dialog, const InputDialog& input) {
  SendDlgItemMessageW(dialog, IDC_INPUT_TEXT, EM_LIMITTEXT, kInputTextMaxChars, 0);
  SendDlgItemMessageW(dialog, IDC_INPUT_TEXT, EM_SETPASSWORDCHAR,
                      PasswordCharacter(input.passwordChar), 0);
  SetDlgItemTextW(dialog, IDC_INPUT_PROMPT, Cp932ToUtf16(input.prompt).c_str());
  SetDlgItemTextW(dialog, IDC_INPUT_TEXT, Cp932ToUtf16(input.text).c_str());
  POINT cursor{};
  RECT frame{};
  if (GetCursorPos(&cursor) && GetWindowRect(dialog, &frame)) {
    const Rect placed = CenterWindowInArea(Rect{frame.left, frame.top, frame.right, frame.bottom},
                                           cursor.x, cursor.y, WorkAreaAt({cursor.x, cursor.y}));
    SetWindowPos(dialog, nullptr, placed.left, placed.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// A module's texts are cp932: a character typed that it lacks ("é") would
// reach the script as '?' or a look-alike, so the field takes it out again
// and the line under it says why.
bool HeldByCp932(const std::wstring& text) {
  // Exactly: the best-fit conversion would pass "é" as an "e".
  std::string bytes;
  return Utf8ToCp932(Utf16ToUtf8(text), bytes);
}

void KeepCp932Characters(HWND dialog) {
  const std::wstring text = ControlText(dialog, IDC_INPUT_TEXT);
  if (HeldByCp932(text)) return;
  HWND edit = GetDlgItem(dialog, IDC_INPUT_TEXT);
  DWORD caret = 0;
  SendMessageW(edit, EM_GETSEL, 0, reinterpret_cast<LPARAM>(&caret));
  std::wstring kept;
  DWORD keptBeforeCaret = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t length =
        IS_HIGH_SURROGATE(text[i]) && i + 1 < text.size() && IS_LOW_SURROGATE(text[i + 1]) ? 2 : 1;
    const std::wstring one = text.substr(i, length);
    if (HeldByCp932(one)) {
      kept += one;
      if (i < caret) keptBeforeCaret += static_cast<DWORD>(length);
    }
    i += length;
  }
  // Setting the text sends EN_CHANGE again, with nothing left to take out.
  SetWindowTextW(edit, kept.c_str());
  SendMessageW(edit, EM_SETSEL, keptBeforeCaret, keptBeforeCaret);
  ShowWindow(GetDlgItem(dialog, IDC_INPUT_REFUSED), SW_SHOWNA);
}

INT_PTR CALLBACK InputDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      OpenInputDialog(dialog, *reinterpret_cast<InputDialog*>(lParam));
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDC_INPUT_TEXT && HIWORD(wParam) == EN_CHANGE) {
        KeepCp932Characters(dialog);
        return TRUE;
      }
      switch (LOWORD(wParam)) {
        case IDOK: {
          auto* input = reinterpret_cast<InputDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
          Utf16ToCp932(ControlText(dialog, IDC_INPUT_TEXT), input->text);
          EndDialog(dialog, IDOK);
          return TRUE;
        }
        case IDCANCEL:
          EndDialog(dialog, IDCANCEL);
          return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

int32_t Win32DialogService::ShowMessageBox(WindowHandle owner, const std::string& text,
                                           const std::string& caption, uint32_t style) {
  return MessageBoxW(ToHwnd(owner), Cp932ToUtf16(text).c_str(), Cp932ToUtf16(caption).c_str(),
                     style);
}

int32_t Win32DialogService::ShowInputDialog(InputDialog& dialog) {
  const int resource = dialog.multiLine ? IDD_INPUT_MULTILINE : IDD_INPUT;
  // Edited on a copy: Cancel leaves the caller's text as it was.
  InputDialog edited = dialog;
  const INT_PTR answer =
      DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resource), owners_.mainWindow,
                      InputDialogProc, reinterpret_cast<LPARAM>(&edited));
  // Cancel and a dialog that could not be created both skip this; the answer tells them apart.
  if (answer == IDOK) dialog.text = edited.text;
  return static_cast<int32_t>(answer);
}

bool Win32DialogService::ShowOpenFileDialog(const OpenFileRequest& request, std::string& path) {
  // The filter keeps its NULs through the conversion; the wide string's
  // own terminator is one more.
  const std::wstring filter = Cp932ToUtf16(request.filter);
  const std::wstring folder = Cp932ToUtf16(request.initialFolder);
  std::vector<wchar_t> file(MAX_PATH, L'\0');
  // Cut to 259 characters, so that the zero-filled buffer of 260 keeps its NUL.
  const std::wstring name = Cp932ToUtf16(request.fileName).substr(0, MAX_PATH - 1);
  std::copy(name.begin(), name.end(), file.begin());

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = owners_.characterWindow;
  dialog.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = MAX_PATH;
  dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  if (!GetOpenFileNameW(&dialog)) return false;
  std::string chosen;
  // A chosen file whose path has no cp932 form gives false, as cancelling does, and leaves path
  // untouched.
  if (!PathToCp932(file.data(), chosen)) return false;
  path = chosen;
  return true;
}

}  // namespace pellamy
