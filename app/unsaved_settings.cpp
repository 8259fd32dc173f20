/*
 * Words the notice about unsaved settings and lets it through once per UnsavedSettingsNotice.
 */
#include "app/unsaved_settings.h"

#include <cstdio>

#include "app/correction_setting.h"
#include "app/ui_texts.h"
#include "module/loaded_module.h"

namespace pellamy {

UnsavedSettingsTexts UnsavedSettingsTextsFor(const std::string& settingsPath, UiLanguage language) {
  const bool ja = language == UiLanguage::Japanese;
  const char* what = ja ? PELLAMY_JA_UNSAVED_SETTINGS_WHAT : PELLAMY_EN_UNSAVED_SETTINGS_WHAT;
  const char* format = ja ? PELLAMY_JA_UNSAVED_SETTINGS_LINE : PELLAMY_EN_UNSAVED_SETTINGS_LINE;
  // With no buffer, snprintf only returns the length needed, without the terminating null; a
  // negative result leaves line empty.
  const int n = std::snprintf(nullptr, 0, format, settingsPath.c_str(), what);
  std::string line(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // Without the + 1 the closing line break would be cut off.
  if (n > 0) std::snprintf(line.data(), line.size() + 1, format, settingsPath.c_str(), what);
  return {ja ? PELLAMY_JA_UNSAVED_SETTINGS_TITLE : PELLAMY_EN_UNSAVED_SETTINGS_TITLE,
          settingsPath + what, line};
}

bool UnsavedSettingsNotice::Due(const std::string& key) {
  if (told_) return false;
  // Leaves told_ unset, so a module's own failed write doesn't use up the notice.
  if (!key.empty() && key != kFieldRevisionXKey && key != kFieldRevisionYKey && key != kScaleKey)
    return false;
  told_ = true;
  return true;
}

}  // namespace pellamy
