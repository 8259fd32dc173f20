/*
 * Holds the host's texts in two languages and works out, from values of the environment, whether
 * the locale is Japanese and where the settings file lies. Both language tables come from one
 * macro that pastes the language tag into the names of the text constants, so they have the same
 * shape. The environment's values come in as parameters, and an empty one is treated like an unset
 * one.
 */
#include "app/host_texts.h"

#include <string_view>

#include "app/ui_texts.h"
#include "host/dialogs.h"

namespace pellamy {
namespace {

const char* Setting(const char* value) {
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

// The values fill UiTexts by position, so their order must follow the struct's fields. Two swapped
// entries would still compile, as they have the same type, and show the wrong label.
#define PELLAMY_TEXTS(L)                                                                         \
  UiTexts {                                                                                      \
    PELLAMY_##L##_MENU_CHANGE_MODULE, PELLAMY_##L##_MENU_RECENT_MODULES,                         \
        PELLAMY_##L##_MENU_SETTING, PELLAMY_##L##_MENU_ABOUT_MODULE, PELLAMY_##L##_MENU_ABOUT,   \
        PELLAMY_##L##_MENU_EXIT, PELLAMY_##L##_OK, PELLAMY_##L##_CANCEL,                         \
        PELLAMY_##L##_ABOUT_CAPTION, PELLAMY_##L##_INPUT_CAPTION, PELLAMY_##L##_SETTING_CAPTION, \
        PELLAMY_##L##_SETTING_POSITION, PELLAMY_##L##_SETTING_HORIZONTAL,                        \
        PELLAMY_##L##_SETTING_VERTICAL, PELLAMY_##L##_SETTING_PREVIEW,                           \
        PELLAMY_##L##_SETTING_START_WITH_DESKTOP, PELLAMY_##L##_SETTING_CANCEL,                  \
        PELLAMY_##L##_SETTING_SIZE,                                                              \
        {PELLAMY_##L##_SETTING_SIZE_AUTOMATIC, PELLAMY_##L##_SETTING_SIZE_1,                     \
         PELLAMY_##L##_SETTING_SIZE_2, PELLAMY_##L##_SETTING_SIZE_3},                            \
        PELLAMY_##L##_BUTTON_ABORT, PELLAMY_##L##_BUTTON_RETRY, PELLAMY_##L##_BUTTON_IGNORE,     \
        PELLAMY_##L##_BUTTON_YES, PELLAMY_##L##_BUTTON_NO, PELLAMY_##L##_BUTTON_TRY_AGAIN,       \
        PELLAMY_##L##_BUTTON_CONTINUE, PELLAMY_##L##_NO_TRAY                                     \
  }

// Only the Japanese Setting dialog has a Cancel of its own.
#define PELLAMY_EN_SETTING_CANCEL PELLAMY_EN_CANCEL

const UiTexts& EnglishTexts() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const UiTexts texts = PELLAMY_TEXTS(EN);
  return texts;
}

const UiTexts& JapaneseTexts() {
  static const UiTexts texts = PELLAMY_TEXTS(JA);
  return texts;
}

bool IsJapaneseLocale(const char* lcAll, const char* lcMessages, const char* lang) {
  const char* locale = Setting(lcAll);
  // The first variable that is set decides alone: LC_ALL=C with LANG=ja_JP.UTF-8 gives false.
  if (locale == nullptr) locale = Setting(lcMessages);
  if (locale == nullptr) locale = Setting(lang);
  if (locale == nullptr) return false;
  const std::string_view name(locale);
  // The size test stands before name[2] so that a bare "ja" is not read past its end. A longer
  // code with the same start, such as "jav", is refused.
  return name.substr(0, 2) == "ja" &&
         (name.size() == 2 || name[2] == '_' || name[2] == '.' || name[2] == '@');
}

const char* ButtonLabel(const UiTexts& texts, int32_t answer) {
  switch (answer) {
    case kIdOk:
      return texts.ok;
    case kIdCancel:
      return texts.cancel;
    case kIdAbort:
      return texts.buttonAbort;
    case kIdRetry:
      return texts.buttonRetry;
    case kIdIgnore:
      return texts.buttonIgnore;
    case kIdYes:
      return texts.buttonYes;
    case kIdNo:
      return texts.buttonNo;
    case kIdTryAgain:
      return texts.buttonTryAgain;
    case kIdContinue:
      return texts.buttonContinue;
    default:
      return nullptr;
  }
}

std::string DefaultSettingsFile(const char* xdgConfigHome, const char* home) {
  constexpr std::string_view kFile = "pellamy/pellamy.ini";
  // A relative path is passed over as if unset: "conf" with a home of /home/u gives
  // /home/u/.config/pellamy/pellamy.ini.
  if (const char* config = Setting(xdgConfigHome); config != nullptr && config[0] == '/') {
    return std::string(config) + "/" + std::string(kFile);
  }
  if (const char* h = Setting(home)) return std::string(h) + "/.config/" + std::string(kFile);
  return "pellamy.ini";
}

}  // namespace pellamy
