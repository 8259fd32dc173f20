/*
 * Converts UTF-8 to cp932 one character at a time where the strict conversion refuses the whole.
 * Both public functions step with CharLength and convert with OneChar, so the cutting function
 * measures the same widths that the lossy one writes.
 */
#include "host/linux/cp932_text.h"

#include <cstdint>

#include "host/text.h"

namespace pellamy {
namespace {

// The length of the UTF-8 character at i (1 for a byte that starts none).
size_t CharLength(const std::string& s, size_t i) {
  const auto b = static_cast<uint8_t>(s[i]);
  const size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  // A sequence that runs past the end counts as one byte, so the loops still advance.
  return i + n <= s.size() ? n : 1;
}

std::string OneChar(const std::string& utf8Char) {
  std::string out;
  if (Utf8ToCp932(utf8Char, out) && !out.empty()) return out;
  return "?";
}

}  // namespace

std::string Utf8ToCp932Lossy(const std::string& utf8) {
  std::string out;
  if (Utf8ToCp932(utf8, out)) return out;
  out.clear();
  for (size_t i = 0; i < utf8.size();) {
    const size_t n = CharLength(utf8, i);
    out += OneChar(utf8.substr(i, n));
    i += n;
  }
  return out;
}

std::string CutUtf8ToCp932Bytes(const std::string& utf8, size_t maxBytes) {
  size_t bytes = 0;
  size_t i = 0;
  while (i < utf8.size()) {
    const size_t n = CharLength(utf8, i);
    const size_t width = OneChar(utf8.substr(i, n)).size();
    // With a limit of 3 and two double-byte characters, the first brings the count to 2 and the
    // second would make 4, so one is kept.
    if (bytes + width > maxBytes) break;
    bytes += width;
    i += n;
  }
  return utf8.substr(0, i);
}

}  // namespace pellamy
