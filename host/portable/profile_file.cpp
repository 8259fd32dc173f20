#include "host/portable/profile_file.h"
#include "base/cp932.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

namespace pellamy {
namespace {

// The platform parses an integer from the first 29 characters of its value
// (it reads the text into a 30-character buffer first).
constexpr size_t kIntegerTextSize = 30;
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kNewFileLineEnd = "\r\n";
// Larger files are taken as unreadable: reads give their defaults, writes fail.
constexpr size_t kMaxProfileFileSize = 16u << 20;
constexpr char kEndOfFileMark = 0x1A;  // old editors' end mark; counts as whitespace

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' ||
         c == kEndOfFileMark;
}

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Only ASCII letters fold; the bytes of a double-byte character must be equal.
bool NamesMatch(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (IsCp932LeadByte(a[i]) && i + 1 < a.size()) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      ++i;
    } else if (FoldAscii(a[i]) != FoldAscii(b[i])) {
      return false;
    }
  }
  return true;
}

// Texts handed to the platform functions end at their first NUL.
std::string_view UpToNul(std::string_view s) { return s.substr(0, s.find('\0')); }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view Unquote(std::string_view s) {
  if (s.size() > 1 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
    return s.substr(1, s.size() - 2);
  }
  return s;
}

enum class LineKind { Blank, Header, Entry };

// One line of the file. Offsets count from the start of the file; the line's
// text is [begin, contentEnd), its line break [contentEnd, end).
struct Line {
  size_t begin = 0;
  size_t contentEnd = 0;
  size_t end = 0;
  LineKind kind = LineKind::Blank;
  std::string_view name;   // section name of a header, key of an entry
  std::string_view value;  // entries with '=' only
  bool hasValue = false;
  size_t nameEnd = 0;     // just after the key
  size_t valueBegin = 0;  // first byte of the value, or contentEnd when it is empty
};

// Lines before the first header belong to an unnamed section that always
// exists and comes first, so it is the one that the name "" finds.
struct Section {
  std::string_view name;
  size_t firstLine = 0;  // the line after the header
  size_t endLine = 0;
};

class ProfileText {
 public:
  explicit ProfileText(std::string_view text) : text_(text) {
    size_t pos = 0;
    if (text_.substr(0, kUtf8Mark.size()) == kUtf8Mark) pos = kUtf8Mark.size();
    contentBegin_ = pos;
    while (pos < text_.size()) {
      Line line;
      line.begin = pos;
      while (pos < text_.size() && !IsLineBreak(text_[pos])) ++pos;
      line.contentEnd = pos;
      if (pos < text_.size()) {
        if (lineEnd_.empty()) {
          lineEnd_ = text_.substr(pos, text_.compare(pos, 2, "\r\n") == 0 ? 2 : 1);
        }
        pos += text_.compare(pos, 2, "\r\n") == 0 ? 2 : 1;
      }
      line.end = pos;
      Classify(line);
      lines_.push_back(line);
    }
    sections_.push_back({"", 0, 0});
    for (size_t i = 0; i < lines_.size(); ++i) {
      if (lines_[i].kind == LineKind::Header) {
        sections_.back().endLine = i;
        sections_.push_back({lines_[i].name, i + 1, 0});
      }
    }
    sections_.back().endLine = lines_.size();
  }

  const Section* FindSection(std::string_view name) const {
    for (const Section& s : sections_) {
      if (NamesMatch(s.name, name)) return &s;
    }
    return nullptr;
  }

  const Line* FindEntry(const Section& section, std::string_view key) const {
    for (size_t i = section.firstLine; i < section.endLine; ++i) {
      const Line& line = lines_[i];
      if (line.kind == LineKind::Entry && NamesMatch(line.name, key)) return &line;
    }
    return nullptr;
  }

  // Where a new key of the section goes: after its last non-blank line.
  size_t InsertionLine(const Section& section) const {
    size_t after = section.firstLine;  // the line after the header
    for (size_t i = section.firstLine; i < section.endLine; ++i) {
      if (lines_[i].kind != LineKind::Blank) after = i + 1;
    }
    return after;
  }

  const std::vector<Line>& lines() const { return lines_; }
  size_t contentBegin() const { return contentBegin_; }

  // New lines take the file's own line break (that of its first line).
  std::string_view lineEnd() const { return lineEnd_.empty() ? kNewFileLineEnd : lineEnd_; }

