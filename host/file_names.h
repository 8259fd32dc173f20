#pragma once
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>

namespace pellamy {

// How the platform this program was built for names files, for the rules
// that turn a script's file names into paths (natives/module_path.h). Those
// rules work on texts in the Windows form, with backslashes. One definition
// per platform: host/win32/file_names_win32.cpp, host/posix/file_names_posix.cpp.
enum class PathEncoding { Cp932, Utf8 };

struct PathRules {
  PathEncoding encoding = PathEncoding::Cp932;
  // Folder names match without regard to ASCII case (Windows file systems);
  // elsewhere they must match exactly, or "..\CAT\x.ini" would reach a
  // sibling folder of another case.
  bool ignoreCase = true;
  // Paths may start with a drive such as "C:".
  bool drives = true;
};

// The rules of this platform.
PathRules PlatformPathRules();

// A script's file name (cp932, ending at its first NUL) in the encoding of
// this platform's file names.
std::string ScriptNameToPlatform(const std::string& name);

// The module's own path (a native path) in the rule form. Only a script's
// names split at backslashes: where the platform's separator is the slash,
// a backslash of the module's own folder names stays a plain character of
// them (the rule form holds it as a byte that UTF-8 never has).
std::string ModulePathToPlatformRuleForm(const std::string& modulePath);

// A path in the rule form (backslashes) as this platform's file functions
// take it.
std::string RuleFormToNative(std::string path);

// A native path (UTF-8 on every platform) as the standard library's file
// functions take it: on Windows by its UTF-16 name, so that it opens on a
// system of any language.
std::filesystem::path NativeFilePath(const std::string& path);
// A path of the standard library's as a native path: the inverse of
// NativeFilePath.
std::string NativePathText(const std::filesystem::path& path);
// std::fopen of a native path, reading or writing bytes.
std::FILE* OpenNativeFile(const std::string& path, bool write);

// The length of a native path as the platform's path limit (kMaxPath)
// counts it: UTF-16 units on Windows, bytes elsewhere.
size_t NativePathLength(const std::string& path);

// A native path as the settings file keeps it (the recent-module list), and
// back again. The file's texts are the platform's: cp932 on Windows, where a
// path with a character that cp932 lacks is kept in UTF-8 behind
// kUtf8PathMark, which no Windows path begins with ('<' is no file-name
// character there). Elsewhere both are the path itself.
inline constexpr char kUtf8PathMark[] = "<utf-8>";
std::string PathToSettingsText(const std::string& path);
std::string SettingsTextToPath(const std::string& text);

}  // namespace pellamy
