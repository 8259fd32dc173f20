#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/path_limit.h"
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

// The answer of a dialog that could not be created.
inline constexpr int32_t kDialogFailed = -1;
// The answer of a message box that could not be shown.
inline constexpr int32_t kNoMessageBox = 0;

// One input dialog: a prompt over one edit field, single-line or
// multi-line, optionally masked with passwordChar (0 shows the text).
struct InputDialog {
  std::string prompt;  // cp932
  std::string text;    // the initial text; after OK the text entered
  bool multiLine = false;
  int32_t passwordChar = 0;
};

// The edit field takes at most this many characters.
inline constexpr size_t kInputTextMaxChars = 255;

// The open-file dialog's start: the filter list in the platform's form
// (description, NUL, pattern, NUL, ... closed by a further NUL; the first
// pair is selected), the folder it opens in (empty: the platform's
// default) and the file name preselected.
struct OpenFileRequest {
  std::string filter;
  std::string initialFolder;
  std::string fileName;
};

// The open-file dialog's file-name buffer holds kMaxPath bytes and its NUL;
// a longer initial name is refused.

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

  // Shows the input dialog owned by the host's main window, centred at the
  // mouse cursor (CenterWindowAtPoint). kIdOk with dialog.text replaced by
  // the text entered (kInputTextMaxChars at most), kIdCancel with it
  // unchanged, kDialogFailed when the dialog cannot be created.
  virtual int32_t ShowInputDialog(InputDialog& dialog) = 0;

  // Shows the open-file dialog owned by the character window; only an
  // existing file can be chosen. True with its full path (cp932) on OK;
  // false on Cancel or failure, path unchanged.
  virtual bool ShowOpenFileDialog(const OpenFileRequest& request, std::string& path) = 0;
};

}  // namespace pellamy
