#pragma once
#include <cstdio>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/dialogs.h"

namespace pellamy {

// The answer of a style's default button: the style's default-button
// number among the buttons of its type, the first button when out of range.
int32_t DefaultMessageBoxAnswer(uint32_t style);

// Dialogs that a user would have seen, shown on a stream instead and
// answered at once, without waiting.
class HeadlessDialogService final : public DialogService {
 public:
  struct Shown {
    WindowHandle owner = kNoWindow;
    std::string text;  // cp932
    std::string caption;
    uint32_t style = 0;
  };

  // Writes "[caption] text" as one UTF-8 line (line breaks become spaces)
  // to `stream` unless it is null, then runs `whileOpen`, standing for
  // the events a platform dispatches while the box is open, and answers
  // the first of `answers`, else `answer`, else the default button.
  int32_t ShowMessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                         uint32_t style) override;

  // Writes "[Input] prompt <text>" (the text as the field shows it, each
  // character masked when a password character is set), runs `whileOpen`,
  // and answers OK with the first of `inputs`, else `input`, (cut to the
  // field's limit) when there is one, else Cancel.
  int32_t ShowInputDialog(InputDialog& dialog) override;
  // Writes "[Open] folder\name (filter descriptions)" and answers OK with
  // `openFile` when set, else Cancel.
  bool ShowOpenFileDialog(const OpenFileRequest& request, std::string& path) override;

  std::FILE* stream = stderr;
  // Answers in turn, one box each (plw run's --answer), before `answer`.
  std::deque<int32_t> answers;
  std::optional<int32_t> answer;
  std::function<void()> whileOpen;
  std::vector<Shown> shown;

  std::deque<std::string> inputs;       // in turn, one dialog each, before `input`; cp932
  std::optional<std::string> input;     // cp932
  std::optional<std::string> openFile;  // cp932
  std::vector<InputDialog> inputsShown;
  std::vector<OpenFileRequest> openFilesShown;
};

}  // namespace pellamy
