#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

// The token stream: 16-bit little-endian words in the module image. Wider
// operands follow their token inline, low word first, aligned to 2 bytes:
//
//   int32 / real bits / offset / selector    lo16 | hi16
//   VariableToken                            kind(16) | N(16, signed)
//     indexed form (kinds 0x41..0x44, 0x141..0x144):
//       token, N x { extent(32), subscript expr, 0x0000 }, base(32)
//     plain form (every other kind): token alone, N is the element index
//   selector                                 lo16: 0 procedure, else native
//                                            hi16: index or id (signed)
//   string literal                           0x02, bytes, NUL, pad NUL to
//                                            end on a word boundary
//
// One value means different things by position (statement start, numeric
// operand, after a numeric operand, string operand); the lists below are
// grouped by position. Operators of one precedence group share the value
// with its low four bits cleared.
namespace pellamy::tok {

// ==== Statements ==========================================================
//  numeric assignment  X(Name, opcode, operator, spelling, real)
//    operator  the binary operator that var op= value applies, by its token's
//              name (NoOperator: the plain assignment)
//    spelling  how the language writes the statement
//    real      true: a real variable is assigned in real arithmetic; false:
//              the variable is read as an integer whatever its kind
//  string assignment   X(Name, opcode, spelling)
//  control             X(Name, opcode)
//  The numeric assignments are the opcodes kAssign .. kOrAssign, in a run.
// ==========================================================================
#define PELLAMY_NUMERIC_ASSIGNMENTS(X)    \
  X(Assign, 0x00, NoOperator, "=", true)  \
  X(MulAssign, 0x01, Mul, "*=", true)     \
  X(DivAssign, 0x02, Div, "/=", true)     \
  X(ModAssign, 0x03, Mod, "%=", false)    \
  X(AddAssign, 0x04, Add, "+=", true)     \
  X(SubAssign, 0x05, Sub, "-=", true)     \
  X(ShlAssign, 0x06, Shl, "<<=", false)   \
  X(ShrAssign, 0x07, Shr, ">>=", false)   \
  X(AndAssign, 0x08, BitAnd, "&=", false) \
  X(XorAssign, 0x09, BitXor, "^=", false) \
  X(OrAssign, 0x0A, BitOr, "|=", false)

#define PELLAMY_STRING_ASSIGNMENTS(X) \
  X(StrAssign, 0x0B, "=")             \
  X(StrAppend, 0x0C, "+=")

#define PELLAMY_CONTROL_STATEMENTS(X) \
  X(Jump, 0x10)                       \
  X(JumpIfTrue, 0x11)                 \
  X(JumpIfFalse, 0x12)                \
  X(Call, 0x20)                       \
  X(Return, 0x21)                     \
  X(ReturnInt, 0x22)                  \
  X(ReturnUInt, 0x23)                 \
  X(ReturnString, 0x24)               \
  X(ReturnReal, 0x25)

// Levels the evaluator and the compiler name: the range test's (of InRange
// and RangeTo below), the casts' (which nest), and the primaries', tighter
// than any operator.
inline constexpr int kRangeLevel = 8;
inline constexpr int kCastLevel = 12;
inline constexpr int kPrimaryLevel = 15;

// Binary numeric operators: X(Name, token, level). Level 1 binds loosest.
#define PELLAMY_NUMERIC_BINARY(X) \
  X(LogOr, 0xD0, 1)               \
  X(LogAnd, 0xC0, 2)              \
  X(BitOr, 0xB0, 3)               \
  X(BitXor, 0xA0, 4)              \
  X(BitAnd, 0x90, 5)              \
  X(Eq, 0x80, 6)                  \
  X(Ne, 0x81, 6)                  \
  X(Lt, 0x70, 7)                  \
  X(Gt, 0x71, 7)                  \
  X(Le, 0x72, 7)                  \
  X(Ge, 0x73, 7)                  \
  X(InRange, 0xF0, 8)             \
  X(RangeTo, 0xF1, 8)             \
  X(Shl, 0x60, 9)                 \
  X(Shr, 0x61, 9)                 \
  X(Add, 0x50, 10)                \
  X(Sub, 0x51, 10)                \
  X(Mul, 0x40, 11)                \
  X(Div, 0x41, 11)                \
  X(Mod, 0x42, 11)

// Prefix numeric operators: X(Name, token, level).
#define PELLAMY_NUMERIC_PREFIX(X) \
  X(ToInt, 0xE0, 12)              \
  X(ToUInt, 0xE1, 12)             \
  X(ToReal, 0xE2, 12)             \
  X(Plus, 0x30, 13)               \
  X(Neg, 0x31, 13)                \
  X(Not, 0x32, 13)                \
  X(BitNot, 0x33, 13)             \
  X(AsInt, 0x20, 14)              \
  X(AsUInt, 0x21, 14)

// Numeric primaries (level kPrimaryLevel).
#define PELLAMY_NUMERIC_PRIMARY(X) \
  X(VarRef, 0x01)                  \
  X(IntLiteral, 0x02)              \
  X(StringTest, 0x03)              \
  X(RealLiteral, 0x04)             \
  X(CallValue, 0x05)               \
  X(Open, 0x10)                    \
  X(Close, 0x11)

// String operands and string operators.
#define PELLAMY_STRING_TOKENS(X) \
  X(StrVar, 0x01)                \
  X(StrLiteral, 0x02)            \
  X(StrCall, 0x04)               \
  X(StrOpen, 0x10)               \
  X(StrClose, 0x11)              \
  X(StrEq, 0x80)                 \
  X(StrNe, 0x81)                 \
  X(StrLt, 0x70)                 \
  X(StrGt, 0x71)                 \
  X(StrLe, 0x72)                 \
  X(StrGe, 0x73)                 \
  X(StrInRange, 0x90)            \
  X(StrRangeTo, 0x91)            \
  X(StrConcat, 0x50)

#define PELLAMY_TOKEN_CONSTANT2(name, value, ...) inline constexpr uint16_t k##name = value;
PELLAMY_NUMERIC_ASSIGNMENTS(PELLAMY_TOKEN_CONSTANT2)
PELLAMY_STRING_ASSIGNMENTS(PELLAMY_TOKEN_CONSTANT2)
PELLAMY_CONTROL_STATEMENTS(PELLAMY_TOKEN_CONSTANT2)
PELLAMY_NUMERIC_BINARY(PELLAMY_TOKEN_CONSTANT2)
PELLAMY_NUMERIC_PREFIX(PELLAMY_TOKEN_CONSTANT2)
PELLAMY_NUMERIC_PRIMARY(PELLAMY_TOKEN_CONSTANT2)
PELLAMY_STRING_TOKENS(PELLAMY_TOKEN_CONSTANT2)
#undef PELLAMY_TOKEN_CONSTANT2

inline constexpr uint16_t kTerminator = 0x0000;
inline constexpr uint16_t kNoOperator = 0x0000;
inline constexpr uint16_t kGroupMask = 0xFFF0;

// The numeric assignments as an enumeration, for switches that name every
// row (no default: a missing row is a warning).
enum class NumericAssignment : uint16_t {
#define PELLAMY_TOKEN_ENUMERATOR(name, value, ...) name = value,
  PELLAMY_NUMERIC_ASSIGNMENTS(PELLAMY_TOKEN_ENUMERATOR)
#undef PELLAMY_TOKEN_ENUMERATOR
};

struct AssignmentRow {
  uint16_t opcode;
  uint16_t binary;  // kNoOperator for the plain assignment and the strings
  std::string_view spelling;
  bool real;
};
inline constexpr AssignmentRow kNumericAssignments[] = {
#define PELLAMY_TOKEN_ROW(name, opcode, op, spelling, real) {opcode, k##op, spelling, real},
    PELLAMY_NUMERIC_ASSIGNMENTS(PELLAMY_TOKEN_ROW)
#undef PELLAMY_TOKEN_ROW
};
inline constexpr AssignmentRow kStringAssignments[] = {
#define PELLAMY_TOKEN_ROW(name, opcode, spelling) {opcode, kNoOperator, spelling, false},
    PELLAMY_STRING_ASSIGNMENTS(PELLAMY_TOKEN_ROW)
#undef PELLAMY_TOKEN_ROW
};

static_assert(
    [] {
      uint16_t opcode = 0;
      for (const AssignmentRow& r : kNumericAssignments) {
        if (r.opcode != opcode++) return false;
      }
      return opcode == kOrAssign + 1;
    }(),
    "the numeric assignments are the opcodes kAssign .. kOrAssign, in order");

// The row of rows that a spelling or an opcode names, nullptr for none.
template <size_t N>
constexpr const AssignmentRow* FindAssignment(const AssignmentRow (&rows)[N],
                                              std::string_view spelling) {
  for (const AssignmentRow& r : rows) {
    if (r.spelling == spelling) return &r;
  }
  return nullptr;
}
template <size_t N>
constexpr const AssignmentRow* FindAssignment(const AssignmentRow (&rows)[N], uint16_t opcode) {
  for (const AssignmentRow& r : rows) {
    if (r.opcode == opcode) return &r;
  }
  return nullptr;
}

// Case labels of the numeric assignments that take a real variable
// (PELLAMY_REAL_ASSIGNMENT_CASE) and of the others, for
// PELLAMY_NUMERIC_ASSIGNMENTS(...) inside a switch over opcodes.
#define PELLAMY_TOKEN_WHEN_true(...) __VA_ARGS__
#define PELLAMY_TOKEN_WHEN_false(...)
#define PELLAMY_TOKEN_UNLESS_true(...)
#define PELLAMY_TOKEN_UNLESS_false(...) __VA_ARGS__
#define PELLAMY_REAL_ASSIGNMENT_CASE(name, opcode, op, spelling, real) \
  PELLAMY_TOKEN_WHEN_##real(case ::pellamy::tok::k##name:)
#define PELLAMY_INTEGER_ASSIGNMENT_CASE(name, opcode, op, spelling, real) \
  PELLAMY_TOKEN_UNLESS_##real(case ::pellamy::tok::k##name:)

// Variable token kinds (low 16 bits of a VariableToken). The low three
// bits are the ValueKind of the element.
inline constexpr uint16_t kKindMask = 0x7;
inline constexpr uint16_t kModuleInt = 0x01;  // plain, intVars[N]
inline constexpr uint16_t kModuleUInt = 0x02;
inline constexpr uint16_t kModuleString = 0x03;
inline constexpr uint16_t kModuleReal = 0x04;
inline constexpr uint16_t kModuleIntIndexed = 0x41;  // indexed forms
inline constexpr uint16_t kModuleUIntIndexed = 0x42;
inline constexpr uint16_t kModuleStringIndexed = 0x43;
inline constexpr uint16_t kModuleRealIndexed = 0x44;
inline constexpr uint16_t kLocalInt = 0x101;  // plain, frame locals
inline constexpr uint16_t kLocalUInt = 0x102;
inline constexpr uint16_t kLocalString = 0x103;
inline constexpr uint16_t kLocalReal = 0x104;
inline constexpr uint16_t kLocalIntIndexed = 0x141;
inline constexpr uint16_t kLocalUIntIndexed = 0x142;
inline constexpr uint16_t kLocalStringIndexed = 0x143;
inline constexpr uint16_t kLocalRealIndexed = 0x144;
inline constexpr uint16_t kRefInt = 0x181;  // plain, through a reference slot
inline constexpr uint16_t kRefUInt = 0x182;
inline constexpr uint16_t kRefString = 0x183;
inline constexpr uint16_t kRefReal = 0x184;

// Parameter index that marks an argument evaluated and dropped.
inline constexpr uint16_t kDropParameter = 0xFFFF;

inline constexpr uint32_t VariableToken(uint16_t kind, int32_t n) {
  return static_cast<uint32_t>(kind) | (static_cast<uint32_t>(n) << 16);
}
inline constexpr uint32_t ProcedureSelector(int32_t index) {
  return static_cast<uint32_t>(index) << 16;
}
// Any non-zero low half selects a native; 1 is what the toolchain writes.
inline constexpr uint32_t NativeSelector(int32_t id) {
  return (static_cast<uint32_t>(id) << 16) | 1u;
}

}  // namespace pellamy::tok
