#pragma once
#include <cstdint>

namespace pellamy {

// The language of the host's own messages: Japanese on a Japanese user
// interface, English otherwise.
enum class UiLanguage : uint8_t { Japanese, English };

// The user's language as this platform tells it: the user's UI language on
// Windows, the locale's message language elsewhere (LC_ALL, LC_MESSAGES,
// LANG, the first one set). One definition per platform.
UiLanguage SystemUiLanguage();

// The language a locale name gives ("ja", "ja_JP.UTF-8": Japanese).
UiLanguage LanguageOfLocaleName(const char* name);

}  // namespace pellamy
