/*
 * Takes the first non-empty variable: an empty LC_ALL with LANG=ja_JP.UTF-8 gives Japanese, and
 * none at all gives English.
 */
#include <cstdlib>
#include <initializer_list>

#include "host/ui_language.h"

namespace pellamy {

UiLanguage SystemUiLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return LanguageOfLocaleName(value);
  }
  return UiLanguage::English;
}

}  // namespace pellamy
