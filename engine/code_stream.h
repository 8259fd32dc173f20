#pragma once
// The token stream as the interpreter and its decoders read it: words and
// double words at a cursor in the module image, never past its end.
#include <cstdint>
#include <cstring>

#include "engine/native_table.h"

namespace pellamy {

// A word can be read at c when c < limit2, a double word when c < limit4,
// three words when c < limit6. A halted run sets the limits to 0, so every
// further read fails (and the engine's reads give 0).
struct CodeStream {
  // Reads without moving; false where the value would run past the image.
  bool ReadWord(Cursor at, uint16_t& w) const {
    if (at >= limit2) return false;
    std::memcpy(&w, code + at, sizeof w);
    return true;
  }
  bool ReadDword(Cursor at, uint32_t& d) const {
    if (at >= limit4) return false;
    std::memcpy(&d, code + at, sizeof d);
    return true;
  }
  // Reads and moves past what was read; false (and no move) past the image.
  bool TakeWord(Cursor& c, uint16_t& w) const {
    if (c < limit2) [[likely]] {
      std::memcpy(&w, code + c, sizeof w);
      c += 2;
      return true;
    }
    return false;
  }
  bool TakeDword(Cursor& c, uint32_t& d) const {
    if (c < limit4) [[likely]] {
      std::memcpy(&d, code + c, sizeof d);
      c += 4;
      return true;
    }
    return false;
  }
  // 0 past the image.
  uint16_t Peek(Cursor c) const {
    if (c < limit2) [[likely]] {
      uint16_t v;
      std::memcpy(&v, code + c, sizeof v);
      return v;
    }
    return 0;
  }
  uint32_t PeekDword(Cursor c) const {
    if (c < limit4) [[likely]] {
      uint32_t v;
      std::memcpy(&v, code + c, sizeof v);
      return v;
    }
    return 0;
  }
  void StepOverTerminator(Cursor& c) const {
    if (c < limit2 && Peek(c) == 0) c += 2;
  }

  // The image (nullptr, 0 for none) and its limits.
  void AttachCode(const uint8_t* bytes, uint32_t size) {
    code = bytes;
    codeSize = size;
    SetReadLimit(size);
  }
  void SetReadLimit(uint32_t size) {
    limit2 = size >= 2 ? size - 1 : 0;
    limit4 = size >= 4 ? size - 3 : 0;
    limit6 = size >= 6 ? size - 5 : 0;
  }

  const uint8_t* code = nullptr;
  uint32_t codeSize = 0;
  uint32_t limit2 = 0;
  uint32_t limit4 = 0;
  uint32_t limit6 = 0;
};

}  // namespace pellamy