 private:
  void Classify(Line& line) {
    size_t b = line.begin;
    size_t e = line.contentEnd;
    while (b < e && IsBlank(text_[b])) ++b;
    while (e > b && IsBlank(text_[e - 1])) --e;
    if (b == e) {
      line.kind = LineKind::Blank;
      return;
    }
    if (text_[b] == '[') {
      // The name ends at the line's last ']' (a trail byte is no ']').
      size_t close = std::string_view::npos;
      for (size_t i = b + 1; i < e; ++i) {
        if (text_[i] == ']') close = i;
        if (IsCp932LeadByte(text_[i]) && i + 1 < e) ++i;
      }
      if (close != std::string_view::npos) {
        line.kind = LineKind::Header;
        line.name = Trim(text_.substr(b + 1, close - b - 1));
        return;
      }
      // Without a ']' the line is an ordinary key line.
    }
    line.kind = LineKind::Entry;
    // '=' is below the trail-byte range, so a plain search is safe.
    const size_t equals = text_.substr(b, e - b).find('=');
    const size_t nameStop = equals == std::string_view::npos ? e : b + equals;
    size_t nameEnd = nameStop;
    while (nameEnd > b && IsBlank(text_[nameEnd - 1])) --nameEnd;
    line.name = text_.substr(b, nameEnd - b);
    line.nameEnd = nameEnd;
    if (equals != std::string_view::npos) {
      size_t v = nameStop + 1;
      while (v < e && IsBlank(text_[v])) ++v;
      line.hasValue = true;
      line.valueBegin = v < e ? v : line.contentEnd;
      line.value = text_.substr(v, e - v);
    }
  }

  std::string_view text_;
  std::string_view lineEnd_;
  size_t contentBegin_ = 0;
  std::vector<Line> lines_;
  std::vector<Section> sections_;
};

// False when the file cannot be read; missing then tells whether it is
// simply absent.
bool ReadWholeFile(FileService& files, const std::string& path, std::string& out, bool& missing) {
  std::vector<uint8_t> bytes;
  const FileReadResult result = files.ReadFile(path, kMaxProfileFileSize, bytes);
  missing = result == FileReadResult::Missing;
  out.assign(bytes.begin(), bytes.end());
  return result == FileReadResult::Read;
}

bool HasLineBreak(std::string_view s) {
  return std::find_if(s.begin(), s.end(), IsLineBreak) != s.end();
}

// The value a read returns before it is cut to the caller's buffer: the key's
// value in text (null when the file could not be read), or else the default
// without its trailing spaces. Both lose one pair of enclosing quotes.
std::string LookUp(const std::string* text, const std::string& section, const std::string& key,
                   const std::string& defaultValue) {
  if (text != nullptr) {
    const ProfileText profile(*text);
    if (const Section* s = profile.FindSection(Trim(UpToNul(section)))) {
      const Line* line = profile.FindEntry(*s, Trim(UpToNul(key)));
      if (line != nullptr && line->hasValue) return std::string(Unquote(UpToNul(line->value)));
    }
  }
  std::string_view fallback = UpToNul(defaultValue);
  while (!fallback.empty() && fallback.back() == ' ') fallback.remove_suffix(1);
  return std::string(Unquote(fallback));
}

std::string LookUp(FileService& files, const std::string& path, const std::string& section,
                   const std::string& key, const std::string& defaultValue) {
  std::string text;
  bool missing = false;
  const bool read = ReadWholeFile(files, path, text, missing);
  return LookUp(read ? &text : nullptr, section, key, defaultValue);
}

// The platform's integer parse: optional blanks and one sign, then decimal
// digits, or hexadecimal, octal or binary after "0x", "0o" or "0b"; it stops
// at the first other character and wraps around 32 bits.
int32_t ParseProfileInteger(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
    negative = s[i] == '-';
    ++i;
  }
  uint32_t base = 10;
  if (i + 1 < s.size() && s[i] == '0') {
    const char marker = s[i + 1];
    if (marker == 'x') base = 16;
    if (marker == 'o') base = 8;
    if (marker == 'b') base = 2;
    if (base != 10) i += 2;
  }
  uint32_t result = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'z') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'Z') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      break;
    }
    if (digit >= base) break;
    result = result * base + digit;
  }
  if (negative) result = 0u - result;
  return static_cast<int32_t>(result);
}

std::string WithValue(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view value) {
  const ProfileText profile(text);
  const std::string_view lineEnd = profile.lineEnd();
  std::string out;
  const Section* s = profile.FindSection(section);
  if (s == nullptr) {
    out.assign(text);
    if (!out.empty() && !IsLineBreak(out.back())) out.append(lineEnd);
    out.append("[").append(section).append("]").append(lineEnd);
    out.append(key).append("=").append(value).append(lineEnd);
    return out;
  }
  if (const Line* line = profile.FindEntry(*s, key)) {
    const size_t keep = line->hasValue ? line->valueBegin : line->nameEnd;
    out.assign(text.substr(0, keep));
    if (!line->hasValue) out.append("=");
    out.append(value);
    out.append(text.substr(line->contentEnd));
    return out;
  }
  const size_t after = profile.InsertionLine(*s);
  size_t at = profile.contentBegin();
  bool needsBreak = false;
  if (after > 0) {
    const Line& previous = profile.lines()[after - 1];
    at = previous.end;
    needsBreak = previous.end == previous.contentEnd;
  }
  out.assign(text.substr(0, at));
  if (needsBreak) out.append(lineEnd);
  out.append(key).append("=").append(value).append(lineEnd);
  out.append(text.substr(at));
  return out;
}

