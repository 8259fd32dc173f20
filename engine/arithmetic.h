#pragma once
// What every operator of the script language computes, once: the evaluator,
// the statement interpreter and the compiler's constant folding all call
// these, so a constant folded by plw build is the value the engine would
// compute at run time. Only std and the engine's value and token headers.
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "engine/tokens.h"
#include "engine/value.h"

// The interpreter's innermost steps are inlined into their callers whatever
// the compiler's size heuristics say; a call per operand costs more than the
// operand.
#ifndef PELLAMY_ALWAYS_INLINE
#define PELLAMY_ALWAYS_INLINE [[gnu::always_inline]] inline
#endif

namespace pellamy::arith {

// How an operator came out: a value, a zero divisor (no value: the caller
// decides what the expression gives), or a token that names no operator.
enum class Status : uint8_t { Ok, DivisionByZero, Undefined };

// The one overflowing quotient (most negative / -1) wraps, as two's
// complement arithmetic does; its remainder is 0.
inline int32_t SignedDivide(int32_t a, int32_t b) {
  if (b == -1) return static_cast<int32_t>(0u - static_cast<uint32_t>(a));
  return a / b;
}
inline int32_t SignedRemainder(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }

inline NumericValue Flag(bool b, ValueKind kind) { return {b ? 1u : 0u, kind}; }

// Reals in an equality: integers convert as signed whatever their kind.
inline double SignedRealOf(NumericValue v) {
  return v.IsReal() ? static_cast<double>(v.AsFloat())
                    : static_cast<double>(static_cast<int32_t>(v.bits));
}

// The order of a and b for the ordering operators and the range test: as
// reals when a real takes part (each integer by its own kind), else signed
// or unsigned by the left operand's kind. 2: unordered (a NaN).
inline int Compare(NumericValue a, NumericValue b) {
  if (a.IsReal() || b.IsReal()) {
    const double x = NumericToDouble(a), y = NumericToDouble(b);
    return x < y ? -1 : (x > y ? 1 : (x == y ? 0 : 2));
  }
  if (a.kind == ValueKind::UInt) return a.bits < b.bits ? -1 : (a.bits > b.bits ? 1 : 0);
  const int32_t x = static_cast<int32_t>(a.bits), y = static_cast<int32_t>(b.bits);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// ---- Reals, rounded once ----

namespace detail {

// s + e == a + b exactly.
inline void TwoSum(double a, double b, double& s, double& e) {
  s = a + b;
  const double bb = s - a;
  e = (a - (s - bb)) + (b - bb);
}

// p + e == a * b exactly (the operands' halves multiply without rounding).
inline void TwoProduct(double a, double b, double& p, double& e) {
  constexpr double kSplitter = 134217729.0;  // 2^27 + 1
  p = a * b;
  const double ta = kSplitter * a, tb = kSplitter * b;
  const double ah = ta - (ta - a), al = a - ah;
  const double bh = tb - (tb - b), bl = b - bh;
  e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

// The single nearest to the exact value s + e, where s is that value
// rounded to double and only e's sign matters. s is first rounded to odd
// (toward zero, lowest bit set when inexact), which makes the rounding to
// single the only rounding of the exact value.
inline float RoundOnce(double s, double e) {
  if (e == 0 || s == 0 || !std::isfinite(s)) return static_cast<float>(s);
  uint64_t bits = std::bit_cast<uint64_t>(s);
  if ((e < 0) != (s < 0)) --bits;  // the exact value lies nearer zero than s
  return static_cast<float>(std::bit_cast<double>(bits | 1u));
}

}  // namespace detail

// x op y for Add, Sub, Mul and Div of reals whose operands are exact (a
// single, or an integer converted by its kind), rounded once to single
// precision. A zero divisor is the caller's business.
inline float RealArithmetic(uint16_t op, double x, double y) {
  // Two singles (the common case): the double result rounded to single is
  // already the single nearest the exact value, since a double has more than
  // twice a single's bits plus two; one plain operation does.
  if (static_cast<double>(static_cast<float>(x)) == x &&
      static_cast<double>(static_cast<float>(y)) == y) [[likely]] {
    switch (op & tok::kGroupMask) {
      case tok::kAdd:
        return static_cast<float>(op == tok::kAdd ? x + y : x - y);
      default:
        return static_cast<float>(op == tok::kMul ? x * y : x / y);
    }
  }
  double s = 0, e = 0;
  switch (op & tok::kGroupMask) {
    case tok::kAdd:
      detail::TwoSum(x, op == tok::kAdd ? y : -y, s, e);
      break;
    default:
      if (op == tok::kMul) {
        detail::TwoProduct(x, y, s, e);
      } else {
        // The quotient's remainder x - s * y is exact; its sign (against
        // the divisor's) says on which side of s the exact quotient lies.
        s = x / y;
        if (!std::isfinite(s)) return static_cast<float>(s);
        double p = 0, pe = 0;
        detail::TwoProduct(s, y, p, pe);
        const double r = (x - p) - pe;
        e = r == 0 ? 0.0 : ((r < 0) != (y < 0) ? -1.0 : 1.0);
      }
      break;
  }
  return detail::RoundOnce(s, e);
}

// ---- Binary numeric operators ----

// The members of an operator group that act as its last operator: the
// evaluator reads 0x52 .. 0x5F as Sub, 0x82 .. 0x8F as Ne, 0x62 .. 0x6F as
// Shr and 0x43 .. 0x4F as Mod. Listed as labels so that the switch below
// stays one jump table.
#define PELLAMY_ARITH_FROM3(g) \
  case (g) + 3:                \
  case (g) + 4:                \
  case (g) + 5:                \
  case (g) + 6:                \
  case (g) + 7:                \
  case (g) + 8:                \
  case (g) + 9:                \
  case (g) + 10:               \
  case (g) + 11:               \
  case (g) + 12:               \
  case (g) + 13:               \
  case (g) + 14:               \
  case (g) + 15
#define PELLAMY_ARITH_FROM2(g) \
  case (g) + 2:                \
    PELLAMY_ARITH_FROM3(g)

// Both operands Int or UInt: the result has the left kind; division,
// remainder, Shr and the ordering are signed for an Int left operand and
// unsigned for a UInt one.
PELLAMY_ALWAYS_INLINE Status IntegerBinary(uint16_t t, NumericValue a, NumericValue b,
                                           NumericValue& out) {
  const uint32_t x = a.bits, y = b.bits;
  const bool isSigned = a.kind == ValueKind::Int;
  const int32_t sx = static_cast<int32_t>(x), sy = static_cast<int32_t>(y);
  switch (t) {
    case tok::kAdd:
      out = {x + y, a.kind};
      return Status::Ok;
    case tok::kSub:
      PELLAMY_ARITH_FROM2(tok::kAdd) : out = {x - y, a.kind};
      return Status::Ok;
    case tok::kMul:
      out = {x * y, a.kind};
      return Status::Ok;
    case tok::kDiv:
      if (y == 0) return Status::DivisionByZero;
      out = {isSigned ? static_cast<uint32_t>(SignedDivide(sx, sy)) : x / y, a.kind};
      return Status::Ok;
    case tok::kMod:
      PELLAMY_ARITH_FROM3(tok::kMul) : if (y == 0) return Status::DivisionByZero;
      out = {isSigned ? static_cast<uint32_t>(SignedRemainder(sx, sy)) : x % y, a.kind};
      return Status::Ok;
    case tok::kBitAnd:
      out = {x & y, a.kind};
      return Status::Ok;
    case tok::kBitOr:
      out = {x | y, a.kind};
      return Status::Ok;
    case tok::kBitXor:
      out = {x ^ y, a.kind};
      return Status::Ok;
    case tok::kEq:
      out = Flag(x == y, a.kind);
      return Status::Ok;
    case tok::kNe:
      PELLAMY_ARITH_FROM2(tok::kEq) : out = Flag(x != y, a.kind);
      return Status::Ok;
    case tok::kLt:
      out = Flag(isSigned ? sx < sy : x < y, a.kind);
      return Status::Ok;
    case tok::kGt:
      out = Flag(isSigned ? sx > sy : x > y, a.kind);
      return Status::Ok;
    case tok::kLe:
      out = Flag(isSigned ? sx <= sy : x <= y, a.kind);
      return Status::Ok;
    case tok::kGe:
      out = Flag(isSigned ? sx >= sy : x >= y, a.kind);
      return Status::Ok;
    case tok::kShl:
      out = {x << (y & 31u), a.kind};
      return Status::Ok;
    case tok::kShr:
      PELLAMY_ARITH_FROM2(tok::kShl)
          : out = {isSigned ? static_cast<uint32_t>(sx >> (y & 31u)) : x >> (y & 31u), a.kind};
      return Status::Ok;
    case tok::kLogAnd:
      out = Flag(x != 0 && y != 0, a.kind);
      return Status::Ok;
    case tok::kLogOr:
      out = Flag(x != 0 || y != 0, a.kind);
      return Status::Ok;
    default:
      return Status::Undefined;
  }
}

// The real operators the evaluator's loop computes at once, for operands
// of which one at least is real, exactly as Binary below computes them:
// + - * /, rounded once, and the ordering. False for every other operator
// and for a zero divisor, which are Binary's.
PELLAMY_ALWAYS_INLINE bool RealOrderOrArithmetic(uint16_t t, double x, double y,
                                                 NumericValue& out) {
  switch (t) {
    case tok::kDiv:
      if (y == 0.0) return false;
      [[fallthrough]];
    case tok::kAdd:
    case tok::kSub:
    case tok::kMul:
      out = NumericValue::Real(RealArithmetic(t, x, y));
      return true;
    case tok::kLt:
      out = Flag(x < y, ValueKind::Int);
      return true;
    case tok::kGt:
      out = Flag(x > y, ValueKind::Int);
      return true;
    case tok::kLe:
      out = Flag(x <= y, ValueKind::Int);
      return true;
    case tok::kGe:
      out = Flag(x >= y, ValueKind::Int);
      return true;
    default:
      return false;
  }
}

// Any numeric operands. With a real among them, + - * / compute in real
// arithmetic (rounded once) and give a real, the logical operators and the
// comparisons give an Int; %, the bitwise operators and the shifts act on
// the bit patterns and keep the left kind.
inline Status Binary(uint16_t t, NumericValue a, NumericValue b, NumericValue& out) {
  if (!a.IsReal() && !b.IsReal()) return IntegerBinary(t, a, b, out);
  switch (t) {
    case tok::kLogOr:
      out = Flag(NumericTruth(a) || NumericTruth(b), ValueKind::Int);
      return Status::Ok;
    case tok::kLogAnd:
      out = Flag(NumericTruth(a) && NumericTruth(b), ValueKind::Int);
      return Status::Ok;
    case tok::kEq:
      out = Flag(SignedRealOf(a) == SignedRealOf(b), ValueKind::Int);
      return Status::Ok;
    case tok::kNe:
      PELLAMY_ARITH_FROM2(tok::kEq)
          : out = Flag(SignedRealOf(a) != SignedRealOf(b), ValueKind::Int);
      return Status::Ok;
    case tok::kLt:
      out = Flag(Compare(a, b) == -1, ValueKind::Int);
      return Status::Ok;
    case tok::kGt:
      out = Flag(Compare(a, b) == 1, ValueKind::Int);
      return Status::Ok;
    case tok::kLe: {
      const int r = Compare(a, b);
      out = Flag(r == -1 || r == 0, ValueKind::Int);
      return Status::Ok;
    }
    case tok::kGe: {
      const int r = Compare(a, b);
      out = Flag(r == 1 || r == 0, ValueKind::Int);
      return Status::Ok;
    }
    case tok::kDiv:
      if (b.IsReal() ? b.AsFloat() == 0.0f : b.bits == 0) return Status::DivisionByZero;
      [[fallthrough]];
    case tok::kAdd:
    case tok::kSub:
      PELLAMY_ARITH_FROM2(tok::kAdd)
          : case tok::kMul
          : out = NumericValue::Real(RealArithmetic(t, NumericToDouble(a), NumericToDouble(b)));
      return Status::Ok;
    default:
      break;
  }
  // The bit-pattern operators (%, & ^ |, the shifts): the payloads as
  // integers of the left kind, a real left operand counting as unsigned.
  const NumericValue x{a.bits, a.kind == ValueKind::Int ? ValueKind::Int : ValueKind::UInt};
  const Status s = IntegerBinary(t, x, {b.bits, ValueKind::UInt}, out);
  out.kind = a.kind;
  return s;
}

// a in b .. c: a >= b and a <= c, each pair compared as the ordering
// operators compare it; an Int when a real takes part, else a's kind.
inline NumericValue InRange(NumericValue a, NumericValue b, NumericValue c) {
  const int lo = Compare(a, b), up = Compare(a, c);
  const bool inside = (lo == 0 || lo == 1) && (up == 0 || up == -1);
  const bool anyReal = a.IsReal() || b.IsReal() || c.IsReal();
  return Flag(inside, anyReal ? ValueKind::Int : a.kind);
}

// ---- Prefix operators ----

// The casts int(), uint(), real(), the unary + - ! ~ and the relabels
// asint(), asuint(), by their tokens' groups; 0xE3 .. 0xEF are undefined.
inline Status Prefix(uint16_t t, NumericValue v, NumericValue& out) {
  switch (t & tok::kGroupMask) {
    case tok::kToInt:
      switch (t) {
        case tok::kToInt:
          out = v.IsReal() ? NumericValue::Int(TruncateReal(v.AsFloat()))
                           : NumericValue{v.bits, ValueKind::Int};
          return Status::Ok;
        case tok::kToUInt:
          out = v.IsReal() ? NumericValue::UInt(TruncateRealBits(v.AsFloat()))
                           : NumericValue{v.bits, ValueKind::UInt};
          return Status::Ok;
        case tok::kToReal:
          out = v.IsReal() ? v : NumericValue::Real(static_cast<float>(NumericToDouble(v)));
          return Status::Ok;
        default:
          return Status::Undefined;
      }
    case tok::kPlus:
      switch (t) {
        case tok::kPlus:
          out = v;
          break;
        case tok::kNeg:
          out = v.IsReal() ? NumericValue{v.bits ^ 0x80000000u, ValueKind::Real}
                           : NumericValue{0u - v.bits, v.kind};
          break;
        case tok::kNot:
          out = v.IsReal() ? NumericValue::Real(v.AsFloat() == 0.0f ? 1.0f : 0.0f)
                           : Flag(v.bits == 0, v.kind);
          break;
        default:
          out = {~v.bits, v.kind};
          break;
      }
      return Status::Ok;
    case tok::kAsInt:
      out = {v.bits, t == tok::kAsInt ? ValueKind::Int : ValueKind::UInt};
      return Status::Ok;
    default:
      return Status::Undefined;
  }
}

// ---- Texts ----

// Byte-wise order of two texts (unsigned bytes; a prefix is less).
inline int CompareTexts(const std::string& a, const std::string& b) {
  const int r = a.compare(b);  // char_traits<char> compares as unsigned bytes
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// The string comparisons by their string tokens: StrEq (0x81 .. 0x8F act
// as StrNe), StrLt, StrGt, StrLe, StrGe.
inline Status TextComparison(uint16_t t, const std::string& a, const std::string& b, bool& out) {
  if ((t & tok::kGroupMask) == tok::kStrEq) {
    out = (a == b) == (t == tok::kStrEq);
    return Status::Ok;
  }
  const int r = CompareTexts(a, b);
  switch (t) {
    case tok::kStrLt:
      out = r < 0;
      return Status::Ok;
    case tok::kStrGt:
      out = r > 0;
      return Status::Ok;
    case tok::kStrLe:
      out = r <= 0;
      return Status::Ok;
    case tok::kStrGe:
      out = r >= 0;
      return Status::Ok;
    default:
      return Status::Undefined;
  }
}

inline bool TextInRange(const std::string& a, const std::string& lo, const std::string& hi) {
  return CompareTexts(lo, a) <= 0 && CompareTexts(a, hi) <= 0;
}

// ---- Compound assignment statements ----

// The binary operator each numeric assignment applies (kNoOperator for the
// plain one and for any other opcode). An integer compound statement counts
// the variable as signed whatever its kind (so DivAssign divides signed and
// ShrAssign fills with the sign, also for a UInt variable).
inline constexpr uint16_t CompoundOperator(uint16_t opcode) {
  switch (static_cast<tok::NumericAssignment>(opcode)) {
#define PELLAMY_ARITH_OPERATOR(name, code, op, spelling, real) \
  case tok::NumericAssignment::name:                           \
    return tok::k##op;
    PELLAMY_NUMERIC_ASSIGNMENTS(PELLAMY_ARITH_OPERATOR)
#undef PELLAMY_ARITH_OPERATOR
  }
  return tok::kNoOperator;
}

}  // namespace pellamy::arith

#undef PELLAMY_ARITH_FROM2
#undef PELLAMY_ARITH_FROM3
