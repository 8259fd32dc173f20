/*
 * Builds the texts that report a failure, in Japanese or English: the message for an error code,
 * the caption, the detail, the place, and a single line for standard error. ErrorBoxText joins the
 * parts: FormatErrorMessage makes the head and the bracketed label, then the detail and the line
 * from ErrorPlaceLine follow when not empty. The detail comes from FailureDetailText and the place
 * from FailurePlace, so a caller works these out first. The texts are constant tables, and no
 * state is kept between calls.
 */
#include "character/error_messages.h"

#include "base/error_codes.h"

#include <climits>
#include <cstdio>
#include <iterator>

#include "host/text.h"

namespace pellamy {

// A const at namespace scope has internal linkage by default; the extern declarations in the
// header, included above, make these visible to other files.
const char* const kLabelEngineAllocation = "モジュールの領域確保失敗。";
const char* const kLabelModuleLoad = "モジュールのロード失敗。";
const char* const kLabelAnimationTimer = "アニメーションタイマーの設定に失敗。";
const char* const kErrorCaption = "エラー";

namespace {
// Counts the terminating zero, so 1023 bytes are left for text.
constexpr size_t kMessageBufferSize = 1024;

// Of gives the English text for every language value other than Japanese.
struct Text {
  const char* japanese;
  const char* english;
  const char* Of(UiLanguage language) const {
    return language == UiLanguage::Japanese ? japanese : english;
  }
};

// One row per text, the Japanese beside its English equivalent.
constexpr Text kGenericHead = {"エラーが発生しました。", "An error occurred."};
// MessageHead takes the first row whose code matches, so a second row for the same code would
// never be used.
const struct {
  uint32_t code;
  Text text;
} kHeads[] = {
    {kErrorFileNotFound, {"ファイルが見つかりません。", "The file was not found."}},
    {kErrorFileUnreadable, {"ファイルが読み込めません。", "The file cannot be read."}},
    {kErrorNoMemoryForFile, {"メモリが足りません。", "There is not enough memory."}},
    {kErrorNoMemoryForModule, {"メモリが足りません。", "There is not enough memory."}},
    {kErrorNotModuleFile,
     {"Ｐｅｌｌａｍｙモジュールファイルではありません。", "This is not a Pellamy module file."}},
    {kErrorVersionNotSupported,
     {"指定されたモジュールファイルは、このＰｅｌｌａｍｙではサポートされていません。",
      "This version of Pellamy does not support the module file."}},
    {kErrorDivisionByZero, {"０除算が発生しました。", "A division by zero occurred."}},
    {kErrorRunStopped,
     {"スクリプトの実行が長すぎるため中止しました。", "The script ran too long and was stopped."}},
};
// The Japanese label doubles as the lookup key in LabelText. Using the same constants here keeps
// key and label equal when the wording changes.
const Text kLabels[] = {
    {kLabelEngineAllocation, "Allocating the module's memory failed."},
    {kLabelModuleLoad, "Loading the module failed."},
    {kLabelAnimationTimer, "Setting the animation timer failed."},
};
const Text kCaption = {kErrorCaption, "Error"};

// The reference points into constant tables and stays valid after the call; a code without a row
// gets the generic head.
const Text& MessageHead(uint32_t code) {
  for (const auto& h : kHeads) {
    if (h.code == code) return h.text;
  }
  return kGenericHead;
}

// Compares the bytes of the text, not the pointer. A label that is not in the table comes back
// unchanged, so an English message can still hold a label in another language.
std::string LabelText(const std::string& label, UiLanguage language) {
  for (const Text& t : kLabels) {
    if (label == t.japanese) return t.Of(language);
  }
  return label;
}

}  // namespace

std::string FormatErrorMessage(uint32_t code, const std::string& label) {
  return FormatErrorMessage(code, label, UiLanguage::Japanese);
}

std::string ErrorLineUtf8(uint32_t code, const std::string& label) {
  return ErrorLineUtf8(code, label, UiLanguage::Japanese);
}

std::string FormatErrorMessage(uint32_t code, const std::string& label, UiLanguage language) {
  // Each format has the label on a line of its own, in full-width brackets
  // in Japanese.
  std::string message = MessageHead(code).Of(language);
  // Labels arrive in their Japanese form, so only the other branch has to look them up.
  if (language == UiLanguage::Japanese) {
    message += "\n（";
    message += label;
    message += "）";
  } else {
    message += "\n(";
    message += LabelText(label, language);
    message += ")";
  }
  // The host formats into a fixed buffer, which cuts longer output (the cut
  // may split a double-byte character, as it would there).
  if (message.size() > kMessageBufferSize - 1) message.resize(kMessageBufferSize - 1);
  return message;
}

std::string ErrorLineUtf8(uint32_t code, const std::string& label, UiLanguage language) {
  std::string message = FormatErrorMessage(code, label, language);
  // Working byte by byte is sound here: the second byte of a cp932 character is never below 0x40,
  // so a line feed byte is always a real line break.
  for (char& c : message) {
    if (c == '\n') c = ' ';
  }
  // The prefix takes 11 characters and the terminator, as in "0x0000000A ", which fits.
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "0x%08X ", static_cast<unsigned>(code));
  // The conversion comes last, so the cut counts cp932 bytes and the UTF-8 line may be longer than
  // 1023 bytes.
  return prefix + Cp932ToUtf8(message);
}

const char* ErrorCaption(UiLanguage language) { return kCaption.Of(language); }

