#include "natives/module_path.h"

#include <array>
#include <cctype>
#include <string_view>

#include "base/cp932.h"

namespace pellamy {

namespace {

constexpr char kSeparator = '\\';
constexpr char kSlash = '/';
constexpr char kColon = ':';
constexpr std::string_view kParentStep = "..\\";
constexpr std::string_view kSameStep = ".\\";

// Names that the Windows file functions take as devices in every folder,
// with any extension.
constexpr std::array<std::string_view, 6> kDeviceNames = {"CON", "PRN",    "AUX",
                                                          "NUL", "CONIN$", "CONOUT$"};
constexpr std::array<std::string_view, 2> kNumberedDevices = {"COM", "LPT"};

// "X:" at the start of a path.
constexpr size_t kDriveLength = 2;
// The first character must be a single byte, so a cp932 lead byte followed by a colon is no drive.
// Any single-byte character passes, not just a letter.
bool HasDrive(const std::string& path, PathEncoding e) {
  return path.size() >= kDriveLength && NextPathChar(path, 0, e) == 1 && path[1] == kColon;
}

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

size_t FindChar(const std::string& s, char ch, PathEncoding e, size_t from = 0) {
  for (size_t i = from; i < s.size(); i = NextPathChar(s, i, e)) {
    if (s[i] == ch) return i;
  }
  return std::string::npos;
}

// Scans forward and keeps the latest hit, because in cp932 a byte seen from the end cannot be told
// apart as a second byte or a character of its own.
size_t FindLastChar(const std::string& s, char ch, PathEncoding e) {
  size_t found = std::string::npos;
  for (size_t i = 0; i < s.size(); i = NextPathChar(s, i, e)) {
    if (s[i] == ch) found = i;
  }
  return found;
}

bool SameFolder(const std::string& a, const std::string& b, const PathRules& rules) {
  if (a.size() != b.size()) return false;
  if (!rules.ignoreCase) return a == b;
  for (size_t i = 0; i < a.size();) {
    const size_t next = NextPathChar(a, i, rules.encoding);
    // Only single-byte characters are case-folded. A double-byte character is compared byte for
    // byte, since its second byte can have the value of an ASCII letter and folding would make
    // different characters equal.
    if (next - i == 1) {
      if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    } else if (a.compare(i, next - i, b, i, next - i) != 0) {
      return false;
    }
    i = next;
  }
  return true;
}

bool IsDeviceName(std::string_view fileName) {
  // The stem ends at the first dot and loses its trailing spaces, so "nul .tar.gz" is tested as
  // "NUL".
  std::string stem(fileName.substr(0, fileName.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = FoldAscii(c);
  for (std::string_view device : kDeviceNames) {
    if (stem == device) return true;
  }
  for (std::string_view device : kNumberedDevices) {
    // Exactly one digit may follow: "com1.log" matches as COM1, while COM10 does not.
    if (stem.size() == device.size() + 1 && stem.compare(0, device.size(), device) == 0 &&
        stem.back() >= '0' && stem.back() <= '9') {
      return true;
    }
  }
  return false;
}

bool IsPlainFileName(const std::string& name, PathEncoding e) {
  if (name.empty()) return false;
  if (FindChar(name, kColon, e) != std::string::npos) return false;
  // Also catches a bare "..", which Resolve leaves in the file name because it has no backslash
  // after it.
  if (name.find_first_not_of(". ") == std::string::npos) return false;
  return !IsDeviceName(name);
}

// Types that a shell, the desktop or Windows runs, loads or opens as a
// program when the file is opened or found (a login shell's profile, an
// autostart entry, a script, a shortcut, a module). A settings file of one
// of them would let a module plant code for the user to run later.
constexpr std::string_view kRunnableTypes[] = {
    "appimage", "bat",     "cmd", "com",  "command", "cpl", "csh", "desktop", "dll", "exe", "fish",
    "hta",      "inf",     "jar", "js",   "jse",     "ksh", "lnk", "msi",     "pel", "pif", "pl",
    "plw",      "profile", "ps1", "psm1", "py",      "pyw", "rb",  "reg",     "run", "scf", "scr",
    "service",  "sh",      "so",  "url",  "vbe",     "vbs", "wsf", "wsh",     "zsh"};

bool SameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// A name the platform and the desktop take for data: not hidden (a leading
// dot is how the user's shell and desktop configuration are named) and not
// of a runnable type. Windows drops trailing dots and spaces from a name, so
// the type is read without them.
bool IsInertFileName(const std::string& name) {
  if (name.empty() || name[0] == '.') return false;
  const std::string_view trimmed =
      std::string_view(name).substr(0, name.find_last_not_of(". ") + 1);
  const size_t dot = trimmed.rfind('.');
  if (dot == std::string_view::npos) return true;
  const std::string_view type = trimmed.substr(dot + 1);
  if (type.size() >= 4 && SameAscii(type.substr(0, 4), "bash")) return false;
  for (std::string_view runnable : kRunnableTypes) {
    if (SameAscii(type, runnable)) return false;
  }
  return true;
}

// Slashes become backslashes, character by character; the text ends at its
// first NUL, where the platform's functions would end it.
std::string ToRuleForm(const std::string& text, PathEncoding e) {
  std::string s = text.substr(0, text.find('\0'));
  for (size_t i = 0; i < s.size(); i = NextPathChar(s, i, e)) {
    if (s[i] == kSlash) s[i] = kSeparator;
  }
  return s;
}

// A script's name in the rule form of this platform.
std::string NameToRuleForm(const std::string& name) {
  return ToRuleForm(ScriptNameToPlatform(name), PlatformPathRules().encoding);
}

std::string ModulePathToRuleForm(const std::string& modulePath) {
  return ModulePathToPlatformRuleForm(modulePath.substr(0, modulePath.find('\0')));
}

bool PlatformHasDrives() { return PlatformPathRules().drives; }

}  // namespace

size_t NextPathChar(const std::string& text, size_t i, PathEncoding encoding) {
  // The second byte may equal a backslash (0x5C), so the pair is skipped as one. A lead byte that
  // ends the text counts as a single character, which keeps the result from passing the size.
  if (encoding == PathEncoding::Cp932 && IsCp932LeadByte(text[i]) && i + 1 < text.size()) {
    return i + 2;
  }
  return i + 1;
}

size_t FolderPrefixLength(const std::string& path, PathEncoding encoding) {
  const size_t drive = HasDrive(path, encoding) ? kDriveLength : 0;
  size_t last = std::string::npos;
  // "C:\m\a.dll" gives 5, "C:a.dll" gives 2 and "a.dll" gives 0.
  for (size_t i = drive; i < path.size(); i = NextPathChar(path, i, encoding)) {
    if (path[i] == kSeparator) last = i;
  }
  return last == std::string::npos ? drive : last + 1;
}

namespace {

// The resolution; `lost` is set when a "..\" had no folder of the text to
// leave (a module path without a full directory): where it leads is unknown.
std::string Resolve(const std::string& modulePath, const std::string& name, PathEncoding e,
                    bool& lost) {
  lost = false;
  const std::string folder = modulePath.substr(0, FolderPrefixLength(modulePath, e));
  const std::string directory = folder.substr(HasDrive(folder, e) ? kDriveLength : 0);
  const size_t colon = FindChar(name, kColon, e);
  const bool hasSeparator = FindChar(name, kSeparator, e) != std::string::npos;
  // With neither colon nor backslash there is no step to take, so the name is simply appended,
  // even when it is "..".
  if (colon == std::string::npos && !hasSeparator) return folder + name;

  std::string base;
  std::string rest;
  if (colon != std::string::npos) {
    // The name's drive with the module's directory.
    base = name.substr(0, colon + 1) + directory;
    rest = name.substr(colon + 1);
  } else {
    base = folder;
    rest = name;
  }

  const size_t baseColon = FindChar(base, kColon, e);
  // A leading backslash drops the directory and keeps the drive: for the module "C:\m\a.dll", the
  // name "D:\x.txt" first gives the base "D:\m\", which is cut to "D:\". A base without a colon
  // skips this.
  if (!rest.empty() && rest[0] == kSeparator && baseColon != std::string::npos) {
    base.resize(baseColon + 1);
    base += kSeparator;
    rest.erase(0, 1);
  }

  size_t start = 0;
  for (size_t end = FindChar(rest, kSeparator, e); end != std::string::npos;
       end = FindChar(rest, kSeparator, e, start)) {
    // The step includes its backslash, so it can be compared with the two constants, and appending
    // it leaves base ending in a separator.
    const std::string_view step(rest.data() + start, end + 1 - start);
    if (step == kParentStep) {
      if (base.empty()) {
        lost = true;
      } else {
        // Dropping the final backslash first makes the search find the one before it: "C:\m\"
        // becomes "C:\m", then "C:\".
        base.pop_back();
        const size_t last = FindLastChar(base, kSeparator, e);
        if (last != std::string::npos) {
          base.resize(last + 1);
        } else {
          // The root stays the root; any other base has run out of folders.
          if (!base.empty() && !(HasDrive(base, e) && base.size() == kDriveLength)) lost = true;
          base += kSeparator;
        }
      }
    } else if (step != kSameStep) {
      base.append(step);
    }
    start = end + 1;
  }
  // What follows the last backslash is the file name and is added unexamined.
  return base + rest.substr(start);
}

}  // namespace

std::string ResolveModulePath(const std::string& modulePath, const std::string& name,
                              PathEncoding e) {
  bool lost = false;
  return Resolve(modulePath, name, e, lost);
}

bool IsInModuleFolder(const std::string& modulePath, const std::string& name, std::string& resolved,
                      const PathRules& rules) {
  bool lost = false;
  resolved = Resolve(modulePath, name, rules.encoding, lost);
  if (lost || modulePath.empty() || NativePathLength(resolved) > kMaxPath) return false;
  const size_t moduleFolder = FolderPrefixLength(modulePath, rules.encoding);
  const size_t folder = FolderPrefixLength(resolved, rules.encoding);
  if (!SameFolder(modulePath.substr(0, moduleFolder), resolved.substr(0, folder), rules))
    return false;
  const std::string file = resolved.substr(folder);
  return IsPlainFileName(file, rules.encoding) && IsInertFileName(file);
}

bool ModuleFolderFile(const std::string& modulePath, const std::string& name, std::string& file) {
  std::string resolved;
  // Both arguments must be in rule form before this call, and file stays untouched on refusal.
  if (!IsInModuleFolder(ModulePathToRuleForm(modulePath), NameToRuleForm(name), resolved,
                        PlatformPathRules())) {
    return false;
  }
  file = RuleFormToNative(resolved);
  return true;
}

bool ModuleRelativeFile(const std::string& modulePath, const std::string& name, std::string& file) {
  const PathEncoding e = PlatformPathRules().encoding;
  const std::string n = NameToRuleForm(name);
  std::string path;
  if (FindChar(n, kColon, e) != std::string::npos) {
    if (!PlatformHasDrives()) return false;
    path = n;
  } else if (!n.empty() && n[0] == kSeparator) {
    // Slashes are already backslashes here, so this test covers a leading slash too.
    path = n;
  } else {
    const std::string module = ModulePathToRuleForm(modulePath);
    // The name is joined, not resolved: "..\" steps stay in the path for the platform to
    // interpret, and no folder comparison follows.
    path = module.substr(0, FolderPrefixLength(module, e)) + n;
  }
  if (NativePathLength(path) > kMaxPath) return false;
  file = RuleFormToNative(path);
  return true;
}

bool PlatformFileName(const std::string& name, std::string& file) {
  const std::string n = NameToRuleForm(name);
  // Without drives, a colon anywhere in the name refuses it, not just one in second place.
  if (!PlatformHasDrives() &&
      FindChar(n, kColon, PlatformPathRules().encoding) != std::string::npos) {
    return false;
  }
  if (NativePathLength(n) > kMaxPath) return false;
  file = RuleFormToNative(n);
  return true;
}

}  // namespace pellamy
