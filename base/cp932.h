#pragma once
#include <cstdint>

namespace pellamy {

// The first byte of a cp932 double-byte character. Its second byte may be
// any of 0x40..0xFC, 0x5C ('\\') and 0x7C ('|') among them, so texts are
// walked character by character wherever a byte value has a meaning.
inline bool IsCp932LeadByte(uint8_t b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
inline bool IsCp932LeadByte(char c) { return IsCp932LeadByte(static_cast<uint8_t>(c)); }

}  // namespace pellamy
