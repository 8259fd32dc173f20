// Expressions and variables, evaluated straight from the token stream.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>

#include "base/error_codes.h"
#include "base/last_error.h"
#include "engine/arithmetic.h"
#include "engine/eval_inline.h"
#include "engine/script_engine.h"
#include "engine/tokens.h"

namespace pellamy {

// Evaluates numeric and string expressions in one pass over the token stream: a shared cursor
// moves forward as tokens are read, and no tree is built. Numeric entry points go through
// EvalNumeric, which takes operands from FastOperand or Operand and folds the binary operators by
// precedence; strings descend through StringExpression to StringOperand. Both reach variables
// through the Resolve functions, which turn a variable token into a pointer. Nothing is thrown on
// failure: the error goes into lastError_, a fault also sets halted_ and closes the stream, and
// callers get a placeholder value so that they can unwind normally.
static_assert(std::endian::native == std::endian::little,
              "stream words are read with plain loads of little-endian words");

namespace {

using arith::Flag;

}  // namespace

// ---- Entry points ------------------------------------------------------

int32_t ScriptEngine::EvalInt(Cursor& cursor, CallFrame* frame) {
  return EvalIntInline(cursor, frame);
}

// Level 1 is the loosest, so the whole expression is taken. The terminator is stepped over
// afterwards, so that the caller's next read starts at what follows it.
double ScriptEngine::EvalReal(Cursor& cursor, CallFrame* frame) {
  const NumericValue v = EvalNumeric(cursor, frame, 1);
  stream_.StepOverTerminator(cursor);
  return NumericToDouble(v);
}

// Keeps the kind the expression produced, where EvalInt and EvalReal convert it.
NumericValue ScriptEngine::EvalValue(Cursor& cursor, CallFrame* frame) {
  const NumericValue v = EvalNumeric(cursor, frame, 1);
  stream_.StepOverTerminator(cursor);
  return v;
}

// Reads one string operand, so a concatenation or comparison has to stand in string parentheses.
// The returned string is in none of the engine's own stores, so its length is added to
// nativeStringBytes_ for HeldStringBytes to count.
std::string ScriptEngine::EvalString(Cursor& cursor, CallFrame* frame) {
  std::string s;
  StringOperand(cursor, frame, s, false);
  nativeStringBytes_ += s.size();
  return s;
}

// Overwrites an error already recorded, unlike Fault, which keeps the first one.
void ScriptEngine::Stop() {
  lastError_ = kErrorRunStopped;
  halted_ = true;
  stream_.SetReadLimit(0);
}

// The zero read limit ends the parsing loops, which compare the cursor with the stream's limits
// and do not test halted_ themselves.
void ScriptEngine::Fault() {
  if (lastError_ == 0) lastError_ = kErrorInvalidProgram;
  halted_ = true;
  stream_.SetReadLimit(0);
}

// The detail has to be stored before Fault is called, because Fault sets lastError_ and the test
// would then never hold. A later failure leaves the first one's detail alone.
void ScriptEngine::FaultWith(FailureDetail detail) {
  if (lastError_ == 0) pendingDetail_ = detail;
  Fault();
}

// token is the cursor at the variable token and end the cursor just after its base word. Whether
// or not the details can be gathered, the call ends in a fault.
void ScriptEngine::NoSuchElement(Cursor token, Cursor end, int64_t index) {
  // Only the run's first failure is reported, and only a stream still
  // trusted is read back.
  if (lastError_ == 0 && !halted_) {
    const uint32_t word = stream_.PeekDword(token);
    const uint16_t kind = static_cast<uint16_t>(word);
    const int16_t n = static_cast<int16_t>(word >> 16);
    const bool indexed = (kind & ~tok::kKindMask) == (tok::kModuleIntIndexed & ~tok::kKindMask) ||
                         (kind & ~tok::kKindMask) == (tok::kLocalIntIndexed & ~tok::kKindMask);
    // A plain or reference token has no subscripts to report. The test on end makes sure that a
    // word after the token has been read, so that end - 4 cannot fall on the token itself.
    if (indexed && n >= 1 && static_cast<uint32_t>(n) <= kMissingSubscripts && end >= token + 8) {
      MissingElement& m = pendingElement_;
      m = MissingElement{};
      m.known = true;
      m.local = (kind & ~tok::kKindMask) == (tok::kLocalIntIndexed & ~tok::kKindMask);
      m.kind = static_cast<ValueKind>(kind & tok::kKindMask);
      m.offset = token;
      // The base is the last word read for an indexed token.
      m.first = stream_.PeekDword(end - 4);
      m.count = static_cast<uint32_t>(n);
      if (n == 1) {
        m.extents[0] = stream_.PeekDword(token + 4);
        // With one subscript the value is worked back from the index: base 10 and index 17 give
        // subscript 7. The unsigned subtraction undoes the wrapping addition that formed the
        // index.
        m.subscripts[0] = static_cast<int32_t>(static_cast<uint32_t>(index) - m.first);
      } else {
        // With several subscripts the index cannot be taken apart again, so the values
        // SubscriptedElement kept are used.
        std::copy_n(lastSubscripts_, n, m.subscripts);
        std::copy_n(lastExtents_, n, m.extents);
      }
    }
  }
  FaultWith(FailureDetail::NoSuchElement);
}

// Takes back the units already counted for the level that is refused. A caller that gets here must
// therefore not call LeaveNesting for them as well.
bool ScriptEngine::NestingExceeded(int32_t units) {
  expressionDepth_ -= units;
  FaultWith(FailureDetail::ExpressionNesting);
  return false;
}

// ---- Numeric expressions -----------------------------------------------

NumericValue ScriptEngine::Climb(NumericValue lhs, Cursor& c, CallFrame* f, int minLevel) {
  // ClimbInline is forced inline and recurses through this ordinary function. It expects the token
  // at the cursor to have been read, hence the Peek.
  return ClimbInline(lhs, stream_.Peek(c), c, f, minLevel);
}

// a InRange b RangeTo c, with b and c parsed at the range level itself so
// that a nested range groups to the right. Without RangeTo, b is dropped.
NumericValue ScriptEngine::EvalRange(NumericValue a, Cursor& c, CallFrame* f) {
  if (!EnterNesting()) return a;
  // Parsing at the range level takes in tighter operators and stops at looser ones: in 5 InRange 1
  // + 1 RangeTo 9 the lower bound is 2. RangeTo has no entry in kBinaryLevel, so it ends the
  // bound.
  const NumericValue b = EvalNumeric(c, f, kRangeLevel);
  if (stream_.Peek(c) != tok::kRangeTo || c >= stream_.limit2) {
    LeaveNesting();
    return a;
  }
  c += 2;
  const NumericValue hi = EvalNumeric(c, f, kRangeLevel);
  LeaveNesting();
  return arith::InRange(a, b, hi);
}

// Does not halt, so evaluation goes on with a zero of the left operand's kind: integer 7 over 0
// gives integer 0. If an error is already pending, it is kept and the left operand is returned
// unchanged.
NumericValue ScriptEngine::DivisionByZero(NumericValue left) {
  if (lastError_ != 0) return left;
  lastError_ = kErrorDivisionByZero;
  return {0, left.kind};
}

// A status other than success or a zero divisor means that the token and operands do not form a
// valid operation, which counts as a malformed program.
NumericValue ScriptEngine::Binary(uint16_t t, NumericValue a, NumericValue b) {
  NumericValue r;
  switch (arith::Binary(t, a, b, r)) {
    case arith::Status::Ok:
      return r;
    case arith::Status::DivisionByZero:
      return DivisionByZero(a);
    default:
      Fault();
      return {};
  }
}

// ClimbInline comes here when at least one side is real, and both are computed as doubles. The
// fallback passes the original operands, so that Binary still sees their kinds.
NumericValue ScriptEngine::RealBinary(uint16_t t, NumericValue a, NumericValue b) {
  NumericValue r;
  if (arith::RealOrderOrArithmetic(t, NumericToDouble(a), NumericToDouble(b), r)) return r;
  return Binary(t, a, b);  // the other operators, the division error and faults
}

// Levels 12 to 15. A cast takes a level-12 operand (casts nest); the sign,
// not and complement prefixes take a level-14 operand; the relabelling
// prefixes take a primary.
NumericValue ScriptEngine::Operand(Cursor& c, CallFrame* f) {
  const uint16_t t = Word(c);
  // The mask drops the low four bits, so one case covers a whole token group. Primary checks the
  // exact token itself and faults on one it does not know.
  switch (t & tok::kGroupMask) {
    case 0x00:
    case tok::kOpen:
      return Primary(t, c, f);
    case tok::kToInt: {
      // The group has room for tokens beyond the last cast; they leave the switch and fault below.
      if (t > tok::kToReal) break;
      // A program can chain casts without limit, and each one recurses, so each is counted as
      // nesting.
      if (!EnterNesting()) return {};
      const NumericValue v = Operand(c, f);
      LeaveNesting();
      return Applied(t, v);
    }
    case tok::kPlus: {
      // The prefix is followed by a relabelling prefix or a primary, never directly by another
      // sign: a second sign reaches Primary and faults unless a parenthesis stands between them.
      // With no recursion into Operand, no nesting is counted.
      const uint16_t u = Word(c);
      return Applied(t, (u & tok::kGroupMask) == tok::kAsInt ? Relabel(u, c, f) : Primary(u, c, f));
    }
    case tok::kAsInt:
      return Relabel(t, c, f);
    default:
      break;
  }
  Fault();
  return {};
}

// Takes exactly one primary, so two relabelling prefixes in a row fault.
NumericValue ScriptEngine::Relabel(uint16_t t, Cursor& c, CallFrame* f) {
  return Applied(t, Primary(Word(c), c, f));
}

NumericValue ScriptEngine::Applied(uint16_t prefix, NumericValue v) {
  NumericValue r;
  if (arith::Prefix(prefix, v, r) == arith::Status::Ok) return r;
  Fault();
  return {};
}

// A primary whose token t has been read.
NumericValue ScriptEngine::Primary(uint16_t t, Cursor& c, CallFrame* f) {
  switch (t) {
    case tok::kIntLiteral:
      return {Dword(c), ValueKind::Int};
    case tok::kVarRef:
      return VariableValue(c, f);
    case tok::kRealLiteral:
      // The word already holds the bits of a single-precision float and is stored unconverted, as
      // NumericValue keeps reals.
      return {Dword(c), ValueKind::Real};
    case tok::kStringTest:
      return Flag(StringOperandTruth(c, f), ValueKind::Int);
    case tok::kOpen:
      return Parenthesised(c, f);
    case tok::kCallValue:
      CallFromExpression(c, f);
      // The value has to be taken from result_ at once, before another call can replace it.
      return result_.Numeric();
    default:
      Fault();
      return {};
  }
}

// VarRef has been read: the element named by the token that follows.
NumericValue ScriptEngine::VariableValue(Cursor& c, CallFrame* f) {
  // Only peeks at the kind bits, since the resolvers read the token themselves.
  switch (stream_.PeekDword(c) & tok::kKindMask) {
    case static_cast<uint32_t>(ValueKind::Int):
      return {static_cast<uint32_t>(*ResolveIntFast(c, f)), ValueKind::Int};
    case static_cast<uint32_t>(ValueKind::UInt):
      // Unsigned elements come through the same int32_t pointer as signed ones; only the kind
      // label differs.
      return {static_cast<uint32_t>(*ResolveInt(c, f)), ValueKind::UInt};
    case static_cast<uint32_t>(ValueKind::Real):
      if (const float* r = PlainReal(stream_.PeekDword(c), f)) {
        // PlainReal looks at the token without moving the cursor, so the token is skipped here.
        c += 4;
        return NumericValue::Real(*r);
      }
      return {std::bit_cast<uint32_t>(*ResolveReal(c, f)), ValueKind::Real};
    default:
      Fault();
      return {};
  }
}

// Open has been read: a whole expression, then Close when present.
NumericValue ScriptEngine::Parenthesised(Cursor& c, CallFrame* f) {
  if (!EnterNesting()) return {};
  // Inside parentheses the level starts again at 1, so in 2 * (3 + 4) the looser addition is taken
  // whole and the result is 14.
  const NumericValue v = EvalNumeric(c, f, 1);
  LeaveNesting();
  if (c < stream_.limit2 && stream_.Peek(c) == tok::kClose) c += 2;
  return v;
}

// A call inside an expression: the callee reads its arguments from a
// private cursor that starts after the selector; the caller continues
// where the callee stopped. A failing procedure leaves its code pending so
// that the statement completes and the run then fails.
void ScriptEngine::CallFromExpression(Cursor& c, CallFrame* f) {
  // The low half of the selector tells a module procedure (zero) from a native (any other value);
  // the high half is the signed number of the callee.
  const uint32_t selector = Dword(c);
  if (halted_) return;
  const int32_t id = static_cast<int16_t>(selector >> 16);
  Cursor at = c;
  if ((selector & 0xFFFF) == 0) {
    // A nonzero code replaces an earlier pending one, but halted_ is not set here.
    if (const uint32_t code = Run(id, true, &at, f, {})) lastError_ = code;
  } else {
    // A native's arguments may call natives again: count the nesting, and
    // watch the stack, since natives' own frames are not counted.
    if (!EnterNesting(kNativeCallUnits)) return;
    if (StackExhausted()) {
      // Returns the units just entered, so LeaveNesting is skipped on this path. The caller's
      // cursor stays just after the selector.
      NestingExceeded(kNativeCallUnits);
      return;
    }
    CallNative(id, at, f);
    LeaveNesting(kNativeCallUnits);
  }
  c = at;
}

// ---- Strings -------------------------------------------------------------

bool ScriptEngine::NoMemoryForString() {
  // Records the first error without halting. The false result lets a caller fail in one return
  // statement.
  if (lastError_ == 0) lastError_ = kErrorNoMemoryForModule;
  return false;
}

// Adds up lengths, not capacities, over every place that holds string text. A borrow counts only
// own_, because its view may point into a variable that is already counted. The cost grows with
// the number of strings held.
size_t ScriptEngine::HeldStringBytes() const {
  size_t total = result_.textValue.size() + scratchString_.size() + nativeStringBytes_;
  for (const std::string& s : stringVars_) total += s.size();
  arena_.strings.ForEach([&total](const std::string& s) { total += s.size(); });
  for (const Temporary* t = temporaries_; t != nullptr; t = t->next_) total += t->text.size();
  for (const StringBorrow* b = borrows_; b != nullptr; b = b->next_) total += b->own_.size();
  return total;
}

// An exact count is taken here, so the running growth starts again from zero. A total equal to the
// bound still fits: with a bound of 1000 and 900 bytes held, 100 more are accepted and 101 are
// refused.
bool ScriptEngine::StringTotalFits(size_t added) {
  stringGrowth_ = 0;
  if (HeldStringBytes() + added <= stringBound_) return true;
  return NoMemoryForString();
}

void ScriptEngine::CopyString(std::string& out, std::string_view text) {
  // When the text does not fit, out keeps its old contents.
  if (!StringFitsAs(out.size(), text.size())) return;
  // A buffer far larger than the copy is given back: the bound counts
  // lengths, so a string must not keep the room of a longer one it held.
  if (out.capacity() > kKeptStringCapacity && out.capacity() / 2 > text.size()) {
    // Above the kept size, a capacity of 10000 with a text of 100 bytes is replaced, since 5000
    // exceeds 100. The new string is built before the swap, so text may even be a view of out.
    std::string(text).swap(out);
  } else {
    out.assign(text);
  }
}

// One string operand into out (replacing or appending). A word that starts
// no operand leaves the cursor and gives the empty string.
void ScriptEngine::StringOperand(Cursor& c, CallFrame* f, std::string& out, bool append) {
#ifdef PELLAMY_FUZZ_BUDGET
  // The destructor charges the final length of out on every way out of the function.
  struct Charge {
    const std::string& out;
    ~Charge() { ChargeFuzzBudget(out.size()); }
  } charge{out};
#endif
  switch (stream_.Peek(c)) {
    case tok::kStrLiteral: {
      c += 2;
      const Cursor start = c;
      // Words up to and including the first whose second byte is NUL.
      for (;;) {
        // A literal with no ending word would run past the stream, so it faults and leaves out
        // unchanged.
        if (c >= stream_.limit2) {
          Fault();
          return;
        }
        // Only the second byte is tested, so the cursor moves in whole words.
        const uint8_t high = stream_.code[c + 1];
        c += 2;
        if (high == 0) break;
      }
      const char* bytes = reinterpret_cast<const char*>(stream_.code + start);
      // The count still includes the padding: abc is stored as the words ab and c-NUL, so n is 4
      // and the search for NUL cuts it to 3. For ab, followed by a word of two NULs, 4 becomes 2.
      size_t n = c - start;
      if (const void* nul = std::memchr(bytes, 0, n))
        n = static_cast<size_t>(static_cast<const char*>(nul) - bytes);
      if (append) {
        if (StringFits(out.size(), n)) out.append(bytes, n);
      } else {
        CopyString(out, std::string_view(bytes, n));
      }
      return;
    }
    case tok::kStrVar: {
      c += 2;
      // Never null: a failed lookup gives the cleared scratch string. When out is itself the
      // variable being read, replacing needs no copy.
      const std::string* s = ResolveString(c, f);
      if (append) {
        if (StringFits(out.size(), s->size())) out.append(*s);
      } else if (s != &out) {
        CopyString(out, *s);
      }
      return;
    }
    case tok::kStrOpen: {
      c += 2;
      // The inner expression overwrites its target as it goes, so it is built apart from out,
      // whose text an append must keep. As a Temporary its bytes are counted while the expression
      // runs.
      Temporary s(*this);
      StringExpression(c, f, 1, s.text);
      if (c < stream_.limit2 && stream_.Peek(c) == tok::kStrClose) c += 2;
      if (append) {
        if (StringFits(out.size(), s.text.size())) out.append(s.text);
      } else {
        out = std::move(s.text);
      }
      return;
    }
    case tok::kStrCall: {
      if (c >= stream_.limit2) break;
      c += 2;
      CallFromExpression(c, f);
      if (append) {
        if (StringFits(out.size(), result_.textValue.size())) out.append(result_.textValue);
      } else {
        CopyString(out, result_.textValue);
      }
      return;
    }
    default:
      break;
  }
  // An append adds nothing and keeps what was there.
  if (!append) out.clear();
}

// Views a literal in the stream or a variable's own buffer without copying; any other operand is
// built in own_. A viewed variable must not change while view_ still points into it.
ScriptEngine::StringBorrow::StringBorrow(ScriptEngine& engine, Cursor& c, CallFrame* f)
    : engine_(engine), next_(engine.borrows_) {
  // Linked before the operand is evaluated, so that a nested call which detaches borrows or counts
  // string bytes reaches this one too.
  engine.borrows_ = this;
  switch (engine.stream_.Peek(c)) {
    case tok::kStrLiteral: {
      if (c >= engine.stream_.limit2) break;
      c += 2;
      const Cursor start = c;
      for (;;) {
        if (c >= engine.stream_.limit2) {
          engine.Fault();
          return;
        }
        const uint8_t high = engine.stream_.code[c + 1];
        c += 2;
        if (high == 0) break;
      }
      const char* bytes = reinterpret_cast<const char*>(engine.stream_.code + start);
      size_t n = c - start;
      if (const void* nul = std::memchr(bytes, 0, n))
        n = static_cast<size_t>(static_cast<const char*>(nul) - bytes);
      view_ = std::string_view(bytes, n);
      break;
    }
    case tok::kStrVar: {
      if (c >= engine.stream_.limit2) break;
      c += 2;
      const std::string* s = engine.ResolveString(c, f);
      view_ = *s;
      break;
    }
    default:
      // StringOperand makes its own fuzz charge, so this path returns before the charge below,
      // which serves the two cases that bypass it.
      engine.StringOperand(c, f, own_, false);
      view_ = own_;
      return;
  }
#ifdef PELLAMY_FUZZ_BUDGET
  ChargeFuzzBudget(view_.size());
#endif
}

ScriptEngine::StringBorrow::~StringBorrow() {
  // Walks the links rather than the nodes, so the head needs no special case. The borrow must
  // still be in the list, because the loop has no end test; the newest is found at once.
  StringBorrow** at = &engine_.borrows_;
  while (*at != this) at = &(*at)->next_;
  *at = next_;
}

void ScriptEngine::DetachBorrows() {
  for (StringBorrow* b = borrows_; b != nullptr; b = b->next_) b->Detach();
}

// A plain variable is tested in place, without copying its text. Any nonempty string is true,
// whatever it contains.
bool ScriptEngine::StringOperandTruth(Cursor& c, CallFrame* f) {
  const uint16_t t = stream_.Peek(c);
  if (t == tok::kStrVar && c < stream_.limit2) {
    c += 2;
    return !ResolveString(c, f)->empty();
  }
  std::string s;
  StringOperand(c, f, s, false);
  return !s.empty();
}

// Five levels, loosest first: equality, ordering, range, concatenation,
// operand. Comparisons give the true string or the empty string.
void ScriptEngine::StringExpression(Cursor& c, CallFrame* f, int level, std::string& out) {
  switch (level) {
    case 1: {
      // One charge covers the fixed descent from level 1 to the operand. Deeper recursion comes
      // back here through a string parenthesis, while the range level, which calls itself, makes
      // its own charge.
      if (!EnterNesting(kStringExpressionUnits)) {
        out.clear();
        return;
      }
      StringExpression(c, f, 2, out);
      while ((stream_.Peek(c) & tok::kGroupMask) == tok::kStrEq && c < stream_.limit2) {
        const uint16_t t = stream_.Peek(c);
        c += 2;
        Temporary b(*this);
        StringExpression(c, f, 2, b.text);
        bool v = false;
        arith::TextComparison(t, out, b.text, v);
        // The result becomes the left side of the next comparison, so a chain groups to the left:
        // the third operand is compared with the truth string of the first two.
        out = TruthString(v);
      }
      LeaveNesting(kStringExpressionUnits);
      return;
    }
    case 2: {
      StringExpression(c, f, 3, out);
      while ((stream_.Peek(c) & tok::kGroupMask) == tok::kStrLt && c < stream_.limit2) {
        const uint16_t t = stream_.Peek(c);
        c += 2;
        Temporary b(*this);
        StringExpression(c, f, 3, b.text);
        bool v = false;
        if (arith::TextComparison(t, out, b.text, v) != arith::Status::Ok) {
          // The ordering group has tokens that are no comparison. Returning directly is enough,
          // since the nesting units are held by level 1, which gives them back.
          Fault();
          out.clear();
          return;
        }
        out = TruthString(v);
      }
      return;
    }
    case 3: {
      StringExpression(c, f, 4, out);
      if (stream_.Peek(c) != tok::kStrInRange || c >= stream_.limit2) return;
      c += 2;
      if (!EnterNesting(kStringRangeUnits)) {
        out.clear();
        return;
      }
      Temporary lo(*this);
      // The bounds are parsed at this same level, so a nested range belongs to the bound it stands
      // in.
      StringExpression(c, f, 3, lo.text);
      // Without the upper bound the lower one is dropped and out keeps the left operand.
      if (stream_.Peek(c) != tok::kStrRangeTo || c >= stream_.limit2) {
        LeaveNesting(kStringRangeUnits);
        return;
      }
      c += 2;
      Temporary hi(*this);
      StringExpression(c, f, 3, hi.text);
      LeaveNesting(kStringRangeUnits);
      out = TruthString(arith::TextInRange(out, lo.text, hi.text));
      return;
    }
    default: {
      StringOperand(c, f, out, false);
      while ((stream_.Peek(c) & tok::kGroupMask) == tok::kStrConcat && c < stream_.limit2) {
        c += 2;
        // Each further operand is appended to out directly, so a long chain needs no temporary for
        // its partial results.
        StringOperand(c, f, out, true);
      }
      return;
    }
  }
}

// ---- Variables -----------------------------------------------------------

// Element index of an indexed token whose word has been read: for each
// subscript, acc = acc * extent + subscript (wrapping), then the base.
PELLAMY_ALWAYS_INLINE int64_t ScriptEngine::IndexedElement(Cursor& c, CallFrame* f,
                                                           int16_t subscripts) {
  if (subscripts == 1) {
    // One subscript: its extent only multiplies 0.
    Dword(c);
    // The index -1 is refused by Element, so the caller ends in NoSuchElement, which keeps the
    // nesting error already recorded.
    if (!EnterNesting()) return -1;
    const int32_t sub = EvalIntInline(c, f);
    LeaveNesting();
    // The base follows the subscript in the stream, so it can only be read now. The addition wraps
    // as unsigned: subscript 3 with base 0xFFFFFFFF gives index 2, which is how a negative base
    // works.
    return static_cast<int32_t>(static_cast<uint32_t>(sub) + Dword(c));
  }
  return SubscriptedElement(c, f, subscripts);
}

// More than one subscript: out of line, so that the arrays kept for
// NoSuchElement take no room in the frames of the callers' recursion.
int64_t ScriptEngine::SubscriptedElement(Cursor& c, CallFrame* f, int16_t subscripts) {
  uint32_t acc = 0;
  // Kept for NoSuchElement once all are known (a subscript's own
  // subscripts would overwrite them).
  int32_t subs[kMissingSubscripts];
  uint32_t extents[kMissingSubscripts];
  for (int i = 0; i < subscripts; ++i) {
    const uint32_t extent = Dword(c);
    if (!EnterNesting()) return -1;
    const int32_t sub = EvalIntInline(c, f);
    LeaveNesting();
    // With extents 3 and 4, subscripts 2 and 1 and base 5, acc goes 2, then 2 * 4 + 1 = 9, and the
    // index is 14. The first extent only multiplies zero.
    acc = acc * extent + static_cast<uint32_t>(sub);
    // Subscripts beyond the kept number still count towards the index; they are only left out of
    // the error details.
    if (i < static_cast<int>(kMissingSubscripts)) {
      subs[i] = sub;
      extents[i] = extent;
    }
  }
  // A zero or negative subscript count skips the loop and copies nothing, which leaves the base
  // alone as the index.
  const int kept = std::min(static_cast<int>(subscripts), static_cast<int>(kMissingSubscripts));
  std::copy_n(subs, kept, lastSubscripts_);
  std::copy_n(extents, kept, lastExtents_);
  acc += Dword(c);
  return static_cast<int32_t>(acc);
}

namespace {
// Both sides are compared as int64_t, so a negative index stays negative instead of turning into a
// large unsigned one. Null means that there is no such element.
template <class T>
T* Element(T* array, uint32_t count, int64_t index) {
  return index >= 0 && index < static_cast<int64_t>(count) ? array + index : nullptr;
}
template <class T>
T* Element(std::vector<T>& array, int64_t index) {
  return index >= 0 && index < static_cast<int64_t>(array.size()) ? array.data() + index : nullptr;
}
}  // namespace

// Never returns null: after a failure the caller gets scratchInt_, which it can read or write
// without touching a variable. The starting cursor is kept because NoSuchElement reads the token
// again.
int32_t* ScriptEngine::ResolveInt(Cursor& c, CallFrame* f) {
  const Cursor at = c;
  const uint32_t token = Dword(c);
  const int16_t n = static_cast<int16_t>(token >> 16);
  int32_t* p = nullptr;
  int64_t index = 0;
  switch (token & 0xFFFF) {
    case tok::kLocalInt:
      if (f) p = Element(f->intLocals, f->counts.intLocals, n);
      break;
    case tok::kModuleIntIndexed:
      p = Element(intVars_, index = IndexedElement(c, f, n));
      break;
    case tok::kModuleUIntIndexed:
      // An unsigned element may be accessed through a pointer to its signed counterpart, so one
      // return type serves both kinds.
      p = reinterpret_cast<int32_t*>(Element(uintVars_, index = IndexedElement(c, f, n)));
      break;
    case tok::kLocalIntIndexed:
      // The subscripts are evaluated even without a frame, so that the cursor still moves past
      // them.
      index = IndexedElement(c, f, n);
      if (f) p = Element(f->intLocals, f->counts.intLocals, index);
      break;
    case tok::kLocalUIntIndexed:
      index = IndexedElement(c, f, n);
      if (f) p = reinterpret_cast<int32_t*>(Element(f->uintLocals, f->counts.uintLocals, index));
      break;
    default:
      p = IntSlot(token, f);
      break;
  }
  if (p) [[likely]]
    return p;
  // For a token without subscripts the index is still 0, and NoSuchElement does not use it.
  NoSuchElement(at, c, index);
  return &scratchInt_;
}

// Works as ResolveInt does, with scratchReal_ standing in after a failure.
float* ScriptEngine::ResolveReal(Cursor& c, CallFrame* f) {
  const Cursor at = c;
  const uint32_t token = Dword(c);
  const int16_t n = static_cast<int16_t>(token >> 16);
  float* p = nullptr;
  int64_t index = 0;
  switch (token & 0xFFFF) {
    case tok::kModuleRealIndexed:
      p = Element(realVars_, index = IndexedElement(c, f, n));
      break;
    case tok::kLocalRealIndexed:
      index = IndexedElement(c, f, n);
      if (f) p = Element(f->realLocals, f->counts.realLocals, index);
      break;
    default:
      p = RealSlot(token, f);
      break;
  }
  if (p) [[likely]]
    return p;
  NoSuchElement(at, c, index);
  return &scratchReal_;
}

std::string* ScriptEngine::ResolveString(Cursor& c, CallFrame* f) {
  const Cursor at = c;
  const uint32_t token = Dword(c);
  const int16_t n = static_cast<int16_t>(token >> 16);
  std::string* p = nullptr;
  int64_t index = 0;
  switch (token & 0xFFFF) {
    case tok::kModuleStringIndexed:
      p = Element(stringVars_, index = IndexedElement(c, f, n));
      break;
    case tok::kLocalStringIndexed:
      index = IndexedElement(c, f, n);
      if (f) p = Element(f->stringLocals, f->counts.stringLocals, index);
      break;
    default:
      p = StringSlot(token, f);
      break;
  }
  if (p) [[likely]]
    return p;
  NoSuchElement(at, c, index);
  // Cleared because an earlier failed lookup may have let its caller write text here.
  scratchString_.clear();
  return &scratchString_;
}

// Handles the tokens without subscripts. A missing frame, a number out of range and an unknown
// token all give null, which the resolver turns into a fault.
int32_t* ScriptEngine::IntSlot(uint32_t token, CallFrame* f) {
  const int16_t n = static_cast<int16_t>(token >> 16);
  switch (token & 0xFFFF) {
    case tok::kModuleInt:
      return Element(intVars_, n);
    case tok::kModuleUInt:
      return reinterpret_cast<int32_t*>(Element(uintVars_, n));
    case tok::kLocalInt:
      return f ? Element(f->intLocals, f->counts.intLocals, n) : nullptr;
    case tok::kLocalUInt:
      return f ? reinterpret_cast<int32_t*>(Element(f->uintLocals, f->counts.uintLocals, n))
               : nullptr;
    case tok::kRefInt: {
      // A reference slot holds the address of a variable elsewhere. The slot itself may be missing
      // or may hold null, and both come back as null.
      int32_t** slot = f ? Element(f->intRefs, f->counts.intRefs, n) : nullptr;
      return slot ? *slot : nullptr;
    }
    case tok::kRefUInt: {
      int32_t** slot = f ? Element(f->uintRefs, f->counts.uintRefs, n) : nullptr;
      return slot ? *slot : nullptr;
    }
    default:
      return nullptr;
  }
}

float* ScriptEngine::RealSlot(uint32_t token, CallFrame* f) {
  const int16_t n = static_cast<int16_t>(token >> 16);
  switch (token & 0xFFFF) {
    case tok::kModuleReal:
      return Element(realVars_, n);
    case tok::kLocalReal:
      return f ? Element(f->realLocals, f->counts.realLocals, n) : nullptr;
    case tok::kRefReal: {
      float** slot = f ? Element(f->realRefs, f->counts.realRefs, n) : nullptr;
      return slot ? *slot : nullptr;
    }
    default:
      return nullptr;
  }
}

std::string* ScriptEngine::StringSlot(uint32_t token, CallFrame* f) {
  const int16_t n = static_cast<int16_t>(token >> 16);
  switch (token & 0xFFFF) {
    case tok::kModuleString:
      return Element(stringVars_, n);
    case tok::kLocalString:
      return f ? Element(f->stringLocals, f->counts.stringLocals, n) : nullptr;
    case tok::kRefString: {
      std::string** slot = f ? Element(f->stringRefs, f->counts.stringRefs, n) : nullptr;
      return slot ? *slot : nullptr;
    }
    default:
      return nullptr;
  }
}

// The pointer refers to the variable's own storage, so writes go straight into it. It must not be
// kept beyond a change that moves or ends that storage.
int32_t* ScriptEngine::RefIntVar(Cursor& cursor, CallFrame* frame) {
  return ResolveInt(cursor, frame);
}
float* ScriptEngine::RefRealVar(Cursor& cursor, CallFrame* frame) {
  return ResolveReal(cursor, frame);
}
std::string* ScriptEngine::RefStringVar(Cursor& cursor, CallFrame* frame) {
  return ResolveString(cursor, frame);
}

}  // namespace pellamy
