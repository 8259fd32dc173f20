#pragma once
#include <string>

namespace pellamy {

// Conversions between the core's cp932 texts and the outside world. The
// only place in the program that knows the code page's tables.

// Invalid or unmapped bytes become U+FFFD.
std::string Cp932ToUtf8(const std::string& text);

// False when the text is not UTF-8 or holds a character that cp932 lacks;
// out then holds the text converted up to that character.
bool Utf8ToCp932(const std::string& text, std::string& out);

}  // namespace pellamy
