#pragma once
// The token stream as the interpreter and its decoders read it: words and
// double words at a cursor in the module image, never past its end.
#include <cstdint>
#include <cstring>

#include "engine/native_table.h"

namespace pellamy {

// A word can be read at c when c < limit2_, a double word when c < limit4_,
// three words when c < limit6_. A halted run sets the limit to 0, so every
// further read fails (and the engine's reads give 0).
class CodeStream {
 public:
  // Reads without moving; false where the value would run past the image.
  bool ReadWord(Cursor at, uint16_t& w) const {
    if (at >= limit2_) return false;
    std::memcpy(&w, code_ + at, sizeof w);
    return true;
  }
  bool ReadDword(Cursor at, uint32_t& d) const {
    if (at >= limit4_) return false;
    std::memcpy(&d, code_ + at, sizeof d);
    return true;
  }
  // Reads and moves past what was read; false (and no move) past the image.
  bool TakeWord(Cursor& c, uint16_t& w) const {
    if (c < limit2_) [[likely]] {
      std::memcpy(&w, code_ + c, sizeof w);
      c += 2;
      return true;
    }
    return false;
  }
  bool TakeDword(Cursor& c, uint32_t& d) const {
    if (c < limit4_) [[likely]] {
      std::memcpy(&d, code_ + c, sizeof d);
      c += 4;
      return true;
    }
    return false;
  }
  // 0 past the image.
  uint16_t Peek(Cursor c) const {
    if (c < limit2_) [[likely]] {
      uint16_t v;
      std::memcpy(&v, code_ + c, sizeof v);
      return v;
    }
    return 0;
  }
  uint32_t PeekDword(Cursor c) const {
    if (c < limit4_) [[likely]] {
      uint32_t v;
      std::memcpy(&v, code_ + c, sizeof v);
      return v;
    }
    return 0;
  }
  void StepOverTerminator(Cursor& c) const {
    if (c < limit2_ && Peek(c) == 0) c += 2;
  }

 protected:
  void AttachCode(const uint8_t* code, uint32_t size) {
    code_ = code;
    codeSize_ = size;
    SetReadLimit(size);
  }
  void SetReadLimit(uint32_t size) {
    limit2_ = size >= 2 ? size - 1 : 0;
    limit4_ = size >= 4 ? size - 3 : 0;
    limit6_ = size >= 6 ? size - 5 : 0;
  }

  const uint8_t* code_ = nullptr;
  uint32_t codeSize_ = 0;
  uint32_t limit2_ = 0;
  uint32_t limit4_ = 0;
  uint32_t limit6_ = 0;
};

}  // namespace pellamy
