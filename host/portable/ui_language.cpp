/*
 * Picks Japanese for "ja" alone or with a suffix, as in "ja_JP.UTF-8"; "jam" or null gives
 * English.
 */
#include "host/ui_language.h"

namespace pellamy {

UiLanguage LanguageOfLocaleName(const char* name) {
  if (name != nullptr && name[0] == 'j' && name[1] == 'a' &&
      (name[2] == '\0' || name[2] == '_' || name[2] == '.' || name[2] == '@' || name[2] == '-')) {
    return UiLanguage::Japanese;
  }
  return UiLanguage::English;
}

}  // namespace pellamy
