#pragma once
#include <cstdint>
#include <string>

namespace pellamy {

// Labels the session reports failures with (cp932).
extern const char* const kLabelEngineAllocation;  // "モジュールの領域確保失敗。"
extern const char* const kLabelModuleLoad;        // "モジュールのロード失敗。"
extern const char* const kLabelAnimationTimer;  // "アニメーションタイマーの設定に失敗。"
extern const char* const kErrorCaption;         // "エラー"

// The message shown for an error code, with the label in place of %s, cut
// to the 1023 bytes that the host's message buffer holds (cp932).
std::string FormatErrorMessage(uint32_t code, const std::string& label);

// The same report as one UTF-8 line for standard error: the code as
// 0x%08X, a blank, then the message with its line break replaced by a
// space.
std::string ErrorLineUtf8(uint32_t code, const std::string& label);

}  // namespace pellamy
