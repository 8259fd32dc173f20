#pragma once
// A settings file's text as the profile services must agree on it.
#include <algorithm>
#include <string>
#include <string_view>

namespace pellamy::test {

// The blanks of the profile services: a line of them is a blank line, and
// they go from around names and values.
inline bool IsProfileBlank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1a';
}

inline std::string_view TrimProfileBlanks(std::string_view s) {
  while (!s.empty() && IsProfileBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsProfileBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The file's sections, entries, comments and odd lines, in order, one per
// line ending in LF: blank lines, line breaks and blanks around names and
// values left out. How the bytes of a line are laid out is the profile
// service's concern (Wine writes the whole file anew and keeps or drops such
// blanks); a test that holds the portable service to exact bytes compares
// the file itself.
inline std::string ProfileEntries(std::string_view text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t stop = std::min(text.find_first_of("\r\n", pos), text.size());
    const std::string_view line = TrimProfileBlanks(text.substr(pos, stop - pos));
    pos = stop + 1;
    if (line.empty()) continue;
    const size_t equals = line.find('=');
    const size_t close = line.rfind(']');
    if (line.front() == '[' && close != std::string_view::npos) {
      out.append("[").append(TrimProfileBlanks(line.substr(1, close - 1))).append("]");
    } else if (equals != std::string_view::npos) {
      out.append(TrimProfileBlanks(line.substr(0, equals)))
          .append("=")
          .append(TrimProfileBlanks(line.substr(equals + 1)));
    } else {
      out.append(line);
    }
    out.append("\n");
  }
  return out;
}

}  // namespace pellamy::test