std::string ErrorPlaceLine(const SourceMap::Place& place, UiLanguage language) {
  if (place.Empty()) return {};
  // substr(1) drops the suffix's first character and throws on an empty string, so a place that is
  // not empty must give a suffix that is not empty.
  if (language == UiLanguage::English) return place.Suffix().substr(1);
  std::string line = "場所：";
  if (!place.file.empty()) {
    line += place.file + ":" + std::to_string(place.line) + ":" + std::to_string(place.column);
  }
  if (!place.procedure.empty()) {
    // The leading blank only separates the procedure from a file before it: "場所：a.txt:3:5 手続き P",
    // but "場所：手続き P" without a file.
    line += place.file.empty() ? "手続き " : " 手続き ";
    line += place.procedure;
  }
  return line;
}

std::string FailureDetailText(int detail, UiLanguage language) {
  static constexpr Text kDetails[] = {
      {"配列の外の要素を指定しました。", "An element outside its array was named."},
      {"手続きの呼び出しが深すぎます。", "Procedure calls were nested too deep."},
      {"式の入れ子が深すぎます。", "Expressions were nested too deep."},
  };
  // Details count from 1 and rows from 0: detail 2 reads row 1, the one on nested calls. The row
  // order must therefore follow the engine's numbers.
  if (detail < 1 || detail > static_cast<int>(std::size(kDetails))) return {};
  return kDetails[detail - 1].Of(language);
}

namespace {

// The letter is part of the key that FindVariable looks an array up by; kinds without a case of
// their own share 'i'.
char KindLetter(ValueKind kind) {
  switch (kind) {
    case ValueKind::UInt:
      return 'u';
    case ValueKind::String:
      return 's';
    case ValueKind::Real:
      return 'r';
    default:
      return 'i';
  }
}

}  // namespace

std::string FailureDetailText(const ScriptEngine::FailureSite& site, const SourceMap* map,
                              UiLanguage language) {
  std::string text = FailureDetailText(static_cast<int>(site.detail), language);
  const ScriptEngine::MissingElement& e = site.element;
  // Only a known element with at least one subscript has more to tell; otherwise the plain
  // sentence is the whole text.
  if (site.detail != ScriptEngine::FailureDetail::NoSuchElement || !e.known || e.count == 0)
    return text;
  const SourceMap::Variable* array =
      map != nullptr
          ? map->FindVariable(e.local ? SourceMap::Storage::Local : SourceMap::Storage::Module,
                              site.procedure, KindLetter(e.kind), static_cast<int32_t>(e.first))
          : nullptr;
  // The first subscript outside its extent (a module not built by plw
  // may give extents that say nothing).
  uint32_t outside = e.count;
  // outside == e.count means none found, which also ends the loop at the first hit. With
  // subscripts 1, 8 and extents 4, 3, the first passes (1 < 4) and the second stops it (8 >= 3),
  // so outside is 1.
  for (uint32_t i = 0; i < e.count && outside == e.count; ++i) {
    // Skipping an extent of 0 also keeps extents[outside] - 1 below from wrapping. The sign is
    // tested before the cast, which would turn a negative subscript into a large number.
    if (e.extents[i] > 0 && e.extents[i] <= INT32_MAX &&
        (e.subscripts[i] < 0 || static_cast<uint32_t>(e.subscripts[i]) >= e.extents[i]))
      outside = i;
  }
  if (outside == e.count && array == nullptr) return text;
  const bool japanese = language == UiLanguage::Japanese;
  text += " ";
  if (array != nullptr) {
    text += "'" + array->name + "[";
    for (uint32_t i = 0; i < e.count; ++i) {
      if (i > 0) text += ", ";
      text += std::to_string(e.subscripts[i]);
    }
    text += "]'";
    // Without a subscript to blame, the sentence ends after the array and its subscripts.
    if (outside == e.count) return text + (japanese ? "。" : ".");
    text += japanese ? "：" : ": ";
  }
  const std::string index = std::to_string(e.subscripts[outside]);
  const std::string last = std::to_string(e.extents[outside] - 1);
  // One subscript named with its array needs no value again.
  const bool valueShown = array != nullptr && e.count == 1;
  // With several subscripts the value is repeated to tell which one is meant: "'cells[1, 8]': the
  // index 8 is outside 0 to 2."
  if (japanese) {
    text += valueShown ? "添字が" : "添字 " + index + " が";
    text += " 0 から " + last + " の範囲の外です。";
  } else {
    text += array != nullptr ? "the index" : "The index";
    if (!valueShown) text += " " + index;
    text += " is outside 0 to " + last + ".";
  }
  return text;
}

SourceMap::Place FailurePlace(const ScriptEngine::FailureSite& site, const SourceMap& map) {
  // The element's offset is used only when known is set; the statement's offset goes along with
  // it.
  if (site.detail == ScriptEngine::FailureDetail::NoSuchElement && site.element.known)
    return map.LocateElement(site.procedure, site.element.offset, site.hasOffset, site.offset);
  return map.Locate(site.procedure, site.hasOffset, site.offset);
}

std::string ErrorBoxText(uint32_t code, const std::string& label, const std::string& detail,
                         const SourceMap::Place& place, UiLanguage language) {
  // The 1023-byte cut happens in this call, so the detail and place added afterwards are kept
  // whole and the result may be longer.
  std::string message = FormatErrorMessage(code, label, language);
  if (!detail.empty()) message += "\n" + detail;
  const std::string where = ErrorPlaceLine(place, language);
  if (!where.empty()) message += "\n" + where;
  return message;
}

}  // namespace pellamy
