#pragma once
// What both hosts tell the user, once a run, when the settings file could
// not be written (a full disk, a read-only or missing folder): the file is
// left as it was, and the user should know where it could not be written.
#include <string>

#include "host/ui_language.h"

namespace pellamy {

// The notice's texts in the UI's language, UTF-8: the balloon's title and
// text (the settings file's path and what is lost) and the line for
// standard error.
struct UnsavedSettingsTexts {
  std::string title;
  std::string text;
  std::string line;
};
UnsavedSettingsTexts UnsavedSettingsTextsFor(const std::string& settingsPath, UiLanguage language);

// Which failed writes the user is told of, and only the first. The host's
// own part of the file counts: the recent list (the one locked edit of the
// file, reported with an empty key), the position correction and the Size. A module's
// own values that fail stay the module's business, as its natives answer.
class UnsavedSettingsNotice {
 public:
  // True for the first failed write of key that loses the host's settings.
  bool Due(const std::string& key);

 private:
  bool told_ = false;
};

}  // namespace pellamy
