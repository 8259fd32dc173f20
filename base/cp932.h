#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace pellamy {

// The first byte of a cp932 double-byte character. Its second byte may be
// any of 0x40..0xFC, 0x5C ('\\') and 0x7C ('|') among them, so texts are
// walked character by character wherever a byte value has a meaning.
inline bool IsCp932LeadByte(uint8_t b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
inline bool IsCp932LeadByte(char c) { return IsCp932LeadByte(static_cast<uint8_t>(c)); }

// The longest start of a cp932 text that fits maxBytes without splitting a
// double-byte character.
inline std::string CutCp932(const std::string& text, size_t maxBytes) {
  size_t keep = 0;
  for (size_t i = 0; i < text.size() && i < maxBytes;) {
    const size_t width = IsCp932LeadByte(text[i]) && i + 1 < text.size() ? 2 : 1;
    if (i + width > maxBytes) break;
    i += width;
    keep = i;
  }
  return text.substr(0, keep);
}

}  // namespace pellamy