int32_t IntOf(const std::string& text, int32_t defaultValue) {
  if (text.empty()) return defaultValue;
  return ParseProfileInteger(std::string_view(text).substr(0, kIntegerTextSize - 1));
}

size_t CopyOut(const std::string& text, char* buffer, size_t bufferSize) {
  const size_t count = std::min(text.size(), bufferSize - 1);
  text.copy(buffer, count);
  buffer[count] = '\0';
  return count;
}

// A line break would end the line early and start one of the caller's
// choosing: a section or key of someone else's. A key line that begins with
// '[' reads back as a section header when a ']' follows in it ("[Zed]=1").
bool Storable(const std::string& section, const std::string& key, const std::string& value) {
  const std::string_view keyName = Trim(UpToNul(key));
  return !HasLineBreak(UpToNul(section)) && !HasLineBreak(UpToNul(key)) &&
         !HasLineBreak(UpToNul(value)) && (keyName.empty() || keyName.front() != '[');
}

// The file an edit works on: its text as read, with the edit's writes.
class ProfileCopy final : public ProfileService {
 public:
  ProfileCopy(const std::string& path, std::string text) : path_(path), text_(std::move(text)) {}

  int32_t ReadInt(const std::string& path, const std::string& section, const std::string& key,
                  int32_t defaultValue) override {
    return IntOf(LookUp(Ours(path), section, key, ""), defaultValue);
  }
  size_t ReadString(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& defaultValue, char* buffer, size_t bufferSize) override {
    if (bufferSize == 0) return 0;
    return CopyOut(LookUp(Ours(path), section, key, defaultValue), buffer, bufferSize);
  }
  bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value) override {
    if (Ours(path) == nullptr || !Storable(section, key, value)) return false;
    text_ = WithValue(text_, Trim(UpToNul(section)), Trim(UpToNul(key)), UpToNul(value));
    return true;
  }
  // One file at a time: an edit inside an edit would wait for its own lock.
  bool EditFile(const std::string&, const std::function<bool(ProfileService&)>&) override {
    return false;
  }

  const std::string& text() const { return text_; }

 private:
  const std::string* Ours(const std::string& path) const {
    return path == path_ ? &text_ : nullptr;
  }

  const std::string& path_;
  std::string text_;
};

}  // namespace

bool SameProfileName(const std::string& a, const std::string& b) {
  return NamesMatch(Trim(UpToNul(a)), Trim(UpToNul(b)));
}

// Out of memory a read gives its default and a write fails, as for a file
// that cannot be read: the caller (a module being unloaded, say) goes on.
int32_t PortableProfileService::ReadInt(const std::string& path, const std::string& section,
                                        const std::string& key, int32_t defaultValue) try {
  return IntOf(LookUp(*files_, path, section, key, ""), defaultValue);
} catch (const std::bad_alloc&) {
  return defaultValue;
}

size_t PortableProfileService::ReadString(const std::string& path, const std::string& section,
                                          const std::string& key, const std::string& defaultValue,
                                          char* buffer, size_t bufferSize) try {
  if (bufferSize == 0) return 0;
  return CopyOut(LookUp(*files_, path, section, key, defaultValue), buffer, bufferSize);
} catch (const std::bad_alloc&) {
  buffer[0] = '\0';
  return 0;
}

bool PortableProfileService::WriteString(const std::string& path, const std::string& section,
                                         const std::string& key, const std::string& value) {
  // Refused before the file is locked or read.
  if (!Storable(section, key, value)) return false;
  return EditFile(
      path, [&](ProfileService& file) { return file.WriteString(path, section, key, value); });
}

bool PortableProfileService::EditFile(const std::string& path,
                                      const std::function<bool(ProfileService& file)>& edit) try {
  // A settings file kept elsewhere behind a link (a user's dotfiles) is
  // written where it lies; replacing the link would cut it off.
  const std::string target = files_->LinkTarget(path);
  // Another process may change the file between the read and the write.
  const std::unique_ptr<FileLock> lock = files_->Lock(target);
  if (lock == nullptr) return false;
  std::string text;
  bool missing = false;
  if (!ReadWholeFile(*files_, target, text, missing) && !missing) return false;
  // A read-only file stays as it is, although a rename could replace it.
  if (!missing && !files_->CanWrite(target)) return false;
  ProfileCopy copy(path, std::move(text));
  if (!edit(copy)) return false;
  // A file past the read limit would be unreadable for every later read and
  // write, of this module and of every other.
  if (copy.text().size() > kMaxProfileFileSize) return false;
  return files_->ReplaceFile(target, copy.text());
} catch (const std::bad_alloc&) {
  return false;
}

}  // namespace pellamy
