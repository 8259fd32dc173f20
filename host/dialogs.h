#pragma once
#include <cstdint>
#include <string>

#include "host/window_handle.h"

namespace pellamy {

// Message box styles and answers, with the platform's values so that module
// scripts can pass their own styles through unchanged.
inline constexpr uint32_t kMbOk = 0x0;
inline constexpr uint32_t kMbOkCancel = 0x1;
inline constexpr uint32_t kMbAbortRetryIgnore = 0x2;
inline constexpr uint32_t kMbYesNoCancel = 0x3;
inline constexpr uint32_t kMbYesNo = 0x4;
inline constexpr uint32_t kMbRetryCancel = 0x5;
inline constexpr uint32_t kMbCancelTryContinue = 0x6;
inline constexpr uint32_t kMbTypeMask = 0xF;
inline constexpr uint32_t kMbIconError = 0x10;
inline constexpr uint32_t kMbIconQuestion = 0x20;
inline constexpr uint32_t kMbIconWarning = 0x30;
inline constexpr uint32_t kMbIconInformation = 0x40;
inline constexpr uint32_t kMbDefButtonMask = 0xF00;
inline constexpr uint32_t kMbDefButtonShift = 8;

inline constexpr int32_t kIdOk = 1;
inline constexpr int32_t kIdCancel = 2;
inline constexpr int32_t kIdAbort = 3;
inline constexpr int32_t kIdRetry = 4;
inline constexpr int32_t kIdIgnore = 5;
inline constexpr int32_t kIdYes = 6;
inline constexpr int32_t kIdNo = 7;
inline constexpr int32_t kIdTryAgain = 10;
inline constexpr int32_t kIdContinue = 11;

// Modal dialogs of the platform. Each call blocks until the user answers;
// meanwhile the platform keeps dispatching timer and mouse events, so the
// caller must expect to be re-entered. (Operation names avoid the names
// that the platform's headers define as macros.)
class DialogService {
 public:
  virtual ~DialogService() = default;

  // Shows text with caption (cp932) and returns the id of the button chosen.
  virtual int32_t ShowMessageBox(WindowHandle owner, const std::string& text,
                                 const std::string& caption, uint32_t style) = 0;
};

}  // namespace pellamy
