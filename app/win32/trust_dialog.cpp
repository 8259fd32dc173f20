// The question before a module may run programs (dialog 107): the portable
// texts shown as plain text in a read-only edit control, never as markup,
// since the module chose its own name and command lines.
#include "app/win32/host_dialogs.h"
#include "app/win32/resource.h"
#include "host/text.h"

namespace pellamy {
namespace {

// DialogBox's answer when the dialog could not be made is -1; these differ.
constexpr INT_PTR kAnswerAllow = 1;
constexpr INT_PTR kAnswerAllowOnce = 2;
constexpr INT_PTR kAnswerDeny = 3;

// RT_DIALOG in its wide form, whatever UNICODE says.
const LPCWSTR kDialogResource = MAKEINTRESOURCEW(5);

// An edit control breaks lines at CR LF only.
std::wstring EditText(const std::string& utf8) {
  const std::wstring text = Utf8ToUtf16(utf8);
  std::wstring out;
  out.reserve(text.size() + text.size() / 8);
  for (wchar_t c : text) {
    if (c == L'\n') out += L'\r';
    out += c;
  }
  return out;
}

void OpenQuestion(HWND dialog, const TrustQuestionTexts& texts) {
  SetWindowTextW(dialog, Utf8ToUtf16(texts.caption).c_str());
  SetDlgItemTextW(dialog, IDC_TRUST_TEXT, EditText(texts.text).c_str());
  SetDlgItemTextW(dialog, IDC_TRUST_ALLOW, Utf8ToUtf16(texts.allow).c_str());
  SetDlgItemTextW(dialog, IDC_TRUST_ALLOW_ONCE, Utf8ToUtf16(texts.allowOnce).c_str());
  SetDlgItemTextW(dialog, IDCANCEL, Utf8ToUtf16(texts.deny).c_str());
  // Focus on Don't allow: an Enter pressed without reading allows nothing
  // (and the read-only text would otherwise open selected).
  SetFocus(GetDlgItem(dialog, IDCANCEL));
}

INT_PTR CALLBACK TrustDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      OpenQuestion(dialog, *reinterpret_cast<const TrustQuestionTexts*>(lParam));
      return FALSE;
    case WM_COMMAND:
      if (HIWORD(wParam) != BN_CLICKED) return FALSE;
      switch (LOWORD(wParam)) {
        case IDC_TRUST_ALLOW:
          EndDialog(dialog, kAnswerAllow);
          return TRUE;
        case IDC_TRUST_ALLOW_ONCE:
          EndDialog(dialog, kAnswerAllowOnce);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, kAnswerDeny);
          return TRUE;
        default:
          return FALSE;
      }
    case WM_CLOSE:
      EndDialog(dialog, kAnswerDeny);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

TrustAnswer AskModuleTrust(HWND owner, const TrustQuestion& question, UiLanguage language) {
  const TrustQuestionTexts texts = TrustQuestionTextsFor(question, language);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  const LPARAM param = reinterpret_cast<LPARAM>(&texts);
  // The resource in the language of the texts (its font above all), which
  // the thread's locale might not choose.
  const WORD languageId = language == UiLanguage::Japanese
                              ? MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT)
                              : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
  INT_PTR answer = -1;
  HRSRC resource =
      FindResourceExW(instance, kDialogResource, MAKEINTRESOURCEW(IDD_TRUST), languageId);
  HGLOBAL loaded = resource != nullptr ? LoadResource(instance, resource) : nullptr;
  const void* dialogTemplate = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (dialogTemplate != nullptr) {
    answer = DialogBoxIndirectParamW(instance, static_cast<LPCDLGTEMPLATEW>(dialogTemplate), owner,
                                     TrustDialogProc, param);
  } else {
    answer = DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_TRUST), owner, TrustDialogProc, param);
  }
  switch (answer) {
    case kAnswerAllow:
      return TrustAnswer::Allow;
    case kAnswerAllowOnce:
      return TrustAnswer::AllowOnce;
    default:
      return TrustAnswer::Deny;
  }
}

}  // namespace pellamy
