#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/tokens.h"
#include "module/module_writer.h"

// A small assembler for token streams: fragments of words that concatenate,
// one helper per form of the stream. Expressions are built without their
// terminator; Expr() adds it where the stream wants one (native and
// procedure arguments, subscripts, assignment sources, conditions, return
// values). Programs place fragments in a ModuleWriter's code and patch jump
// targets, which are absolute image offsets.
namespace pellamy::tb {

struct Code {
  std::vector<uint16_t> words;

  Code() = default;
  Code(std::initializer_list<uint16_t> w) : words(w) {}

  Code& operator+=(const Code& o) {
    words.insert(words.end(), o.words.begin(), o.words.end());
    return *this;
  }
  friend Code operator+(Code a, const Code& b) { return a += b; }
  size_t size() const { return words.size(); }
};

inline Code Word(uint16_t w) { return Code{w}; }
inline Code Dword(uint32_t v) {
  return Code{static_cast<uint16_t>(v), static_cast<uint16_t>(v >> 16)};
}

// ---- Variables -----------------------------------------------------------

// A plain-form variable token (2 words): module 0x1..0x4, local
// 0x101..0x104, reference 0x181..0x184.
inline Code Var(uint16_t kind, int32_t index) { return Dword(tok::VariableToken(kind, index)); }

struct Subscript {
  int32_t extent;
  Code index;  // expression without terminator
};
// An indexed-form token (kinds 0x41..0x44, 0x141..0x144) with its subscripts
// in order and its base index.
inline Code Indexed(uint16_t kind, const std::vector<Subscript>& subscripts, int32_t base) {
  Code c = Dword(tok::VariableToken(kind, static_cast<int32_t>(subscripts.size())));
  for (const Subscript& s : subscripts) {
    c += Dword(static_cast<uint32_t>(s.extent));
    c += s.index;
    c += Word(tok::kTerminator);
  }
  return c + Dword(static_cast<uint32_t>(base));
}

// ---- Numeric expressions -------------------------------------------------

inline Code Int(int32_t v) { return Word(tok::kIntLiteral) + Dword(static_cast<uint32_t>(v)); }
inline Code Real(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return Word(tok::kRealLiteral) + Dword(bits);
}
// A variable read in a numeric context.
inline Code Ref(const Code& variable) { return Word(tok::kVarRef) + variable; }
inline Code Bin(const Code& a, uint16_t op, const Code& b) { return a + Word(op) + b; }
inline Code Prefix(uint16_t op, const Code& a) { return Word(op) + a; }
inline Code Paren(const Code& e) { return Word(tok::kOpen) + e + Word(tok::kClose); }
inline Code Range(const Code& a, const Code& lo, const Code& hi) {
  return a + Word(tok::kInRange) + lo + Word(tok::kRangeTo) + hi;
}
// 1 when the string operand is not empty.
inline Code StringTest(const Code& stringOperand) { return Word(tok::kStringTest) + stringOperand; }
// The expression with its terminator.
inline Code Expr(const Code& e) { return e + Word(tok::kTerminator); }

// Calls inside expressions; args are the callee's arguments as the stream
// holds them (each already terminated where it needs to be).
inline Code CallProcedure(int32_t index, const Code& args = {}) {
  return Word(tok::kCallValue) + Dword(tok::ProcedureSelector(index)) + args;
}
inline Code CallNative(int32_t id, const Code& args = {}) {
  return Word(tok::kCallValue) + Dword(tok::NativeSelector(id)) + args;
}

// ---- Strings -------------------------------------------------------------

// The literal's bytes, a NUL, and one more NUL to end on a word boundary.
inline Code Str(const std::string& bytes) {
  Code c = Word(tok::kStrLiteral);
  std::string b = bytes;
  b.push_back('\0');
  if (b.size() % 2) b.push_back('\0');
  for (size_t i = 0; i < b.size(); i += 2) {
    c += Word(
        static_cast<uint16_t>(static_cast<uint8_t>(b[i]) | (static_cast<uint8_t>(b[i + 1]) << 8)));
  }
  return c;
}
inline Code StrRef(const Code& variable) { return Word(tok::kStrVar) + variable; }
inline Code StrParen(const Code& e) { return Word(tok::kStrOpen) + e + Word(tok::kStrClose); }
inline Code StrCallProcedure(int32_t index, const Code& args = {}) {
  return Word(tok::kStrCall) + Dword(tok::ProcedureSelector(index)) + args;
}
inline Code StrCallNative(int32_t id, const Code& args = {}) {
  return Word(tok::kStrCall) + Dword(tok::NativeSelector(id)) + args;
}

// ---- Statements ----------------------------------------------------------

// Assign and the compound assignments: opcode, target variable token, value.
inline Code Let(uint16_t op, const Code& target, const Code& value) {
  return Word(op) + target + Expr(value);
}
inline Code Assign(const Code& target, const Code& value) {
  return Let(tok::kAssign, target, value);
}
inline Code StrAssign(const Code& target, const Code& stringOperand) {
  return Word(tok::kStrAssign) + target + stringOperand;
}
inline Code StrAppend(const Code& target, const Code& stringOperand) {
  return Word(tok::kStrAppend) + target + stringOperand;
}
inline Code CallStatement(int32_t index, const Code& args = {}) {
  return Word(tok::kCall) + Dword(tok::ProcedureSelector(index)) + args;
}
inline Code NativeStatement(int32_t id, const Code& args = {}) {
  return Word(tok::kCall) + Dword(tok::NativeSelector(id)) + args;
}
inline Code Return() { return Word(tok::kReturn); }
inline Code ReturnInt(const Code& e) { return Word(tok::kReturnInt) + Expr(e); }
inline Code ReturnUInt(const Code& e) { return Word(tok::kReturnUInt) + Expr(e); }
inline Code ReturnReal(const Code& e) { return Word(tok::kReturnReal) + Expr(e); }
inline Code ReturnString(const Code& stringOperand) {
  return Word(tok::kReturnString) + stringOperand;
}

// Code placed in a ModuleWriter, with jumps to absolute offsets.
class Program {
 public:
  explicit Program(ModuleWriter& writer) : w_(writer) {}

  // Image offset of the next word.
  uint32_t Here() const { return ModuleWriter::CodeOffset(w_.code.size()); }
  void Put(const Code& c) { w_.code.insert(w_.code.end(), c.words.begin(), c.words.end()); }

  // Jump statements. The target may be patched later: the result is the
  // word index of the offset.
  size_t Jump(uint32_t target = 0) { return PutJump(Code{tok::kJump}, target); }
  size_t JumpIfTrue(const Code& condition, uint32_t target = 0) {
    return PutJump(Word(tok::kJumpIfTrue) + Expr(condition), target);
  }
  size_t JumpIfFalse(const Code& condition, uint32_t target = 0) {
    return PutJump(Word(tok::kJumpIfFalse) + Expr(condition), target);
  }
  void Patch(size_t at, uint32_t target) {
    w_.code[at] = static_cast<uint16_t>(target);
    w_.code[at + 1] = static_cast<uint16_t>(target >> 16);
  }

  // Starts a procedure here; returns its index.
  int32_t Procedure(ModuleWriter::Procedure record) {
    record.codeOffset = Here();
    w_.procedures.push_back(std::move(record));
    return static_cast<int32_t>(w_.procedures.size() - 1);
  }

 private:
  size_t PutJump(const Code& head, uint32_t target) {
    Put(head);
    const size_t at = w_.code.size();
    Put(Dword(target));
    return at;
  }

  ModuleWriter& w_;
};

}  // namespace pellamy::tb
