#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace pellamy {

// The operating system's profile-file (INI) service. Section and key names
// match without regard to ASCII case and to blanks around them; the first
// matching section and, in it, the first matching key count. Values lose the
// blanks around them and one pair of enclosing quotes (" or '). A write
// creates the file, the section and the key as needed and keeps every other
// line of the file as it was; reads give the default for anything missing or
// unreadable. All texts are cp932 bytes and end at their first NUL.
class ProfileService {
 public:
  virtual ~ProfileService() = default;

  // The integer value of the key, or defaultValue when the key is missing or
  // its value empty. The value parses as far as it is a number: an optional
  // sign, then decimal digits, or hexadecimal, octal or binary digits after
  // "0x", "0o" or "0b"; anything else gives 0, and the number wraps around
  // 32 bits.
  virtual int32_t ReadInt(const std::string& path, const std::string& section,
                          const std::string& key, int32_t defaultValue) = 0;

  // Copies the value (or defaultValue) into buffer of bufferSize bytes,
  // cutting it to bufferSize - 1 bytes and always ending it with NUL when
  // bufferSize > 0. Returns the number of bytes copied, NUL not counted.
  virtual size_t ReadString(const std::string& path, const std::string& section,
                            const std::string& key, const std::string& defaultValue, char* buffer,
                            size_t bufferSize) = 0;

  // True when the value was stored. A section, key or value with a line
  // break (CR or LF) is refused, and so is a key that begins with '['.
  virtual bool WriteString(const std::string& path, const std::string& section,
                           const std::string& key, const std::string& value) = 0;

  // Reads and changes one file in one step, as a single write does: the
  // file is locked against every other writer, edit reads and writes it
  // through the service it is given (calls on path see a copy of the file
  // with edit's own writes; other paths are refused), and the copy replaces
  // the file when edit returns true. False, with the file unchanged, when it
  // cannot be read or written, or edit returned false. A service with no
  // such step of its own (the platform's functions) makes edit's calls on
  // the file one by one.
  virtual bool EditFile(const std::string& path,
                        const std::function<bool(ProfileService& file)>& edit) {
    static_cast<void>(path);
    return edit(*this);
  }
};

// The host's own sections of its settings file, which no module may use:
// the recent modules, and the user's answers on what modules may do.
inline constexpr char kRecentModuleSection[] = "RecentModule";
inline constexpr char kModuleTrustSection[] = "ModuleTrust";

// Whether two section or key names find the same entries of a file, by the
// rule above.
bool SameProfileName(const std::string& a, const std::string& b);

}  // namespace pellamy
