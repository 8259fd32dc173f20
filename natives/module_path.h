#pragma once
#include <cstddef>
#include <string>

#include "base/path_limit.h"
#include "host/file_names.h"

namespace pellamy {

// File names that scripts give. Modules are written for Windows: their names
// use backslashes (slashes count as well, as they do for the platform's file
// functions) and may start with a drive such as "C:". The rules below work on
// texts in that form, character by character. On Windows a text is cp932, so
// the second byte of a double-byte character is never a separator; on other
// platforms names are first converted to UTF-8, whose multi-byte characters
// hold no ASCII byte, and the module's POSIX path has its slashes read as
// backslashes. The platform's side of it is host/file_names.h.

// Offset of the character after the one that starts at i.
size_t NextPathChar(const std::string& text, size_t i, PathEncoding encoding);

// Length of the drive and directory that begin path: the drive ("X:") when
// the second character is a colon, then everything up to and including the
// last backslash.
size_t FolderPrefixLength(const std::string& path, PathEncoding encoding);

// Both texts in the rule form (backslashes). Turns a script's file name into
// a full path relative to the folder of the module file: "..\" steps up,
// ".\" stays, a leading backslash means the root of the drive, and a drive
// of the name's own replaces the module's.
std::string ResolveModulePath(const std::string& modulePath, const std::string& name,
                              PathEncoding encoding);

// Resolves name into resolved and tells whether it is a plain file of the
// module's own folder: the same drive and directory, a resolved path of at
// most kMaxPath (as NativePathLength counts), and a file name that the platform cannot read as
// anything else (not empty, not "." or "..", no colon, not only dots and
// spaces, not a device name such as NUL or COM1), and one that the desktop
// takes for data: not hidden (a leading dot) and not of a type that a shell,
// the desktop or Windows runs or loads (.sh, .bash*, .profile, .desktop,
// .py, .exe, .bat, .cmd, .lnk, .plw, .pel and their kin, in any case). A
// name without a type is data. A "..\" that would leave
// a module path given without its full directory (a relative one) refuses
// the name: the text does not tell where it leads.
bool IsInModuleFolder(const std::string& modulePath, const std::string& name, std::string& resolved,
                      const PathRules& rules);

// ---- The platform's side: native texts in, native paths out ------------

// The settings file a script names, in the module's folder; false when the
// name is refused.
bool ModuleFolderFile(const std::string& modulePath, const std::string& name, std::string& file);

// A file that a script opens for reading: a name without a drive that does
// not start with a separator is taken in the module's folder, any other name
// as it stands. False when the name cannot name a file here (a drive on a
// platform without drives, or a path past kMaxPath).
bool ModuleRelativeFile(const std::string& modulePath, const std::string& name, std::string& file);

// A script's file name as the platform's file functions take it, relative to
// the working directory when it is relative; false as above.
bool PlatformFileName(const std::string& name, std::string& file);

}  // namespace pellamy
