#pragma once
#include <cstdint>
#include <string>

namespace pellamy {

// The host's texts in the user's language (UTF-8), from the one table in
// app/ui_texts.h.
struct UiTexts {
  const char* menuChangeModule;
  const char* menuRecentModules;
  const char* menuSetting;
  const char* menuAboutModule;
  const char* menuAbout;
  const char* menuExit;
  const char* ok;
  const char* cancel;
  const char* aboutCaption;
  const char* inputCaption;
  const char* settingCaption;
  const char* settingPosition;
  const char* settingHorizontal;
  const char* settingVertical;
  const char* settingPreview;
  const char* settingStartWithDesktop;
  const char* settingCancel;
  const char* settingSize;
  // The Size's choices, automatic first, then 1x to 3x.
  const char* settingSizeChoices[4];
  const char* buttonAbort;
  const char* buttonRetry;
  const char* buttonIgnore;
  const char* buttonYes;
  const char* buttonNo;
  const char* buttonTryAgain;
  const char* buttonContinue;
  // Printed at start when the desktop has no notification area.
  const char* noTray;
};

const UiTexts& EnglishTexts();
const UiTexts& JapaneseTexts();

// Whether the user's locale is Japanese: the first of LC_ALL, LC_MESSAGES
// and LANG that is set and not empty (null: unset) names a Japanese locale
// ("ja", "ja_JP.UTF-8", "ja_JP@...").
bool IsJapaneseLocale(const char* lcAll, const char* lcMessages, const char* lang);

// The label of the button with an answer id (kIdOk, ...); null for none.
const char* ButtonLabel(const UiTexts& texts, int32_t answer);

// The host's settings file: $XDG_CONFIG_HOME/pellamy/pellamy.ini when that
// variable holds an absolute path, else $HOME/.config/pellamy/pellamy.ini;
// without a home, pellamy.ini in the working folder.
std::string DefaultSettingsFile(const char* xdgConfigHome, const char* home);

}  // namespace pellamy
