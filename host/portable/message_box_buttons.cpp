/*
 * Works out a message box's buttons, first focus and Esc answer from the bit fields of its style
 * word.
 */
#include "host/portable/message_box_buttons.h"

#include <algorithm>
#include <iterator>

#include "host/dialogs.h"

namespace pellamy {

MessageBoxButtons ButtonsForStyle(uint32_t style) {
  // The type bits index this table directly, so its rows must stay in the order of the kMb values.
  static const std::vector<int32_t> kSets[] = {
      {kIdOk},                                // kMbOk
      {kIdOk, kIdCancel},                     // kMbOkCancel
      {kIdAbort, kIdRetry, kIdIgnore},        // kMbAbortRetryIgnore
      {kIdYes, kIdNo, kIdCancel},             // kMbYesNoCancel
      {kIdYes, kIdNo},                        // kMbYesNo
      {kIdRetry, kIdCancel},                  // kMbRetryCancel
      {kIdCancel, kIdTryAgain, kIdContinue},  // kMbCancelTryContinue
  };
  const uint32_t type = style & kMbTypeMask;
  MessageBoxButtons buttons;
  buttons.answers = type < std::size(kSets) ? kSets[type] : kSets[kMbOk];
  const uint32_t index = (style & kMbDefButtonMask) >> kMbDefButtonShift;
  // An index past the last button falls back to the first: with Yes and No, index 2 gives Yes.
  buttons.defaultAnswer =
      index < buttons.answers.size() ? buttons.answers[index] : buttons.answers.front();
  const auto& a = buttons.answers;
  // Cancel counts wherever it stands in the row; Abort/Retry/Ignore and Yes/No match neither test
  // and keep 0.
  if (std::find(a.begin(), a.end(), kIdCancel) != a.end()) {
    buttons.escapeAnswer = kIdCancel;
  } else if (a.size() == 1 && a.front() == kIdOk) {
    buttons.escapeAnswer = kIdOk;
  }
  return buttons;
}

}  // namespace pellamy
