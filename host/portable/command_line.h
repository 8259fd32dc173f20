#pragma once
#include <string>
#include <vector>

namespace pellamy {

// Splits a command line into words by the rules programs of the Windows
// family read their own command lines with, so that a module's command
// line means the same on every build:
// - the first word, the program, ends at the first blank outside double
//   quotes; its quotes only group and are dropped, backslashes are plain;
// - in later words blanks (space, tab) outside quotes separate words, a
//   double quote opens or closes a quoted part, 2n backslashes before a
//   quote give n backslashes and the quote's meaning, 2n + 1 give n
//   backslashes and a literal quote, other backslashes are plain;
// - "" is an empty word.
// The text is UTF-8 (or any encoding whose multi-byte characters never hold
// a blank, quote or backslash byte).
std::vector<std::string> SplitCommandLine(const std::string& line);

// The text after the program's name (the first word, by the rule above)
// and the blanks that follow it, exactly as the line holds it: no quotes
// removed, nothing split. pellamy.exe reads its own command line with it.
std::string CommandLineArguments(const std::string& line);

}  // namespace pellamy
