#include "host/headless/headless_dialogs.h"

#include <vector>

#include "host/text.h"

namespace pellamy {

int32_t DefaultMessageBoxAnswer(uint32_t style) {
  static const std::vector<int32_t> kButtons[] = {
      {kIdOk},                            // kMbOk
      {kIdOk, kIdCancel},                 // kMbOkCancel
      {kIdAbort, kIdRetry, kIdIgnore},    // kMbAbortRetryIgnore
      {kIdYes, kIdNo, kIdCancel},         // kMbYesNoCancel
      {kIdYes, kIdNo},                    // kMbYesNo
      {kIdRetry, kIdCancel},              // kMbRetryCancel
      {kIdCancel, kIdTryAgain, kIdContinue},  // kMbCancelTryContinue
  };
  const uint32_t type = style & kMbTypeMask;
  const std::vector<int32_t>& buttons =
      type < std::size(kButtons) ? kButtons[type] : kButtons[kMbOk];
  const uint32_t index = (style & kMbDefButtonMask) >> kMbDefButtonShift;
  return index < buttons.size() ? buttons[index] : buttons.front();
}

int32_t HeadlessDialogService::ShowMessageBox(WindowHandle owner, const std::string& text,
                                              const std::string& caption, uint32_t style) {
  shown.push_back(Shown{owner, text, caption, style});
  if (stream != nullptr) {
    std::string line = "[" + Cp932ToUtf8(caption) + "] " + Cp932ToUtf8(text);
    std::string flat;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\r' && i + 1 < line.size() && line[i + 1] == '\n') continue;
      flat += line[i] == '\r' || line[i] == '\n' ? ' ' : line[i];
    }
    std::fprintf(stream, "%s\n", flat.c_str());
    std::fflush(stream);
  }
  if (whileOpen) whileOpen();
  return answer ? *answer : DefaultMessageBoxAnswer(style);
}

}  // namespace pellamy
