// Dialog natives: message boxes, input dialogs, child programs and the
// open-file dialog. Each blocks the script until the user (or the awaited
// program) is done; the dialogs keep the host's events flowing meanwhile,
// so event procedures may run nested inside these calls.
#include <cstdint>
#include <string>

#include "engine/script_engine.h"
#include "host/dialogs.h"
#include "host/process.h"
#include "natives/native_functions.h"
#include "base/cp932.h"

namespace pellamy {

namespace {

using Engine = ScriptEngine;

// The caption of every script message box.
constexpr char kMessageBoxCaption[] = "Ｐｅｌｌａｍｙ";

// The bar that stands for each NUL of the platform's filter list.
constexpr char kFilterSeparator = '|';
constexpr char kPathSeparator = '\\';

// Offsets of the single-byte characters equal to ch; the second byte of a
// double-byte character is never one of them.
template <typename Visit>
void ForEachByteChar(const std::string& text, char ch, Visit visit) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsCp932LeadByte(text[i]) && i + 1 < text.size()) {
      ++i;
    } else if (text[i] == ch) {
      visit(i);
    }
  }
}

int32_t AskMessageBox(Engine& e, const std::string& text, int32_t style) {
  const UserWaitScope waiting(e.GetHost());
  return e.GetHost().dialogs->ShowMessageBox(kNoWindow, text, kMessageBoxCaption,
                                             static_cast<uint32_t>(style));
}

// Shows the input dialog with the variable's value as its text; on OK the
// variable takes the text entered. Returns the dialog's answer.
int32_t InputDialogFor(Engine& e, const std::string& prompt, int32_t passwordChar, bool multiLine,
                       std::string& variable) {
  InputDialog dialog;
  dialog.prompt = prompt;
  dialog.text = variable;
  dialog.multiLine = multiLine;
  dialog.passwordChar = passwordChar;
  int32_t answer;
  {
    const UserWaitScope waiting(e.GetHost());
    answer = e.GetHost().dialogs->ShowInputDialog(dialog);
  }
  if (answer == kIdOk) variable = dialog.text;
  return answer;
}

ProcessService& Processes(Engine& e) { return *e.GetHost().processes; }

// The platform reads the command line up to its first NUL; one that does
// not fit the host's buffer is refused rather than cut. A module the user
// has not allowed to run programs gets the answer of a program that cannot
// be started.
ProcessHandle Start(Engine& e, const std::string& commandLine) {
  if (!e.ProcessesAllowed()) return kNoProcess;
  const std::string line = commandLine.substr(0, commandLine.find('\0'));
  if (line.size() > kMaxCommandLine) return kNoProcess;
  return Processes(e).StartProcess(line);
}

void InputTextVar(Engine& e, Cursor& c, CallFrame* f, bool multiLine) {
  std::string prompt = e.EvalString(c, f);
  int32_t passwordChar = e.EvalInt(c, f);
  int32_t* answer = e.RefIntVar(c, f);
  std::string* text = e.RefStringVar(c, f);
  *answer = InputDialogFor(e, prompt, passwordChar, multiLine, *text);
}

void QueryInputTextOf(Engine& e, Cursor& c, CallFrame* f, bool multiLine) {
  std::string prompt = e.EvalString(c, f);
  int32_t passwordChar = e.EvalInt(c, f);
  std::string* text = e.RefStringVar(c, f);
  e.SetResultInt(InputDialogFor(e, prompt, passwordChar, multiLine, *text));
}

// The platform's filter list from a script's: each bar a NUL, closed by two
// NULs more.
std::string OpenFileFilter(const std::string& scriptFilter) {
  std::string filter = scriptFilter;
  ForEachByteChar(filter, kFilterSeparator, [&filter](size_t i) { filter[i] = '\0'; });
  filter.append(2, '\0');
  return filter;
}

// The dialog's start from the variable's value: the folder before its last
// backslash, the file name after it; without a backslash only a name.
void SplitInitialFile(const std::string& value, std::string& folder, std::string& name) {
  size_t last = std::string::npos;
  ForEachByteChar(value, kPathSeparator, [&last](size_t i) { last = i; });
  if (last == std::string::npos) {
    folder.clear();
    name = value;
  } else {
    folder = value.substr(0, last);
    name = value.substr(last + 1);
  }
}

}  // namespace

namespace natives {

void ShowMessageBox(Engine& e, Cursor& c, CallFrame* f) {
  std::string text = e.EvalString(c, f);
  int32_t style = e.EvalInt(c, f);
  int32_t* answer = e.RefIntVar(c, f);
  *answer = AskMessageBox(e, text, style);
}

void InputText(Engine& e, Cursor& c, CallFrame* f) { InputTextVar(e, c, f, false); }

void InputTextMultiLine(Engine& e, Cursor& c, CallFrame* f) { InputTextVar(e, c, f, true); }

void QueryMessageBox(Engine& e, Cursor& c, CallFrame* f) {
  std::string text = e.EvalString(c, f);
  int32_t style = e.EvalInt(c, f);
  e.SetResultInt(AskMessageBox(e, text, style));
}

void QueryInputText(Engine& e, Cursor& c, CallFrame* f) { QueryInputTextOf(e, c, f, false); }

void QueryInputTextMultiLine(Engine& e, Cursor& c, CallFrame* f) {
  QueryInputTextOf(e, c, f, true);
}

void StartProcess(Engine& e, Cursor& c, CallFrame* f) {
  std::string commandLine = e.EvalString(c, f);
  int32_t* handle = e.RefIntVar(c, f);
  *handle = static_cast<int32_t>(Start(e, commandLine));
}

// Waits in slices, so that a run stopped from another thread stops waiting
// (and then fails as stopped).
constexpr uint32_t kProcessWaitSlice = 100;

void WaitProcess(Engine& e, Cursor& c, CallFrame* f) {
  int32_t handle = e.EvalInt(c, f);
  while (!Processes(e).WaitProcess(static_cast<ProcessHandle>(handle), kProcessWaitSlice)) {
    if (e.StopRequested()) {
      e.Stop();
      return;
    }
  }
}

void SelectOpenFile(Engine& e, Cursor& c, CallFrame* f) {
  std::string* variable = e.RefStringVar(c, f);
  std::string filter = e.EvalString(c, f);
  OpenFileRequest request;
  request.filter = OpenFileFilter(filter);
  SplitInitialFile(*variable, request.initialFolder, request.fileName);
  // The name goes into the dialog's file-name buffer; one that does not fit
  // is refused rather than cut.
  std::string path;
  bool chosen = false;
  if (request.fileName.size() <= kMaxPath) {
    const UserWaitScope waiting(e.GetHost());
    chosen = e.GetHost().dialogs->ShowOpenFileDialog(request, path);
  }
  if (!chosen) {
    e.SetResultInt(0);
    return;
  }
  *variable = path;
  e.SetResultInt(1);
}

void QueryStartProcess(Engine& e, Cursor& c, CallFrame* f) {
  std::string commandLine = e.EvalString(c, f);
  e.SetResultInt(static_cast<int32_t>(Start(e, commandLine)));
}

}  // namespace natives

}  // namespace pellamy
