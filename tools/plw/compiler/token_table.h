#pragma once
#include <cstdint>

// The words of the token stream. The code generator of `plw build` and the
// disassembler of `plw dump` both read these lists, so the two cannot drift.
//
// The stream is a sequence of 16-bit little-endian words. A 32-bit operand
// (integer, real bit pattern, offset, selector, variable token) takes two
// words, low word first. Notation below: w = one word, d = two words.
//
//   statement    opcode(w) operands...              (operands per kStatements)
//   int/real     numeric expression, then kEnd(w)   (read by EvalInt/EvalReal)
//   string       kStrLiteral(w) bytes NUL [NUL]     (padded to a whole word)
//              | kStrVar(w) variable
//              | kStrOpen(w) string-expression [kClose(w)]
//   variable     token(d): low half kind, high half N (signed)
//                indexed kinds: N pairs {extent(d), int}, then base(d)
//                plain kinds:   N is the element index; nothing follows
//   call         selector(d): low half 0 = procedure, else native;
//                high half = procedure index or native id; then arguments
//   offset       absolute byte offset into the module image (d)
//
// A numeric expression is infix with fifteen levels (1 loosest). Binary
// levels 6, 7 and 9-14 match a token by its value with the low four bits
// cleared; levels 1-5 and 8 match exactly. A level-L binary operator takes
// its left operand at level L and its right one at L+1 (left associative);
// the range test takes a at level 9 and b, c at level 8; a cast (12) takes
// a level-12 operand, a unary prefix (13) a level-14 one, a bit relabel (14)
// a primary. Anything looser is wrapped in kOpen ... kClose.
namespace pellamy::tokens {

inline constexpr uint16_t kEnd = 0x0000;  // ends every int/real expression

// Statement opcodes: X(Name, word, operand layout).
enum class Operands : uint8_t {
  None,          // -
  VarValue,      // variable, int or real expression (the variable decides)
  IntVarInt,     // integer variable, int expression
  StrVarString,  // string variable, string operand
  Offset,        // offset
  IntOffset,     // int expression, offset
  Call,          // selector, arguments
  Int,           // int expression
  String,        // string operand
  Real,          // real expression
};

#define PELLAMY_STATEMENTS(X)              \
  X(Assign, 0x00, VarValue)                \
  X(MulAssign, 0x01, VarValue)             \
  X(DivAssign, 0x02, VarValue)             \
  X(ModAssign, 0x03, IntVarInt)            \
  X(AddAssign, 0x04, VarValue)             \
  X(SubAssign, 0x05, VarValue)             \
  X(ShlAssign, 0x06, IntVarInt)            \
  X(ShrAssign, 0x07, IntVarInt)            \
  X(AndAssign, 0x08, IntVarInt)            \
  X(XorAssign, 0x09, IntVarInt)            \
  X(OrAssign, 0x0A, IntVarInt)             \
  X(StrAssign, 0x0B, StrVarString)         \
  X(StrAppend, 0x0C, StrVarString)         \
  X(Jump, 0x10, Offset)                    \
  X(JumpIfTrue, 0x11, IntOffset)           \
  X(JumpIfFalse, 0x12, IntOffset)          \
  X(Call, 0x20, Call)                      \
  X(Return, 0x21, None)                    \
  X(ReturnInt, 0x22, Int)                  \
  X(ReturnUInt, 0x23, Int)                 \
  X(ReturnString, 0x24, String)            \
  X(ReturnReal, 0x25, Real)

enum class Op : uint16_t {
#define PELLAMY_X(name, word, layout) name = word,
  PELLAMY_STATEMENTS(PELLAMY_X)
#undef PELLAMY_X
};

// Binary numeric operators: X(Name, word, level, source spelling). The
// range test is written "a in b .. c": InRange opens it, RangeTo separates.
#define PELLAMY_BINARY_OPERATORS(X) \
  X(LogOr, 0xD0, 1, "||")           \
  X(LogAnd, 0xC0, 2, "&&")          \
  X(BitOr, 0xB0, 3, "|")            \
  X(BitXor, 0xA0, 4, "^")           \
  X(BitAnd, 0x90, 5, "&")           \
  X(Eq, 0x80, 6, "==")              \
  X(Ne, 0x81, 6, "!=")              \
  X(Lt, 0x70, 7, "<")               \
  X(Gt, 0x71, 7, ">")               \
  X(Le, 0x72, 7, "<=")              \
  X(Ge, 0x73, 7, ">=")              \
  X(InRange, 0xF0, 8, "in")         \
  X(RangeTo, 0xF1, 8, "..")         \
  X(Shl, 0x60, 9, "<<")             \
  X(Shr, 0x61, 9, ">>")             \
  X(Add, 0x50, 10, "+")             \
  X(Sub, 0x51, 10, "-")             \
  X(Mul, 0x40, 11, "*")             \
  X(Div, 0x41, 11, "/")             \
  X(Mod, 0x42, 11, "%")

// Numeric prefix operators: X(Name, word, level, source spelling).
#define PELLAMY_PREFIX_OPERATORS(X) \
  X(ToInt, 0xE0, 12, "int")         \
  X(ToUInt, 0xE1, 12, "uint")       \
  X(ToReal, 0xE2, 12, "real")       \
  X(Plus, 0x30, 13, "+")            \
  X(Neg, 0x31, 13, "-")             \
  X(Not, 0x32, 13, "!")             \
  X(BitNot, 0x33, 13, "~")          \
  X(AsInt, 0x20, 14, "asint")       \
  X(AsUInt, 0x21, 14, "asuint")

// Numeric primaries (level 15): X(Name, word, what follows).
#define PELLAMY_NUMERIC_PRIMARIES(X)          \
  X(VarRef, 0x01, "variable")                 \
  X(IntLiteral, 0x02, "int32")                \
  X(StringTest, 0x03, "string operand")       \
  X(RealLiteral, 0x04, "float32 bits")        \
  X(CallValue, 0x05, "selector, arguments")   \
  X(Open, 0x10, "expression from level 1, Close")

enum class Num : uint16_t {
#define PELLAMY_X(name, word, ...) name = word,
  PELLAMY_BINARY_OPERATORS(PELLAMY_X) PELLAMY_PREFIX_OPERATORS(PELLAMY_X)
      PELLAMY_NUMERIC_PRIMARIES(PELLAMY_X)
#undef PELLAMY_X
};
inline constexpr uint16_t kClose = 0x11;
inline constexpr int kPrimaryLevel = 15;

// String expressions: five levels inside kStrOpen. Primaries: X(Name, word).
#define PELLAMY_STRING_PRIMARIES(X) \
  X(StrVar, 0x01)                   \
  X(StrLiteral, 0x02)               \
  X(StrCall, 0x04)                  \
  X(StrOpen, 0x10)

// String operators: X(Name, word, level, source spelling).
#define PELLAMY_STRING_OPERATORS(X) \
  X(StrEq, 0x80, 1, "==")           \
  X(StrNe, 0x81, 1, "!=")           \
  X(StrLt, 0x70, 2, "<")            \
  X(StrGt, 0x71, 2, ">")            \
  X(StrLe, 0x72, 2, "<=")           \
  X(StrGe, 0x73, 2, ">=")           \
  X(StrInRange, 0x90, 3, "in")      \
  X(StrRangeTo, 0x91, 3, "..")      \
  X(Concat, 0x50, 4, "+")

enum class Str : uint16_t {
#define PELLAMY_X(name, word, ...) name = word,
  PELLAMY_STRING_PRIMARIES(PELLAMY_X) PELLAMY_STRING_OPERATORS(PELLAMY_X)
#undef PELLAMY_X
};
inline constexpr int kStringPrimaryLevel = 5;

// Variable token kinds: low three bits are the element's value kind
// (1 Int, 2 UInt, 3 String, 4 Real); the rest selects the storage and the
// form. X(Name, base kind, indexed form?, storage).
#define PELLAMY_VARIABLE_KINDS(X)              \
  X(Module, 0x000, false, "module variable")   \
  X(ModuleIndexed, 0x040, true, "module array")\
  X(Local, 0x100, false, "local")              \
  X(LocalIndexed, 0x140, true, "local array")  \
  X(Ref, 0x180, false, "reference slot")

enum class VarBase : uint16_t {
#define PELLAMY_X(name, base, indexed, storage) name = base,
  PELLAMY_VARIABLE_KINDS(PELLAMY_X)
#undef PELLAMY_X
};
inline constexpr uint16_t kValueKindMask = 0x7;
// N of a plain token: the element index, 0..kMaxPlainIndex; 0xFFFF in a
// parameter declaration drops the argument.
inline constexpr int32_t kMaxPlainIndex = 0x7FFF;
inline constexpr uint16_t kDroppedSlot = 0xFFFF;

// Selector low halves.
inline constexpr uint16_t kSelectProcedure = 0;
inline constexpr uint16_t kSelectNative = 1;

constexpr uint16_t Word(Op op) { return static_cast<uint16_t>(op); }
constexpr uint16_t Word(Num t) { return static_cast<uint16_t>(t); }
constexpr uint16_t Word(Str t) { return static_cast<uint16_t>(t); }

}  // namespace pellamy::tokens
