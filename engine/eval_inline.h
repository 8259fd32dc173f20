#pragma once
// The evaluator's hot paths, inline in both the evaluator and the statement
// interpreter. Private to engine/.
#include <array>
#include <cstdint>
#include <cstring>

#include "engine/arithmetic.h"
#include "engine/script_engine.h"
#include "engine/tokens.h"

namespace pellamy {

#ifdef PELLAMY_FUZZ_BUDGET
// Fuzzing builds only: the statements that one outermost run (with the runs
// nested in it) may execute before it fails as a malformed program, so that
// a fuzzed module's endless loop ends its run. Work that grows with the
// data (frame elements set up, string bytes copied) is charged too, one
// statement per kFuzzUnitsPerStatement units. The product has no limit.
inline thread_local uint64_t fuzzStatementsLeft = 0;
inline constexpr uint64_t kFuzzUnitsPerStatement = 256;
inline void ChargeFuzzBudget(uint64_t units) {
  const uint64_t statements = units / kFuzzUnitsPerStatement;
  fuzzStatementsLeft = statements < fuzzStatementsLeft ? fuzzStatementsLeft - statements : 0;
}
#endif

// Precedence level of a binary numeric operator token, 0 for a token that
// is none. Groups share the value with the low four bits cleared; InRange
// (level 8) is the one exact token of its level, RangeTo is read by it.
inline constexpr std::array<uint8_t, 256> kBinaryLevel = [] {
  std::array<uint8_t, 256> t{};
  t[tok::kLogOr] = 1;
  t[tok::kLogAnd] = 2;
  t[tok::kBitOr] = 3;
  t[tok::kBitXor] = 4;
  t[tok::kBitAnd] = 5;
  for (int i = 0; i < 16; ++i) {
    t[tok::kEq + i] = 6;
    t[tok::kLt + i] = 7;
    t[tok::kShl + i] = 9;
    t[tok::kAdd + i] = 10;
    t[tok::kMul + i] = 11;
  }
  t[tok::kInRange] = 8;
  return t;
}();
using tok::kRangeLevel;

// ResolveInt with the commonest elements inline: a plain integer local, and
// an element of a one-dimensional local or module integer array.
PELLAMY_ALWAYS_INLINE int32_t* ScriptEngine::ResolveIntFast(Cursor& c, CallFrame* f) {
  const uint32_t token = stream_.PeekDword(c);
  const int16_t n = static_cast<int16_t>(token >> 16);
  switch (token & 0xFFFF) {
    case tok::kLocalInt:
      if (f && n >= 0 && static_cast<uint32_t>(n) < f->counts.intLocals) {
        c += 4;
        return f->intLocals + n;
      }
      break;
    case tok::kLocalIntIndexed:
    case tok::kModuleIntIndexed:
      if (n == 1) {
        // token, extent (it only multiplies 0), subscript, base
        Cursor at = c + 8;
        if (at < stream_.limit4 && EnterNesting()) {
          const uint32_t sub = static_cast<uint32_t>(EvalIntInline(at, f));
          LeaveNesting();
          const uint32_t base = Dword(at);
          const int32_t index = static_cast<int32_t>(sub + base);
          const bool local = (token & 0xFFFF) == tok::kLocalIntIndexed;
          int32_t* array = local ? (f ? f->intLocals : nullptr) : intVars_.data();
          const uint32_t count =
              local ? (f ? f->counts.intLocals : 0) : static_cast<uint32_t>(intVars_.size());
          if (index >= 0 && static_cast<uint32_t>(index) < count) [[likely]] {
            c = at;
            return array + index;
          }
          NoSuchElement(c, at, index);
          c = at;
          return &scratchInt_;
        }
      }
      break;
    default:
      break;
  }
  return ResolveInt(c, f);
}

// A plain local or module real named by a variable token, else nullptr.
PELLAMY_ALWAYS_INLINE float* ScriptEngine::PlainReal(uint32_t token, CallFrame* f) {
  const int16_t n = static_cast<int16_t>(token >> 16);
  if (n < 0) return nullptr;
  switch (token & 0xFFFF) {
    case tok::kLocalReal:
      if (f && static_cast<uint32_t>(n) < f->counts.realLocals) return f->realLocals + n;
      return nullptr;
    case tok::kModuleReal:
      if (static_cast<size_t>(n) < realVars_.size()) return realVars_.data() + n;
      return nullptr;
    default:
      return nullptr;
  }
}

// The commonest operands, an integer literal and a plain integer local, read
// in place; a parenthesised expression, a variable, a call and a real
// literal without the general dispatch; everything else goes through Operand.
PELLAMY_ALWAYS_INLINE NumericValue ScriptEngine::FastOperand(Cursor& c, CallFrame* f) {
  if (c < stream_.limit6) [[likely]] {
    uint16_t t;
    uint32_t v;
    std::memcpy(&t, stream_.code + c, sizeof t);
    std::memcpy(&v, stream_.code + c + 2, sizeof v);
    if (t == tok::kIntLiteral) {
      c += 6;
      return {v, ValueKind::Int};
    }
    if (t == tok::kVarRef && (v & 0xFFFF) == tok::kLocalInt && f) {
      const int16_t n = static_cast<int16_t>(v >> 16);
      if (n >= 0 && static_cast<uint32_t>(n) < f->counts.intLocals) {
        c += 6;
        return {static_cast<uint32_t>(f->intLocals[n]), ValueKind::Int};
      }
    }
    if (t == tok::kOpen) {
      c += 2;
      return Parenthesised(c, f);
    }
    if (t == tok::kVarRef) {
      c += 2;
      return VariableValue(c, f);
    }
    if (t == tok::kCallValue) {
      c += 2;
      CallFromExpression(c, f);
      return result_.Numeric();
    }
    // Last, so that integer operands pay nothing for it.
    if (t == tok::kRealLiteral) {
      c += 6;
      return {v, ValueKind::Real};
    }
  }
  return Operand(c, f);
}

// Precedence climbing over the eleven binary levels: the same grouping,
// evaluation order and cursor movement as one function per level. The right
// operand of an operator is an operand, extended by recursion only when the
// operator after it binds tighter; so a flat expression costs no recursion.
PELLAMY_ALWAYS_INLINE NumericValue ScriptEngine::ClimbInline(NumericValue lhs, uint16_t t,
                                                             Cursor& c, CallFrame* f,
                                                             int minLevel) {
  // t is the token at c, already read.
  for (;;) {
    if (t > 0xFF) return lhs;
    const int level = kBinaryLevel[t];
    if (level < minLevel) return lhs;  // also every token that is no operator
    c += 2;
    if (level == kRangeLevel) {
      lhs = EvalRange(lhs, c, f);
      t = stream_.Peek(c);
      continue;
    }
    NumericValue rhs = FastOperand(c, f);
    uint16_t next = stream_.Peek(c);
    if (next <= 0xFF && kBinaryLevel[next] > level) {
      if (!EnterNesting()) return lhs;
      rhs = Climb(rhs, c, f, level + 1);
      LeaveNesting();
      next = stream_.Peek(c);
    }
    const uint16_t op = t;
    t = next;
    // Both integer: the commonest operators inline, each case naming its
    // token so that only that operator's code is inlined; a zero divisor
    // takes the general path, which records the error.
    if (!lhs.IsReal() && !rhs.IsReal()) {
      switch (op) {
        case tok::kAdd:
          if (arith::IntegerBinary(tok::kAdd, lhs, rhs, lhs) == arith::Status::Ok) continue;
          break;
        case tok::kSub:
          if (arith::IntegerBinary(tok::kSub, lhs, rhs, lhs) == arith::Status::Ok) continue;
          break;
        case tok::kMul:
          if (arith::IntegerBinary(tok::kMul, lhs, rhs, lhs) == arith::Status::Ok) continue;
          break;
        case tok::kBitAnd:
          if (arith::IntegerBinary(tok::kBitAnd, lhs, rhs, lhs) == arith::Status::Ok) continue;
          break;
        case tok::kEq:
          if (arith::IntegerBinary(tok::kEq, lhs, rhs, lhs) == arith::Status::Ok) continue;
          break;
        case tok::kNe:
          if (arith::IntegerBinary(tok::kNe, lhs, rhs, lhs) == arith::Status::Ok) continue;
          break;
        case tok::kLt:
          if (arith::IntegerBinary(tok::kLt, lhs, rhs, lhs) == arith::Status::Ok) continue;
          break;
        case tok::kLe:
          if (arith::IntegerBinary(tok::kLe, lhs, rhs, lhs) == arith::Status::Ok) continue;
          break;
        case tok::kGt:
          if (arith::IntegerBinary(tok::kGt, lhs, rhs, lhs) == arith::Status::Ok) continue;
          break;
        case tok::kGe:
          if (arith::IntegerBinary(tok::kGe, lhs, rhs, lhs) == arith::Status::Ok) continue;
          break;
        case tok::kBitOr:
          if (arith::IntegerBinary(tok::kBitOr, lhs, rhs, lhs) == arith::Status::Ok) continue;
          break;
        case tok::kBitXor:
          if (arith::IntegerBinary(tok::kBitXor, lhs, rhs, lhs) == arith::Status::Ok) continue;
          break;
        case tok::kMod:
          if (arith::IntegerBinary(tok::kMod, lhs, rhs, lhs) == arith::Status::Ok) continue;
          break;
        default:
          break;
      }
    } else {
      lhs = RealBinary(op, lhs, rhs);
      continue;
    }
    lhs = Binary(op, lhs, rhs);
  }
}

PELLAMY_ALWAYS_INLINE NumericValue ScriptEngine::EvalNumeric(Cursor& c, CallFrame* f,
                                                             int minLevel) {
  const NumericValue v = FastOperand(c, f);
  const uint16_t t = stream_.Peek(c);
  if (t > 0xFF || kBinaryLevel[t] < minLevel) return v;  // a lone operand
  return ClimbInline(v, t, c, f, minLevel);
}

PELLAMY_ALWAYS_INLINE int32_t ScriptEngine::EvalIntInline(Cursor& c, CallFrame* f) {
  const NumericValue v = EvalNumeric(c, f, 1);
  stream_.StepOverTerminator(c);
  return v.IsReal() ? TruncateReal(v.AsFloat()) : static_cast<int32_t>(v.bits);
}

}  // namespace pellamy
