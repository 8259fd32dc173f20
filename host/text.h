#pragma once
#include <string>
#include <vector>

namespace pellamy {

// Conversions between the core's cp932 texts and the outside world. The
// only place in the program that knows the code page's tables.

// Invalid or unmapped bytes become U+FFFD.
std::string Cp932ToUtf8(const std::string& text);

// False when the text is not UTF-8 or holds a character that cp932 lacks;
// out then holds the text converted up to that character.
bool Utf8ToCp932(const std::string& text, std::string& out);

#ifdef _WIN32
// UTF-16, as the platform's wide calls take texts: every text the core hands
// to the Windows API goes through here, so that it shows the same on a
// system of any language. Invalid bytes become the platform's default
// character.
std::wstring Cp932ToUtf16(const std::string& text);

// A text from the platform (a window's title, what the user typed) as the
// platform's narrow functions give it: a character that cp932 lacks becomes
// a look-alike where cp932 has one ("é" an "e"), otherwise '?', and the
// result is then false.
bool Utf16ToCp932(const std::wstring& text, std::string& out);

// The cp932 form of a path the platform gave as UTF-16, for a script, whose
// texts are cp932 (the core's own file names are UTF-8). A path with a
// character that cp932 lacks is taken in its short form when that one has
// none; false when neither can be written in cp932.
bool PathToCp932(const std::wstring& path, std::string& out);

// UTF-8 and UTF-16, for the paths of files: on Windows as elsewhere the core
// names files in UTF-8, which holds every name the file system can give.
// Invalid UTF-8 gives an empty text.
std::wstring Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::wstring& text);

// A program's arguments in UTF-8, from its UTF-16 command line: the C
// runtime's narrow ones are in the system's ANSI code page, which cannot
// name a Japanese folder on a Western system. Paths among them are then the
// core's file names as they are; texts for a script go through
// Utf8ToCp932.
std::vector<std::string> Utf8CommandLineArguments(int argc, char** argv);
#endif

}  // namespace pellamy
