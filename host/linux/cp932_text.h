#pragma once
#include <cstddef>
#include <string>

namespace pellamy {

// A UTF-8 text from the desktop (a window title, a class name) in the
// core's cp932, each character that cp932 lacks (and each invalid byte)
// replaced by '?'.
std::string Utf8ToCp932Lossy(const std::string& utf8);

// The longest start of a UTF-8 text, whole characters only, whose cp932
// form (as Utf8ToCp932Lossy makes it) takes at most maxBytes bytes.
std::string CutUtf8ToCp932Bytes(const std::string& utf8, size_t maxBytes);

}  // namespace pellamy
