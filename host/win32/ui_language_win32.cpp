/*
 * Chooses Japanese when the user's Windows display language is Japanese, whatever its region, and
 * English for every other language.
 */
#include <windows.h>

#include "host/ui_language.h"

namespace pellamy {

UiLanguage SystemUiLanguage() {
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE ? UiLanguage::Japanese
                                                                    : UiLanguage::English;
}

}  // namespace pellamy
