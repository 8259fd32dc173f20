#pragma once
#include <cstdint>
#include <string>

#include "engine/script_engine.h"
#include "host/ui_language.h"
#include "module/source_map.h"

namespace pellamy {

// Labels the session reports failures with (cp932, the Japanese forms;
// FormatErrorMessage gives a known label in the message's language).
extern const char* const kLabelEngineAllocation;  // "モジュールの領域確保失敗。"
extern const char* const kLabelModuleLoad;        // "モジュールのロード失敗。"
extern const char* const kLabelAnimationTimer;  // "アニメーションタイマーの設定に失敗。"
extern const char* const kErrorCaption;         // "エラー"

// The message shown for an error code, with the label in place of %s, cut
// to the 1023 bytes that the host's message buffer holds (cp932).
std::string FormatErrorMessage(uint32_t code, const std::string& label);
std::string FormatErrorMessage(uint32_t code, const std::string& label, UiLanguage language);
const char* ErrorCaption(UiLanguage language);
// The line the error box adds for where a run failed (empty for an empty
// place).
std::string ErrorPlaceLine(const SourceMap::Place& place, UiLanguage language);
// What made a run fail, for the generic code (the engine's FailureDetail,
// by number; 0 and unknown numbers give an empty text).
std::string FailureDetailText(int detail, UiLanguage language);
// The same for a failed run; for an element outside its array it goes on
// with the subscripts and the range of the one outside, and names the
// array when map (null for none) has its name:
// "... 'cells[8]': the index is outside 0 to 2."
std::string FailureDetailText(const ScriptEngine::FailureSite& site, const SourceMap* map,
                              UiLanguage language);
// Where a failed run is reported: the subscripted variable's place for an
// element outside its array when the map has it, else the statement's.
SourceMap::Place FailurePlace(const ScriptEngine::FailureSite& site, const SourceMap& map);
// The error box's text: the message, then the detail and the place's line
// when known.
std::string ErrorBoxText(uint32_t code, const std::string& label, const std::string& detail,
                         const SourceMap::Place& place, UiLanguage language);

// The same report as one UTF-8 line for standard error: the code as
// 0x%08X, a blank, then the message with its line break replaced by a
// space.
std::string ErrorLineUtf8(uint32_t code, const std::string& label);
std::string ErrorLineUtf8(uint32_t code, const std::string& label, UiLanguage language);

}  // namespace pellamy
