/*
 * Stands in for modal dialogs without a window or a user. The three Show methods take the same
 * path: keep a copy of the request, print it as one UTF-8 line if there is a stream, run the
 * callback, then answer from values set beforehand. The callback runs before an answer is picked,
 * so it can still set or queue the one for the dialog that is open. The helpers count cp932
 * characters rather than bytes, so that cuts and masks fit what a field would show.
 */
#include "host/headless/headless_dialogs.h"

#include <vector>

#include "host/portable/message_box_buttons.h"
#include "host/text.h"
#include "base/cp932.h"

namespace pellamy {

int32_t DefaultMessageBoxAnswer(uint32_t style) { return ButtonsForStyle(style).defaultAnswer; }

namespace {

constexpr int32_t kFirstPrintable = 0x20;
constexpr int32_t kLastPrintable = 0x7E;

// A text on one line: line breaks become spaces.
std::string OneLine(const std::string& text) {
  std::string flat;
  for (size_t i = 0; i < text.size(); ++i) {
    // Drops the CR of a CR LF pair, so the pair gives one space and not two.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    flat += text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
  }
  return flat;
}

// The length in bytes of the first `chars` characters.
size_t Cp932Prefix(const std::string& text, size_t chars) {
  size_t i = 0;
  for (size_t c = 0; c < chars && i < text.size(); ++c) {
    // A lead byte that ends the text counts as one byte, so the result never passes the text's
    // size. Three characters of "a" and two double-byte ones give 1 + 2 + 2 = 5.
    i += IsCp932LeadByte(static_cast<uint8_t>(text[i])) && i + 1 < text.size() ? 2 : 1;
  }
  return i;
}

size_t Cp932Length(const std::string& text) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++chars) {
    i += IsCp932LeadByte(static_cast<uint8_t>(text[i])) && i + 1 < text.size() ? 2 : 1;
  }
  return chars;
}

}  // namespace

int32_t HeadlessDialogService::ShowInputDialog(InputDialog& dialog) {
  // Copied before the answer overwrites dialog.text, so the record keeps the initial text.
  inputsShown.push_back(dialog);
  if (stream != nullptr) {
    std::string field = dialog.text.substr(0, Cp932Prefix(dialog.text, kInputTextMaxChars));
    if (dialog.passwordChar != 0) {
      // A mask that is no printable ASCII character shows as an asterisk.
      const bool printable =
          dialog.passwordChar >= kFirstPrintable && dialog.passwordChar <= kLastPrintable;
      // One mask per character: two double-byte characters, four bytes, show as "**".
      field.assign(Cp932Length(field), printable ? static_cast<char>(dialog.passwordChar) : '*');
    }
    std::string line = "[Input] " + Cp932ToUtf8(dialog.prompt) + " <" + Cp932ToUtf8(field) + ">";
    std::fprintf(stream, "%s\n", OneLine(line).c_str());
    std::fflush(stream);
  }
  if (whileOpen) whileOpen();
  std::optional<std::string> typed = input;
  if (!inputs.empty()) {
    typed = inputs.front();
    inputs.pop_front();
  }
  if (!typed) return kIdCancel;
  dialog.text = typed->substr(0, Cp932Prefix(*typed, kInputTextMaxChars));
  return kIdOk;
}

bool HeadlessDialogService::ShowOpenFileDialog(const OpenFileRequest& request, std::string& path) {
  openFilesShown.push_back(request);
  if (stream != nullptr) {
    // The filter's descriptions: every other text of the list.
    std::string descriptions;
    size_t start = 0;
    // Texts alternate between description and pattern, and an empty one ends the list:
    // "Text\0*.txt\0All\0*.*\0\0" gives "Text, All". A last text without its NUL runs to the end
    // of the string.
    for (bool description = true; start < request.filter.size() && request.filter[start] != '\0';
         description = !description) {
      size_t end = request.filter.find('\0', start);
      if (end == std::string::npos) end = request.filter.size();
      if (description) {
        if (!descriptions.empty()) descriptions += ", ";
        descriptions += request.filter.substr(start, end - start);
      }
      start = end + 1;
    }
    std::string where = request.initialFolder.empty()
                            ? request.fileName
                            : request.initialFolder + "\\" + request.fileName;
    std::string line = "[Open] " + Cp932ToUtf8(where) + " (" + Cp932ToUtf8(descriptions) + ")";
    std::fprintf(stream, "%s\n", OneLine(line).c_str());
    std::fflush(stream);
  }
  if (whileOpen) whileOpen();
  if (!openFile) return false;
  path = *openFile;
  return true;
}

int32_t HeadlessDialogService::ShowMessageBox(WindowHandle owner, const std::string& text,
                                              const std::string& caption, uint32_t style) {
  shown.push_back(Shown{owner, text, caption, style});
  if (stream != nullptr) {
    std::string line(1, '[');
    line += Cp932ToUtf8(caption);
    line += "] ";
    line += Cp932ToUtf8(text);
    std::fprintf(stream, "%s\n", OneLine(line).c_str());
    std::fflush(stream);
  }
  if (whileOpen) whileOpen();
  // A queued answer is used up and returned as it is, even if the style has no such button;
  // `answer` stays for later boxes.
  if (!answers.empty()) {
    const int32_t given = answers.front();
    answers.pop_front();
    return given;
  }
  return answer ? *answer : DefaultMessageBoxAnswer(style);
}

}  // namespace pellamy
