#include "character/error_messages.h"

#include "base/error_codes.h"

#include <cstdio>

#include "host/text.h"

namespace pellamy {

const char* const kLabelEngineAllocation = "モジュールの領域確保失敗。";
const char* const kLabelModuleLoad = "モジュールのロード失敗。";
const char* const kLabelAnimationTimer = "アニメーションタイマーの設定に失敗。";
const char* const kErrorCaption = "エラー";

namespace {
constexpr size_t kMessageBufferSize = 1024;

// Each format has the label between a line break and full-width brackets.
const char* MessageHead(uint32_t code) {
  switch (code) {
    case kErrorFileNotFound:
      return "ファイルが見つかりません。";
    case kErrorFileUnreadable:
      return "ファイルが読み込めません。";
    case kErrorNoMemoryForFile:
    case kErrorNoMemoryForModule:
      return "メモリが足りません。";
    case kErrorNotModuleFile:
      return "Ｐｅｌｌａｍｙモジュールファイルではありません。";
    case kErrorVersionNotSupported:
      return "指定されたモジュールファイルは、このＰｅｌｌａｍｙではサポートされていません。";
    case kErrorDivisionByZero:
      return "０除算が発生しました。";
    case kErrorRunStopped:
      return "スクリプトの実行が長すぎるため中止しました。";
    default:
      return "エラーが発生しました。";
  }
}
}  // namespace

std::string FormatErrorMessage(uint32_t code, const std::string& label) {
  std::string message = MessageHead(code);
  message += "\n（";
  message += label;
  message += "）";
  // The host formats into a fixed buffer, which cuts longer output (the cut
  // may split a double-byte character, as it would there).
  if (message.size() > kMessageBufferSize - 1) message.resize(kMessageBufferSize - 1);
  return message;
}

std::string ErrorLineUtf8(uint32_t code, const std::string& label) {
  std::string message = FormatErrorMessage(code, label);
  for (char& c : message) {
    if (c == '\n') c = ' ';
  }
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "0x%08X ", static_cast<unsigned>(code));
  return prefix + Cp932ToUtf8(message);
}

}  // namespace pellamy
