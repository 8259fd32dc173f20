/*
 * Assembles small programs word by word, runs them in the script engine and checks the values,
 * kinds, cursor positions, error codes and variables they leave. In the shared fixture, code goes
 * through a program builder into a module writer, the writer's bytes are loaded into a new engine,
 * and a procedure is run by its index. Test natives copy what the evaluator hands them into
 * vectors of the fixture, which the tests compare afterwards. Tables of cases reuse one fixture,
 * so the old engine and the old code must be dropped before the next row is built. The last test
 * compiles random source text instead and compares two ways of running it.
 */
#include <gtest/gtest.h>

#include <atomic>

#include <bit>
#include <chrono>
#include <climits>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/error_codes.h"
#include "base/last_error.h"
#include "engine/script_engine.h"
#include "tests/support/token_builder.h"
#include "engine/tokens.h"
#include "module/module_writer.h"
#include "tools/plw/compiler/compiler.h"

namespace pellamy {
namespace {

using namespace tb;  // NOLINT: the assembler's vocabulary reads like the stream

// Test natives. The engine has none of its own; these observe what the
// evaluator hands a native and set results the way natives do.
constexpr int32_t kProbeValue = 900;   // EvalValue, records value and cursor
constexpr int32_t kProbeString = 901;  // EvalString, records string and cursor
constexpr int32_t kProbeReal = 903;    // EvalReal, records the double
constexpr int32_t kSetString = 904;    // SetResultString(EvalString)
constexpr int32_t kSetInt = 905;       // SetResultInt(EvalInt)
constexpr int32_t kSetUInt = 906;      // SetResultUInt(EvalInt)
constexpr int32_t kSetReal = 907;      // SetResultReal(EvalReal)
constexpr int32_t kNoResult = 908;     // reads nothing, stores nothing
constexpr int32_t kNestedClick = 909;  // EvalInt x, then RaiseOnClick(1, x, 3)
constexpr int32_t kTrace = 911;        // EvalInt n, records n, SetResultInt(n)

// Comparing bit patterns tells 0.0 from -0.0 and lets a NaN equal itself, which comparing the
// floats would not.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

Code I(int32_t v) { return Int(v); }
// An unsigned operand is a signed literal behind a relabelling prefix, so U(-1) reads as
// 4294967295. The prefix takes a word of its own, which counts in the size of the code.
Code U(int32_t v) { return Prefix(tok::kAsUInt, Int(v)); }
Code R(float v) { return Real(v); }
Code ModInt(int32_t i) { return Var(tok::kModuleInt, i); }
Code ModUInt(int32_t i) { return Var(tok::kModuleUInt, i); }
Code ModStr(int32_t i) { return Var(tok::kModuleString, i); }
Code ModReal(int32_t i) { return Var(tok::kModuleReal, i); }
Code LocInt(int32_t i) { return Var(tok::kLocalInt, i); }

// Puts open depth times, then inner, then close depth times: a depth of 2 with parentheses around
// 1 gives ((1)). An empty close makes a chain of prefixes, as used for nested casts.
Code Nest(int depth, const Code& inner, const Code& open, const Code& close) {
  Code c;
  for (int i = 0; i < depth; ++i) c += open;
  c += inner;
  for (int i = 0; i < depth; ++i) c += close;
  return c;
}

// Holds one module under construction, the engine that runs it and what the natives saw. The
// members are public because the tables of malformed modules build their code through a reference
// to the fixture.
class Engine : public ::testing::Test {
 public:
  ModuleWriter w;
  // Built on w, so it has to be declared after it. Code and procedures put through p land in w,
  // and tests that empty w's vectors therefore start p's output afresh.
  Program p{w};
  Host host;
  // Empty until the first load. Resetting it is how a test makes the next Run build and load the
  // module again.
  std::unique_ptr<ScriptEngine> engine;

  std::vector<NumericValue> values;
  std::vector<std::string> strings;
  std::vector<double> reals;
  // Cursor positions after an operand was read, one for each call of the value and string probes.
  // They show that evaluation consumed the right number of words.
  std::vector<Cursor> ends;
  std::vector<int32_t> trace;
  // What each nested click returned, in the order the clicks were raised.
  std::vector<bool> nestedResults;

  // These sizes are the limits that element tests work against: with 8 integers, ModInt(7) is the
  // last valid element. Tests that need other sizes change the counts before the module is built.
  Engine() {
    w.intCount = 8;
    w.uintCount = 4;
    w.stringCount = 4;
    w.realCount = 4;
    w.moduleName = "EngineTest";
  }

  // The natives that record capture this, so what they see ends up in the fixture whichever engine
  // runs them. A new engine knows none of them, so this is called again for each one that is made.
  void RegisterTestNatives(ScriptEngine& e) {
    e.RegisterNative(kProbeValue, [this](ScriptEngine& en, Cursor& c, CallFrame* f) {
      values.push_back(en.EvalValue(c, f));
      // The evaluator takes the cursor by reference and moves it, so this copy, made after the
      // evaluation, is the position of the first word behind the operand.
      ends.push_back(c);
    });
    e.RegisterNative(kProbeString, [this](ScriptEngine& en, Cursor& c, CallFrame* f) {
      strings.push_back(en.EvalString(c, f));
      ends.push_back(c);
    });
    e.RegisterNative(kProbeReal, [this](ScriptEngine& en, Cursor& c, CallFrame* f) {
      reals.push_back(en.EvalReal(c, f));
    });
    e.RegisterNative(kSetString, [](ScriptEngine& en, Cursor& c, CallFrame* f) {
      en.SetResultString(en.EvalString(c, f));
    });
    e.RegisterNative(kSetInt, [](ScriptEngine& en, Cursor& c, CallFrame* f) {
      en.SetResultInt(en.EvalInt(c, f));
    });
    e.RegisterNative(kSetUInt, [](ScriptEngine& en, Cursor& c, CallFrame* f) {
      // The cast keeps the 32 bits, so an argument of -1 is stored as 4294967295 with the unsigned
      // kind.
      en.SetResultUInt(static_cast<uint32_t>(en.EvalInt(c, f)));
    });
    e.RegisterNative(kSetReal, [](ScriptEngine& en, Cursor& c, CallFrame* f) {
      en.SetResultReal(static_cast<float>(en.EvalReal(c, f)));
    });
    e.RegisterNative(kNoResult, [](ScriptEngine&, Cursor&, CallFrame*) {});
    // Reads its argument before raising the click, so a code left pending by that argument is
    // already there when the nested run starts.
    e.RegisterNative(kNestedClick, [this](ScriptEngine& en, Cursor& c, CallFrame* f) {
      const int32_t x = en.EvalInt(c, f);
      nestedResults.push_back(en.RaiseOnClick(1, x, 3));
    });
    e.RegisterNative(kTrace, [this](ScriptEngine& en, Cursor& c, CallFrame* f) {
      const int32_t n = en.EvalInt(c, f);
      trace.push_back(n);
      // Handing n back as the result lets a traced call stand as an operand, so one expression can
      // show both its value and the order of its evaluation.
      en.SetResultInt(n);
    });
  }

  // Replaces any earlier engine, so variables, results and decoded statements of a former run are
  // gone. The module comes from the bytes in memory, and the path given here only names it.
  bool LoadImage(const std::vector<uint8_t>& image) {
    engine = std::make_unique<ScriptEngine>("engine_test.plw", host, "engine_test.ini");
    RegisterTestNatives(*engine);
    return engine->LoadModuleBytes(image);
  }
  // The image is a snapshot of the writer. Code added after this call reaches the engine only
  // through another load.
  bool Load() { return LoadImage(w.BuildImage()); }

  // A procedure without parameters whose body is code.
  int32_t Proc(const Code& body, ModuleWriter::Procedure record = {}) {
    // The record has to be opened before the body is put, because the body becomes the code that
    // follows it. The body must bring its own return statement, as nothing is appended here.
    const int32_t index = p.Procedure(std::move(record));
    p.Put(body);
    return index;
  }

  // Loads and runs procedure `index` from the host; code is 0 on success.
  uint32_t Run(int32_t index, std::span<void* const> args = {}) {
    // Loads on first use, so tests that need no preparation between loading and running can skip
    // Load. The value for a failed load is none of the engine's codes these tests expect, so it
    // shows up as a mismatch.
    if (!engine && !Load()) return 0xFFFFFFFF;
    // Clearing first makes sure that a code read after a failure comes from this run and not from
    // an earlier one.
    SetLastErrorCode(0);
    return engine->RunProcedure(index, args) ? 0 : LastErrorCode();
  }
};

// ---- Numeric operators ---------------------------------------------------

struct NumericCase {
  const char* name;
  Code expr;
  // The expected value as a raw 32-bit pattern, read according to kind. Reals are therefore
  // compared exactly, including the sign of zero.
  uint32_t bits;
  ValueKind kind;
  // The code the run ends with. A row with an error still has an expected value, since the
  // expression is evaluated to its end before the run fails.
  uint32_t error = 0;
};

const ValueKind kI = ValueKind::Int, kU = ValueKind::UInt, kR = ValueKind::Real;

// Each row gives an expression, the pattern and kind it must yield and the error it must raise.
// Most operators take the kind of their left operand: U(-1) < 1 compares 4294967295 with 1 and
// gives an unsigned 0, while 1 < U(-1) compares 1 with -1 and gives a signed 0. Arithmetic mixing
// integer and real gives a real, rounded once to single precision, so 16777217 + 0.0 becomes
// 16777216.0.
std::vector<NumericCase> NumericCases() {
  using namespace tok;
  // The operands are joined in the stream without parentheses, so the nesting of the C++ calls
  // does not group anything. B(B(1 + 2) * 3) puts 1 + 2 * 3 and must give 7; only Paren around the
  // sum gives 9. In the same way 2 << 1 + 1 is 2 << 2, which is 8. The precedence rows rest on
  // this.
  auto B = [](Code a, uint16_t op, Code b) { return Bin(a, op, b); };
  return {
      // Level 1-2: logical, both operands always evaluated.
      {"LogOr true", B(I(0), kLogOr, I(5)), 1, kI},
      {"LogOr false", B(I(0), kLogOr, I(0)), 0, kI},
      {"LogOr keeps UInt", B(U(2), kLogOr, I(0)), 1, kU},
      {"LogOr real gives Int", B(R(0.5f), kLogOr, U(0)), 1, kI},
      {"LogOr minus zero is false", B(R(-0.0f), kLogOr, I(0)), 0, kI},
      {"LogAnd", B(I(3), kLogAnd, I(4)), 1, kI},
      {"LogAnd false", B(U(3), kLogAnd, I(0)), 0, kU},
      {"LogAnd real", B(R(1.0f), kLogAnd, I(0)), 0, kI},
      // Levels 3-5: bits, left kind.
      {"BitOr", B(I(0x0F), kBitOr, I(0xF0)), 0xFF, kI},
      {"BitOr UInt", B(U(1), kBitOr, I(2)), 3, kU},
      {"BitOr real pattern", B(R(1.0f), kBitOr, I(1)), Bits(1.0f) | 1, kR},
      {"BitXor", B(I(0xFF), kBitXor, I(0x0F)), 0xF0, kI},
      {"BitAnd", B(I(0xFF), kBitAnd, I(0x0F)), 0x0F, kI},
      {"BitAnd clears the sign of a real", B(R(-1.0f), kBitAnd, I(0x7FFFFFFF)), Bits(1.0f), kR},
      // Level 6.
      {"Eq", B(I(5), kEq, I(5)), 1, kI},
      {"Eq keeps UInt", B(U(5), kEq, I(5)), 1, kU},
      {"Eq false", B(I(5), kEq, I(6)), 0, kI},
      {"Eq UInt all bits vs -1.0 (signed)", B(U(-1), kEq, R(-1.0f)), 1, kI},
      {"Eq 0.0 and -0.0", B(R(0.0f), kEq, R(-0.0f)), 1, kI},
      {"Ne", B(I(5), kNe, I(6)), 1, kI},
      {"0x8F acts as Ne", B(I(5), 0x8F, I(6)), 1, kI},
      {"0x85 acts as Ne", B(I(5), 0x85, I(5)), 0, kI},
      // Level 7.
      {"Lt signed", B(I(-1), kLt, I(1)), 1, kI},
      {"Lt unsigned by left kind", B(U(-1), kLt, I(1)), 0, kU},
      {"Lt right kind ignored", B(I(1), kLt, U(-1)), 0, kI},
      {"Gt UInt all bits vs -1.0 (unsigned)", B(U(-1), kGt, R(-1.0f)), 1, kI},
      {"Le", B(I(2), kLe, I(2)), 1, kI},
      {"Ge", B(I(1), kGe, I(2)), 0, kI},
      {"Lt real", B(R(1.5f), kLt, I(2)), 1, kI},
      // Level 8.
      {"InRange upper bound", Range(I(5), I(1), I(5)), 1, kI},
      {"InRange below", Range(I(0), I(1), I(5)), 0, kI},
      {"InRange signed", Range(I(-1), I(-5), I(0)), 1, kI},
      {"InRange unsigned", Range(U(-1), I(-5), I(0)), 0, kU},
      {"InRange real", Range(R(2.5f), I(2), I(3)), 1, kI},
      {"InRange without RangeTo drops b", B(I(7), kInRange, I(1)), 7, kI},
      {"InRange nests to the right", Range(I(0), Range(I(7), I(1), I(5)), I(3)), 1, kI},
      // Level 9.
      {"Shl", B(I(1), kShl, I(4)), 16, kI},
      {"Shl by 33 shifts by 1", B(I(1), kShl, I(33)), 2, kI},
      {"Shr arithmetic for Int", B(I(-8), kShr, I(28)), 0xFFFFFFFF, kI},
      {"Shr logical for UInt", B(U(-8), kShr, I(28)), 15, kU},
      {"0x6F acts as Shr", B(I(-8), 0x6F, I(1)), static_cast<uint32_t>(-4), kI},
      {"Shr logical on a real pattern", B(R(-2.0f), kShr, I(1)), Bits(-2.0f) >> 1, kR},
      // Level 10.
      {"Add", B(I(1), kAdd, I(2)), 3, kI},
      {"Add wraps", B(I(INT_MAX), kAdd, I(1)), 0x80000000, kI},
      {"Add int and real", B(I(1), kAdd, R(2.5f)), Bits(3.5f), kR},
      {"Add rounds once to single", B(I(16777217), kAdd, R(0.0f)), Bits(16777216.0f), kR},
      {"Add UInt converts unsigned", B(U(-1), kAdd, R(0.0f)), Bits(4294967296.0f), kR},
      {"Sub", B(I(1), kSub, I(3)), static_cast<uint32_t>(-2), kI},
      {"0x5A acts as Sub", B(I(5), 0x5A, I(3)), 2, kI},
      // Level 11.
      {"Mul", B(I(6), kMul, I(7)), 42, kI},
      {"Mul wraps", B(I(0x10000), kMul, I(0x10000)), 0, kI},
      {"Mul real", B(R(1.5f), kMul, I(3)), Bits(4.5f), kR},
      {"Div truncates", B(I(7), kDiv, I(-2)), static_cast<uint32_t>(-3), kI},
      {"Div unsigned by left kind", B(U(7), kDiv, I(-2)), 0, kU},
      {"Div unsigned", B(U(-2), kDiv, I(2)), 0x7FFFFFFF, kU},
      {"Div real", B(I(7), kDiv, R(2.0f)), Bits(3.5f), kR},
      {"Div most negative by -1 wraps", B(I(INT_MIN), kDiv, I(-1)), 0x80000000, kI},
      {"Mod sign of dividend", B(I(-7), kMod, I(2)), static_cast<uint32_t>(-1), kI},
      {"Mod unsigned", B(U(-7), kMod, I(2)), 1, kU},
      {"0x4F acts as Mod", B(I(7), 0x4F, I(4)), 3, kI},
      {"Mod on a real pattern", B(R(1.0f), kMod, I(7)), Bits(1.0f) % 7, kR},
      {"Mod most negative by -1", B(I(INT_MIN), kMod, I(-1)), 0, kI},
      // Division by zero: zero with the left kind, then the left operand.
      {"Div by zero", B(I(5), kDiv, I(0)), 0, kI, kErrorDivisionByZero},
      {"Div by zero twice keeps the left operand",
       B(B(I(5), kDiv, I(0)), kAdd, Paren(B(I(7), kDiv, I(0)))), 7, kI, kErrorDivisionByZero},
      {"Div by -0.0", B(R(1.0f), kDiv, R(-0.0f)), 0, kR, kErrorDivisionByZero},
      {"Div of Int by real zero", B(I(5), kDiv, R(0.0f)), 0, kI, kErrorDivisionByZero},
      {"Mod by zero", B(U(5), kMod, I(0)), 0, kU, kErrorDivisionByZero},
      {"Mod by -0.0 pattern is not zero", B(I(5), kMod, R(-0.0f)), 5, kI},
      // Level 12: casts nest.
      {"ToInt truncates", Prefix(kToInt, R(-1.5f)), static_cast<uint32_t>(-1), kI},
      {"ToInt relabels", Prefix(kToInt, U(-5)), static_cast<uint32_t>(-5), kI},
      {"ToUInt above INT_MAX", Prefix(kToUInt, R(3e9f)), 3000000000u, kU},
      {"ToUInt of negative real", Prefix(kToUInt, R(-1.5f)), 0xFFFFFFFF, kU},
      {"ToReal signed", Prefix(kToReal, I(-3)), Bits(-3.0f), kR},
      {"ToReal unsigned", Prefix(kToReal, U(-1)), Bits(4294967296.0f), kR},
      {"casts nest", Prefix(kToReal, Prefix(kToInt, R(2.7f))), Bits(2.0f), kR},
      {"cast binds tighter than Add", B(Prefix(kToInt, R(2.5f)), kAdd, R(0.25f)), Bits(2.25f), kR},
      // Level 13.
      {"Plus", Prefix(kPlus, I(5)), 5, kI},
      {"Neg", Prefix(kNeg, I(5)), static_cast<uint32_t>(-5), kI},
      {"Neg keeps UInt", Prefix(kNeg, U(5)), static_cast<uint32_t>(-5), kU},
      {"Neg real", Prefix(kNeg, R(2.0f)), Bits(-2.0f), kR},
      {"Not zero", Prefix(kNot, I(0)), 1, kI},
      {"Not non-zero", Prefix(kNot, I(7)), 0, kI},
      {"Not keeps UInt", Prefix(kNot, U(0)), 1, kU},
      {"Not real zero", Prefix(kNot, R(-0.0f)), Bits(1.0f), kR},
      {"Not real", Prefix(kNot, R(3.0f)), Bits(0.0f), kR},
      {"BitNot", Prefix(kBitNot, I(0)), 0xFFFFFFFF, kI},
      {"0x3F acts as BitNot", Prefix(0x3F, U(0)), 0xFFFFFFFF, kU},
      {"BitNot real pattern", Prefix(kBitNot, R(1.0f)), ~Bits(1.0f), kR},
      {"Neg binds tighter than Mul", B(Prefix(kNeg, I(2)), kMul, I(3)), static_cast<uint32_t>(-6),
       kI},
      {"prefix of level 13 takes level 14", Prefix(kNeg, Prefix(kAsUInt, I(1))), 0xFFFFFFFF, kU},
      // Level 14.
      {"AsInt of a real pattern", Prefix(kAsInt, R(1.0f)), Bits(1.0f), kI},
      {"AsUInt", Prefix(kAsUInt, I(-1)), 0xFFFFFFFF, kU},
      {"0x2F acts as AsUInt", Prefix(0x2F, I(-1)), 0xFFFFFFFF, kU},
      // Precedence and grouping.
      {"Mul before Add", B(B(I(1), kAdd, I(2)), kMul, I(3)), 7, kI},
      {"parentheses", B(Paren(B(I(1), kAdd, I(2))), kMul, I(3)), 9, kI},
      {"Sub is left-associative", B(B(I(10), kSub, I(3)), kSub, I(2)), 5, kI},
      {"LogAnd binds tighter than LogOr", B(B(I(1), kLogOr, I(0)), kLogAnd, I(0)), 1, kI},
      {"Add binds tighter than Shl", B(B(I(2), kShl, I(1)), kAdd, I(1)), 8, kI},
      {"Lt binds tighter than Eq", B(B(I(1), kEq, I(2)), kLt, I(3)), 1, kI},
      {"Eq binds tighter than BitAnd", B(B(I(3), kBitAnd, I(5)), kEq, I(5)), 1, kI},
      {"BitAnd, BitXor, BitOr order", B(B(B(I(1), kBitOr, I(6)), kBitXor, I(3)), kBitAnd, I(2)),
       1 | (6 ^ (3 & 2)), kI},
      {"range inside a comparison", B(Range(I(3), I(1), I(5)), kEq, I(1)), 1, kI},
      {"Close is optional", Word(kOpen) + I(4), 4, kI},
      // Primaries.
      {"StringTest empty", StringTest(Str("")), 0, kI},
      {"StringTest non-empty", StringTest(Str("x")), 1, kI},
      {"StringTest of a comparison", StringTest(StrParen(Str("abc") + Word(kStrLt) + Str("abd"))),
       1, kI},
      {"call: int result", CallNative(kSetInt, Expr(I(42))), 42, kI},
      {"call: UInt result", CallNative(kSetUInt, Expr(I(-1))), 0xFFFFFFFF, kU},
      {"call: real result", CallNative(kSetReal, Expr(R(2.5f))), Bits(2.5f), kR},
      {"call: string result counts as Int", CallNative(kSetString, Str("x")), 1, kI},
      {"call: empty string result", CallNative(kSetString, Str("")), 0, kI},
      {"call: no result keeps the previous one",
       B(CallNative(kSetInt, Expr(I(9))), kAdd, CallNative(kNoResult)), 18, kI},
      {"call in the middle of an expression",
       B(I(1), kAdd, B(CallNative(kSetInt, Expr(I(3))), kMul, I(2))), 7, kI},
  };
}

// Runs each row as a procedure of its own that hands the expression to the value probe. It checks
// the result and also how far the cursor moved, because an evaluator that gave the right value but
// stopped at the wrong word would misread what follows.
TEST_F(Engine, NumericOperatorsGiveValueKindAndCursor) {
  for (const NumericCase& c : NumericCases()) {
    SCOPED_TRACE(c.name);
    engine.reset();
    // The expected cursor is counted from the first word of the code, so the row's procedure has
    // to start there. Leftover code from the row before would shift it.
    w.code.clear();
    w.procedures.clear();
    values.clear();
    ends.clear();
    const int32_t proc = Proc(NativeStatement(kProbeValue, Expr(c.expr)) + Return());
    // Three words of the native statement come before the expression and one terminator after it.
    // For 1 + 2 the expression has 7 words, 3 for each literal and 1 for the operator, so the
    // cursor must end at word 3 + 7 + 1 = 11, converted to an image offset.
    const Cursor expectedEnd = ModuleWriter::CodeOffset(3 + c.expr.size() + 1);
    EXPECT_EQ(Run(proc), c.error);
    // The probe must have run exactly once, also in the rows that divide by zero. An assertion is
    // used because the next lines index the vectors.
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].bits, c.bits);
    EXPECT_EQ(values[0].kind, c.kind);
    EXPECT_EQ(ends[0], expectedEnd);
  }
}

// Shows that operands run from left to right even when precedence delays an operator, and that the
// logical operators do not skip their right operand.
TEST_F(Engine, BothOperandsRunLeftBeforeRight) {
  // Each of these calls records its number and yields it, so the code can be reused in several
  // expressions.
  const Code t1 = CallNative(kTrace, Expr(I(1))), t2 = CallNative(kTrace, Expr(I(2)));
  const Code t3 = CallNative(kTrace, Expr(I(3))), t0 = CallNative(kTrace, Expr(I(0)));
  const int32_t proc = Proc(Assign(ModInt(0), Bin(Bin(t1, tok::kAdd, t2), tok::kMul, t3)) +
                            Assign(ModInt(1), Bin(t0, tok::kLogAnd, t2)) +
                            Assign(ModInt(2), Bin(t1, tok::kLogOr, t3)) + Return());
  EXPECT_EQ(Run(proc), 0u);
  // The first statement is 1 + 2 * 3: the calls run as 1, 2, 3 although the product is computed
  // first. Then 0 && 2 still calls 2, and 1 || 3 still calls 3. An evaluator that short-circuits
  // would leave those two entries out.
  EXPECT_EQ(trace, (std::vector<int32_t>{1, 2, 3, 0, 2, 1, 3}));
  EXPECT_EQ(engine->IntVars()[0], 7);
  EXPECT_EQ(engine->IntVars()[1], 0);
  EXPECT_EQ(engine->IntVars()[2], 1);
}

// The entry points a native uses to read an argument also convert it and step over the word that
// ends it, so several arguments can be read one after the other.
TEST_F(Engine, EntryPointsConvertAndStepOverTheTerminator) {
  // EvalReal: Int as signed, UInt as unsigned, Real widened.
  const int32_t proc =
      Proc(NativeStatement(kProbeReal, Expr(I(-1))) + NativeStatement(kProbeReal, Expr(U(-1))) +
           NativeStatement(kProbeReal, Expr(R(0.1f))) +
           // A missing terminator is not an error: the next word is read as it is.
           NativeStatement(kProbeValue, I(5)) + Return());
  EXPECT_EQ(Run(proc), 0u);
  // A double holds any 32-bit integer exactly, so U(-1) arrives as 4294967295.0 and is not rounded
  // to 4294967296.0 as in a single. The last value is the single nearest to 0.1 widened, which
  // differs from the double 0.1.
  EXPECT_EQ(reals, (std::vector<double>{-1.0, 4294967295.0, static_cast<double>(0.1f)}));
  ASSERT_EQ(values.size(), 1u);
  // The literal is read in full although no terminator follows it. The word behind it, the return,
  // is left in place and ends the procedure normally.
  EXPECT_EQ(values[0].bits, 5u);
}

// ---- Strings ---------------------------------------------------------------

struct StringCase {
  const char* name;
  // A string operand as the string entry point reads it. Operators have to stand inside string
  // parentheses.
  Code operand;
  std::string expected;
};

// Comparisons between strings give text as well: one byte for true and the empty string for false.
// The result can therefore be an operand again. In the chain a < b < "" the first comparison gives
// the true byte, which is not less than the empty string, so the whole is empty.
std::vector<StringCase> StringCases() {
  using namespace tok;
  const std::string T(1, kTrueByte);
  // Joins the pieces without grouping, like its numeric counterpart. What binds to what is decided
  // by the engine, so b < c == T tests that the ordering is done before the equality.
  auto S = [](Code a, uint16_t op, Code b) { return a + Word(op) + b; };
  return {
      {"empty literal", Str(""), ""},
      {"odd literal", Str("abc"), "abc"},
      {"even literal", Str("ab"), "ab"},
      {"concatenation", StrParen(S(S(Str("ab"), kStrConcat, Str("cd")), 0x5F, Str("e"))), "abcde"},
      {"less", StrParen(S(Str("abc"), kStrLt, Str("abd"))), T},
      {"prefix is less", StrParen(S(Str("ab"), kStrLt, Str("abc"))), T},
      {"greater", StrParen(S(Str("abc"), kStrGt, Str("abd"))), ""},
      {"less or equal", StrParen(S(Str("abc"), kStrLe, Str("abc"))), T},
      {"greater or equal", StrParen(S(Str("ab"), kStrGe, Str("abc"))), ""},
      {"bytes compare unsigned", StrParen(S(Str("\x80"), kStrGt, Str("a"))), T},
      {"equal", StrParen(S(Str("abc"), kStrEq, Str("abc"))), T},
      {"not equal", StrParen(S(Str("abc"), kStrNe, Str("abd"))), T},
      {"0x8F acts as not equal", StrParen(S(Str("abc"), 0x8F, Str("abc"))), ""},
      {"comparisons chain to the left", StrParen(S(S(Str("a"), kStrLt, Str("b")), kStrLt, Str(""))),
       ""},
      {"ordering binds tighter than equality",
       StrParen(S(S(Str("b"), kStrLt, Str("c")), kStrEq, Str(T))), T},
      {"concatenation binds tighter than equality",
       StrParen(S(S(Str("a"), kStrConcat, Str("b")), kStrEq, Str("ab"))), T},
      {"range inside", StrParen(S(S(Str("b"), kStrInRange, Str("a")), kStrRangeTo, Str("c"))), T},
      {"range outside", StrParen(S(S(Str("d"), kStrInRange, Str("a")), kStrRangeTo, Str("c"))), ""},
      {"range without its end", StrParen(S(Str("d"), kStrInRange, Str("a"))), "d"},
      {"call gives the text view", StrCallNative(kSetString, Str("zz")), "zz"},
      {"call of a number gives 0x01", StrCallNative(kSetInt, Expr(I(3))), T},
      {"call of zero gives empty", StrCallNative(kSetReal, Expr(R(0.0f))), ""},
      {"variable", StrRef(ModStr(0)), "hello"},
      {"close is optional", Word(kStrOpen) + Str("q"), "q"},
  };
}

// Runs the string rows through the string probe, with the same two checks as for numbers: the
// value and the place where reading stopped.
TEST_F(Engine, StringOperandsAndExpressions) {
  for (const StringCase& c : StringCases()) {
    SCOPED_TRACE(c.name);
    engine.reset();
    w.code.clear();
    w.procedures.clear();
    strings.clear();
    ends.clear();
    const int32_t proc = Proc(NativeStatement(kProbeString, c.operand) + Return());
    // Loaded here and not by Run, because the variable row needs its element filled after the
    // variables exist and before the procedure starts.
    ASSERT_TRUE(Load());
    engine->StringVars()[0] = "hello";
    EXPECT_EQ(Run(proc), 0u);
    ASSERT_EQ(strings.size(), 1u);
    EXPECT_EQ(strings[0], c.expected);
    // A string operand has no terminator, so only the three words of the native statement are
    // added. For the literal abc, 3 words long, the cursor ends at word 6.
    EXPECT_EQ(ends[0], ModuleWriter::CodeOffset(3 + c.operand.size()));
  }
}

// Pins down how long string literals are in the stream and what happens where no string operand
// begins. The cursor checks elsewhere depend on these sizes.
TEST_F(Engine, LiteralSizesAndNonOperands) {
  EXPECT_EQ(Str("").size(), 2u);
  // The sizes fit one word ahead of the text and then the text with a closing byte, filled up to
  // whole words: abc takes 4 bytes, and ab takes 3 that are filled up to 4, so both need 3 words.
  // The empty literal needs 2.
  EXPECT_EQ(Str("abc").size(), 3u);
  EXPECT_EQ(Str("ab").size(), 3u);
  // A word that starts no string operand gives "" and does not move.
  const int32_t proc = Proc(NativeStatement(kProbeString) + Return());
  EXPECT_EQ(Run(proc), 0u);
  ASSERT_EQ(strings.size(), 1u);
  EXPECT_EQ(strings[0], "");
  // Word 3 is where the statement's arguments would begin. The cursor stays there, so the return
  // that stands in that place is executed and the run succeeds.
  EXPECT_EQ(ends[0], ModuleWriter::CodeOffset(3));
}

// ---- Result register and conversions ---------------------------------------

TEST(ResultRegister, SettersKeepEveryViewConsistent) {
  // A true value that is not a string is shown as this single byte when it is read as text.
  const std::string T(1, kTrueByte);
  struct Case {
    const char* name;
    std::function<void(ResultRegister&)> set;
    // The kind last stored. The views below must be right whatever the kind is, because a caller
    // may read the result as any type.
    ValueKind kind;
    int32_t intValue;
    std::string text;
    float real;
  };
  // A string counts as true when it is not empty, so the text 0 reads as 1 and as 1.0. A real is
  // truncated for the integer view, -2.7 giving -2. The unsigned value 4294967295 has no exact
  // single, so its real view is 4294967296.0.
  const std::vector<Case> cases = {
      {"Int", [](ResultRegister& r) { r.SetInt(-1); }, ValueKind::Int, -1, T, -1.0f},
      {"Int zero", [](ResultRegister& r) { r.SetInt(0); }, ValueKind::Int, 0, "", 0.0f},
      {"UInt all bits", [](ResultRegister& r) { r.SetUInt(0xFFFFFFFF); }, ValueKind::UInt, -1, T,
       4294967296.0f},
      {"String empty", [](ResultRegister& r) { r.SetString(""); }, ValueKind::String, 0, "", 0.0f},
      {"String digit zero", [](ResultRegister& r) { r.SetString("0"); }, ValueKind::String, 1, "0",
       1.0f},
      {"Real", [](ResultRegister& r) { r.SetReal(-2.7f); }, ValueKind::Real, -2, T, -2.7f},
      {"Real zero", [](ResultRegister& r) { r.SetReal(0.0f); }, ValueKind::Real, 0, "", 0.0f},
      {"Real above INT_MAX", [](ResultRegister& r) { r.SetReal(3e9f); }, ValueKind::Real,
       static_cast<int32_t>(3000000000u), T, 3e9f},
  };
  // Each setter after a stale string and after every setter (the register
  // keeps its text when the truth stays the same).
  for (const Case& c : cases) {
    // The list starts with a null pointer, which stands for no setter in between, and then points
    // at each case, so 8 setters are tried after 9 histories. The pointers stay valid because
    // cases does not change, and the list itself lives as long as the loop.
    for (const Case* before : [&] {
           std::vector<const Case*> all{nullptr};
           for (const Case& b : cases) all.push_back(&b);
           return all;
         }()) {
      SCOPED_TRACE(std::string(c.name) + " after " + (before ? before->name : "a stale string"));
      ResultRegister r;
      // Text left behind here would show in the next checks if a setter changed the numbers and
      // forgot the text.
      r.SetString("stale");
      if (before != nullptr) before->set(r);
      c.set(r);
      EXPECT_EQ(r.kind, c.kind);
      EXPECT_EQ(r.intValue, c.intValue);
      // The unsigned view is the same 32 bits as the integer view and not a conversion of its own:
      // -1 must read as 4294967295.
      EXPECT_EQ(r.uintValue, static_cast<uint32_t>(c.intValue));
      EXPECT_EQ(r.textValue, c.text);
      EXPECT_EQ(Bits(r.realValue), Bits(c.real));
    }
  }
}

TEST(Conversions, RealToIntegerTruncatesThroughSixtyFourBits) {
  EXPECT_EQ(TruncateReal(-1.5), -1);
  EXPECT_EQ(TruncateReal(1.9999), 1);
  // The value does not fit a signed 32-bit integer but does fit 64 bits, so its low half holds all
  // ones.
  EXPECT_EQ(TruncateRealBits(4294967295.0), 0xFFFFFFFFu);
  EXPECT_EQ(TruncateRealBits(4294967296.0 + 5.0), 5u);  // low 32 bits of the 64-bit value
  // This is -4294967303. The low 32 bits of that 64-bit value are the pattern of -7.
  EXPECT_EQ(TruncateRealBits(-4294967296.0 - 7.0), static_cast<uint32_t>(-7));
  // Neither a NaN nor 1e30 has a 64-bit integer. Both are expected to give 0.
  EXPECT_EQ(TruncateRealBits(std::nan("")), 0u);
  EXPECT_EQ(TruncateRealBits(1e30), 0u);
}

// ---- Statements ----------------------------------------------------------

struct StatementCase {
  const char* name;
  // A function and not fixed code, because jumps need the address at which the statements are
  // placed. It may put code itself and return an empty piece.
  std::function<Code(Program&)> body;  // statements before the final Return
  // Runs after the module is loaded and before the procedure starts, when the variables exist and
  // can be given start values.
  std::function<void(ScriptEngine&)> setup;
  // Reads the variables after the run, also after a failed one, so a row can show which statements
  // took effect before the error.
  std::function<void(ScriptEngine&)> check;
  uint32_t error = 0;
};

// Each row has start values, statements and the variables expected afterwards. Assignment
// operators differ from the expression operators in that they compute in the type of their target:
// dividing an integer by 0.5 truncates the divisor to 0 and fails, and adding 0.9 adds 0. On
// unsigned targets they divide and shift as signed, so 0xFFFFFFFE divided by 2 is -2 / 2, stored
// as 0xFFFFFFFF.
std::vector<StatementCase> StatementCases() {
  using namespace tok;
  auto none = [](ScriptEngine&) {};
  // Wraps fixed code as a builder, so rows with and without jumps have the same form. The code is
  // captured by copy because the row outlives this call.
  auto body = [](Code c) { return [c](Program&) { return c; }; };
  // These helpers give element 0 of one variable array its start value. They capture the value by
  // copy, since they are called long after the table was built.
  auto a0 = [](int32_t v) { return [v](ScriptEngine& e) { e.IntVars()[0] = v; }; };
  auto b0 = [](uint32_t v) { return [v](ScriptEngine& e) { e.UIntVars()[0] = v; }; };
  auto d0 = [](float v) { return [v](ScriptEngine& e) { e.RealVars()[0] = v; }; };
  auto expectA0 = [](int32_t v) { return [v](ScriptEngine& e) { EXPECT_EQ(e.IntVars()[0], v); }; };
  auto expectB0 = [](uint32_t v) {
    return [v](ScriptEngine& e) { EXPECT_EQ(e.UIntVars()[0], v); };
  };
  auto expectD0 = [](float v) {
    // Compared as patterns, so a result of the wrong sign of zero would not pass.
    return [v](ScriptEngine& e) { EXPECT_EQ(Bits(e.RealVars()[0]), Bits(v)); };
  };
  auto expectC0 = [](std::string v) {
    return [v](ScriptEngine& e) { EXPECT_EQ(e.StringVars()[0], v); };
  };
  return {
      {"Assign", body(Assign(ModInt(0), I(5))), none, expectA0(5)},
      {"Assign real to int truncates", body(Assign(ModInt(0), R(2.9f))), none, expectA0(2)},
      {"Assign to UInt", body(Assign(ModUInt(0), I(-1))), none, expectB0(0xFFFFFFFF)},
      {"Assign int to real", body(Assign(ModReal(0), I(16777217))), none, expectD0(16777216.0f)},
      {"Assign real", body(Assign(ModReal(0), R(2.5f))), none, expectD0(2.5f)},
      {"MulAssign wraps", body(Let(kMulAssign, ModInt(0), I(0x10001))), a0(0x10001),
       expectA0(0x20001)},
      {"MulAssign real", body(Let(kMulAssign, ModReal(0), I(3))), d0(1.5f), expectD0(4.5f)},
      {"DivAssign truncates", body(Let(kDivAssign, ModInt(0), I(-2))), a0(7), expectA0(-3)},
      {"DivAssign of UInt divides signed", body(Let(kDivAssign, ModUInt(0), I(2))), b0(0xFFFFFFFE),
       expectB0(0xFFFFFFFF)},
      {"DivAssign by 0.5 is a division by zero", body(Let(kDivAssign, ModInt(0), R(0.5f))), a0(9),
       expectA0(9), kErrorDivisionByZero},
      {"DivAssign real", body(Let(kDivAssign, ModReal(0), I(2))), d0(3.0f), expectD0(1.5f)},
      {"DivAssign real by -0.0", body(Let(kDivAssign, ModReal(0), R(-0.0f))), d0(3.0f),
       expectD0(3.0f), kErrorDivisionByZero},
      {"ModAssign", body(Let(kModAssign, ModInt(0), I(2))), a0(-7), expectA0(-1)},
      {"ModAssign of UInt is signed", body(Let(kModAssign, ModUInt(0), I(2))), b0(0xFFFFFFF9),
       expectB0(0xFFFFFFFF)},
      {"ModAssign by zero", body(Let(kModAssign, ModInt(0), I(0))), a0(7), expectA0(7),
       kErrorDivisionByZero},
      {"AddAssign of 0.9 adds 0", body(Let(kAddAssign, ModInt(0), R(0.9f))), a0(4), expectA0(4)},
      {"AddAssign wraps", body(Let(kAddAssign, ModInt(0), I(1))), a0(INT_MAX), expectA0(INT_MIN)},
      {"AddAssign real rounds once", body(Let(kAddAssign, ModReal(0), R(1.0f))), d0(16777216.0f),
       expectD0(16777216.0f)},
      {"SubAssign", body(Let(kSubAssign, ModInt(0), I(10))), a0(3), expectA0(-7)},
      {"SubAssign real", body(Let(kSubAssign, ModReal(0), R(0.25f))), d0(1.0f), expectD0(0.75f)},
      {"ShlAssign modulo 32", body(Let(kShlAssign, ModInt(0), I(33))), a0(1), expectA0(2)},
      {"ShrAssign of UInt fills with the sign", body(Let(kShrAssign, ModUInt(0), I(31))),
       b0(0x80000000), expectB0(0xFFFFFFFF)},
      {"AndAssign", body(Let(kAndAssign, ModInt(0), I(6))), a0(3), expectA0(2)},
      {"XorAssign", body(Let(kXorAssign, ModInt(0), I(6))), a0(3), expectA0(5)},
      {"OrAssign", body(Let(kOrAssign, ModInt(0), I(6))), a0(3), expectA0(7)},
      {"StrAssign", body(StrAssign(ModStr(0), Str("abc"))), none, expectC0("abc")},
      {"StrAssign of a non-operand empties", body(StrAssign(ModStr(0), {})),
       [](ScriptEngine& e) { e.StringVars()[0] = std::string("x"); }, expectC0("")},
      {"StrAppend", body(StrAssign(ModStr(0), Str("abc")) + StrAppend(ModStr(0), Str("def"))), none,
       expectC0("abcdef")},
      {"StrAppend of itself",
       body(StrAssign(ModStr(0), Str("ab")) + StrAppend(ModStr(0), StrRef(ModStr(0)))), none,
       expectC0("abab")},
      {"StrAssign from another variable",
       body(StrAssign(ModStr(1), Str("v")) + StrAssign(ModStr(0), StrRef(ModStr(1)))), none,
       expectC0("v")},
      {"Jump",
       [](Program& p) {
         // The target is not known yet, so the jump is put with a place to patch. After the
         // assignment is put, that place gets the current position, and the jump leads just past
         // the assignment.
         const size_t j = p.Jump();
         p.Put(Assign(ModInt(0), I(1)));
         p.Patch(j, p.Here());
         return Code{};
       },
       none, expectA0(0)},
      {"JumpIfFalse with 0 jumps",
       [](Program& p) {
         // Variable 0 keeps its start value 0 only if the assignment was skipped.
         const size_t j = p.JumpIfFalse(I(0));
         p.Put(Assign(ModInt(0), I(1)));
         p.Patch(j, p.Here());
         return Code{};
       },
       none, expectA0(0)},
      {"JumpIfFalse with 1 falls through",
       [](Program& p) {
         const size_t j = p.JumpIfFalse(I(1));
         p.Put(Assign(ModInt(0), I(1)));
         p.Patch(j, p.Here());
         return Code{};
       },
       none, expectA0(1)},
      {"JumpIfTrue with 0.5 (truncated) falls through",
       [](Program& p) {
         // The condition is truncated to an integer before it is tested, so 0.5 counts as 0 and
         // the jump is not taken.
         const size_t j = p.JumpIfTrue(R(0.5f));
         p.Put(Assign(ModInt(0), I(1)));
         p.Patch(j, p.Here());
         return Code{};
       },
       none, expectA0(1)},
      {"a counting loop",
       [](Program& p) {
         // The position is taken before the loop's statements are put, so the jump at the end can
         // lead back to it. The test stands behind the body: ten rounds add 3 each, which gives
         // 30.
         const uint32_t top = p.Here();
         p.Put(Let(kAddAssign, ModInt(0), I(3)) + Let(kAddAssign, ModInt(1), I(1)));
         p.JumpIfTrue(Bin(Ref(ModInt(1)), kLt, I(10)), top);
         return Code{};
       },
       none, expectA0(30)},
      {"other opcodes are one-word no-ops",
       body(Word(0x0D) + Word(0x30) + Word(0x26) + Assign(ModInt(0), I(4))), none, expectA0(4)},
      {"statement after a division by zero does not run",
       body(Let(kDivAssign, ModInt(1), I(0)) + Assign(ModInt(0), I(1))), none, expectA0(0),
       kErrorDivisionByZero},
      {"division by zero in an expression completes the statement",
       body(Assign(ModInt(0), Bin(Bin(I(4), tok::kDiv, I(0)), tok::kAdd, I(3))) +
            Assign(ModInt(1), I(1))),
       none,
       [](ScriptEngine& e) {
         // The failed division yields 0 and the sum goes on to 0 + 3. The error is acted on only
         // when the statement is complete, so this variable is set and the next one is not.
         EXPECT_EQ(e.IntVars()[0], 3);
         EXPECT_EQ(e.IntVars()[1], 0);
       },
       kErrorDivisionByZero},
      {"unknown native id does nothing", body(NativeStatement(999) + Assign(ModInt(0), I(2))), none,
       expectA0(2)},
  };
}

TEST_F(Engine, StatementRows) {
  for (const StatementCase& c : StatementCases()) {
    SCOPED_TRACE(c.name);
    engine.reset();
    w.code.clear();
    w.procedures.clear();
    // The record comes first because a row's builder may put code through p straight away, and
    // that code has to belong to this procedure.
    const int32_t proc = p.Procedure({});
    // The builder runs before its result is put, so statements it placed itself come ahead of the
    // piece it returns.
    p.Put(c.body(p));
    p.Put(Return());
    ASSERT_TRUE(Load());
    // Start values have to be set after loading, because loading gives the module its variables.
    c.setup(*engine);
    EXPECT_EQ(Run(proc), c.error);
    c.check(*engine);
  }
}

// Statements of the shapes the engine runs from a decoded form (a plain
// local assigned an operand or one operator on two, a jump on such a value)
// against the same statements made general by parentheses: every operator
// and every assignment operator, on values at the edges, give the same
// results and the same error.
TEST_F(Engine, DecodedStatementsComputeAsTheStreamDoes) {
  using namespace tok;
  // The arithmetic, bit, shift and comparison operators. The logical ones are not in this list.
  const uint16_t operators[] = {kAdd, kSub, kMul, kDiv, kMod, kBitAnd, kBitOr, kBitXor,
                                kShl, kShr, kEq,  kNe,  kLt,  kGt,     kLe,    kGe};
  // Chosen for the edges: a zero divisor, the most negative number divided by -1, sums that wrap,
  // and shift counts at and beyond the word size.
  const int32_t values[] = {0, 1, -1, 3, -7, 31, 32, 33, 64, INT_MIN, INT_MAX};
  const int32_t literals[] = {3, -1, 0, 31};
  constexpr int32_t kResults = 4 + 2 + 11;
  for (uint16_t op : operators) {
    SCOPED_TRACE(op);
    engine.reset();
    w.code.clear();
    w.procedures.clear();
    w.intCount = kResults;
    ModuleWriter::Procedure record;
    record.intLocals = 4;
    // The two parameters land in locals 0 and 1. The operands are therefore plain locals whose
    // values the host can choose for each run without building the module again.
    record.parameters = {VariableToken(kLocalInt, 0), VariableToken(kLocalInt, 1)};
    int32_t procs[2];
    // Two procedures with the same meaning are put into one module: index 0 has the plain
    // statements, index 1 has parentheses around the values.
    for (int general = 0; general < 2; ++general) {
      auto e = [&](const Code& x) { return general ? Paren(x) : x; };
      const Code a = Ref(LocInt(0)), b = Ref(LocInt(1));
      procs[general] = p.Procedure(record);
      int32_t out = 0;
      // The result goes to a local first, which is the target under test, and is then copied to a
      // module variable, because the host cannot see locals once the procedure has ended.
      p.Put(Assign(LocInt(2), e(Bin(a, op, b))) + Assign(ModInt(out++), Ref(LocInt(2))));
      for (int32_t k : literals)
        p.Put(Assign(LocInt(2), e(Bin(a, op, I(k)))) + Assign(ModInt(out++), Ref(LocInt(2))));
      for (uint16_t jump : {kJumpIfTrue, kJumpIfFalse}) {
        // The element is 0 if the jump was taken and 1 if it was not, so one variable records the
        // decision.
        p.Put(Assign(ModInt(out), I(0)));
        const size_t skip =
            jump == kJumpIfTrue ? p.JumpIfTrue(e(Bin(a, op, b))) : p.JumpIfFalse(e(Bin(a, op, b)));
        p.Put(Assign(ModInt(out), I(1)));
        p.Patch(skip, p.Here());
        ++out;
      }
      // Counts through the assignment opcodes from the first to the last, which relies on their
      // numbers being consecutive. A new assignment opcode outside this range would not be tested
      // here.
      for (uint16_t statement = kAssign; statement <= kOrAssign; ++statement) {
        // Local 3 is given the left value before each operator, so one assignment's result does
        // not become the next one's input.
        p.Put(Assign(LocInt(3), e(a)) + Let(statement, LocInt(3), e(b)) +
              Assign(ModInt(out++), Ref(LocInt(3))));
      }
      p.Put(Return());
    }
    ASSERT_TRUE(Load());
    for (int32_t x : values) {
      for (int32_t y : values) {
        SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
        int32_t args[2] = {x, y};
        void* argv[] = {&args[0], &args[1]};
        std::vector<int32_t> got[2];
        uint32_t codes[2];
        for (int general = 0; general < 2; ++general) {
          // A value the statements are unlikely to produce marks elements that were not written.
          // When a division by zero ends a procedure early, the marks that remain show where it
          // stopped, and both procedures must stop at the same place.
          std::fill(engine->IntVars().begin(), engine->IntVars().end(), 0x5A5A);
          // Both runs have to start from the same arguments, so they are stored again before each
          // one.
          args[0] = x;
          args[1] = y;
          codes[general] = Run(procs[general], argv);
          got[general] = engine->IntVars();
        }
        // Covers the failing pairs too: with y equal to 0 a division must raise the same code in
        // both forms.
        EXPECT_EQ(codes[0], codes[1]);
        EXPECT_EQ(got[0], got[1]);
      }
    }
  }
}

// The same for elements of module and local integer arrays with one
// subscript (a local, or a local plus or minus a literal, or a literal),
// as targets and operands, inside and outside their arrays.
TEST_F(Engine, DecodedElementStatementsComputeAsTheStreamDoes) {
  using namespace tok;
  // The module array takes elements 20 to 27, the local array takes locals 4 to 11, and the
  // results go to module elements from 30 on. The gaps before and after the arrays let a subscript
  // leave its array and still name some variable, or none at all.
  constexpr int32_t kArray = 20, kLocalArray = 4, kExtent = 8, kOut = 30;
  w.intCount = kOut + 8;
  ModuleWriter::Procedure record;
  record.intLocals = kLocalArray + kExtent;
  record.parameters = {VariableToken(kLocalInt, 0), VariableToken(kLocalInt, 1)};
  int32_t procs[2];
  for (int general = 0; general < 2; ++general) {
    auto e = [&](const Code& x) { return general ? Paren(x) : x; };
    const Code a = Ref(LocInt(0)), b = Ref(LocInt(1));
    // With one subscript the element is the base plus its value: subscript 3 names module element
    // 23 and subscript -1 names element 19, just before the array.
    auto mod = [&](const Code& sub) {
      return Indexed(kModuleIntIndexed, {{kExtent, e(sub)}}, kArray);
    };
    auto loc = [&](const Code& sub) {
      return Indexed(kLocalIntIndexed, {{kExtent, e(sub)}}, kLocalArray);
    };
    procs[general] = p.Procedure(record);
    // For x = 1 and y = 3 this sets element 21 to 3, and the next statement copies that into the
    // local array at subscript 2. Element 22 then grows by 3 times a local that is still 0. The
    // difference taken after that is 162, the start value of element 23, minus 3, so 159 is stored
    // in the first result.
    p.Put(Assign(mod(a), e(b)));
    p.Put(Assign(loc(Bin(a, kAdd, I(1))), e(Ref(mod(a)))));
    p.Put(Let(kAddAssign, mod(Bin(b, kSub, I(1))), e(Bin(Ref(mod(a)), kMul, Ref(loc(b))))));
    p.Put(Assign(LocInt(2), e(Bin(Ref(mod(I(3))), kSub, Ref(loc(Bin(a, kAdd, I(1))))))));
    p.Put(Assign(ModInt(kOut), Ref(LocInt(2))) + Assign(ModInt(kOut + 1), I(0)));
    // The second result was set to 0 just before. It becomes 1 only when the comparison holds and
    // the jump over the assignment is not taken.
    const size_t skip = p.JumpIfFalse(e(Bin(Ref(mod(a)), kGe, Ref(loc(b)))));
    p.Put(Assign(ModInt(kOut + 1), I(1)));
    p.Patch(skip, p.Here());
    // Copies locals 5, 7, 9 and 11 out, a sample of the local array that shows whether a store
    // went to the right element.
    for (int32_t k = 0; k < 4; ++k)
      p.Put(Assign(ModInt(kOut + 2 + k), Ref(Var(kLocalInt, kLocalArray + 2 * k + 1))));
    p.Put(Return());
  }
  ASSERT_TRUE(Load());
  // As subscripts these include both ends of the array, 0 and 7, the places just outside, -1 and
  // 8, and a number far away. Adding or subtracting 1 in the subscripts moves some of them across
  // the border.
  const int32_t values[] = {-1, 0, 1, 3, 6, 7, 8, INT_MIN};
  for (int32_t x : values) {
    for (int32_t y : values) {
      SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
      int32_t args[2];
      void* argv[] = {&args[0], &args[1]};
      std::vector<int32_t> got[2];
      uint32_t codes[2];
      for (int general = 0; general < 2; ++general) {
        // A different value in each element makes a read from the wrong place visible. Equal start
        // values would hide it.
        for (size_t i = 0; i < engine->IntVars().size(); ++i)
          engine->IntVars()[i] = static_cast<int32_t>(i * 7 + 1);
        args[0] = x;
        args[1] = y;
        codes[general] = Run(procs[general], argv);
        got[general] = engine->IntVars();
      }
      // Subscripts that name nothing end the run with an error, and the decoded form has to report
      // the same one as the general form.
      EXPECT_EQ(codes[0], codes[1]);
      EXPECT_EQ(got[0], got[1]);
    }
  }
}

// A native that writes into the module image drops what was decoded from
// it: a statement whose literal the native changed runs with the new one.
TEST_F(Engine, DecodedStatementsFollowWritesIntoTheImage) {
  constexpr int32_t kPatch = 912;  // EvalInt offset, EvalInt value: stores the value there
  constexpr int32_t kPatched = 10;
  ModuleWriter::Procedure record;
  record.intLocals = 2;
  const int32_t proc = p.Procedure(record);
  // The offset of the first statement in the image. It serves as the loop's target and as the base
  // for finding the literal.
  const uint32_t top = p.Here();
  // AddAssign, the local's token, IntLiteral, then the literal's double word.
  const uint32_t literal = top + 2 + 4 + 2;
  p.Put(Let(tok::kAddAssign, LocInt(0), I(1)));
  p.Put(NativeStatement(kPatch, Expr(I(static_cast<int32_t>(literal))) + Expr(I(kPatched))));
  p.Put(Let(tok::kAddAssign, LocInt(1), I(1)));
  // The loop runs twice. The first round executes the addition with 1 and then overwrites the
  // literal; the second round executes the same statement again and must add 10.
  p.JumpIfTrue(Bin(Ref(LocInt(1)), tok::kLt, I(2)), top);
  p.Put(Assign(ModInt(0), Ref(LocInt(0))) + Return());
  ASSERT_TRUE(Load());
  // Natives are looked up while a program runs, so registering one after loading is early enough.
  engine->RegisterNative(kPatch, [](ScriptEngine& en, Cursor& c, CallFrame* f) {
    const int32_t at = en.EvalInt(c, f);
    const int32_t value = en.EvalInt(c, f);
    // The writable view of the image is the way by which the engine learns that decoded statements
    // may be out of date.
    en.Module().MutableImage().StoreU32(static_cast<size_t>(at), static_cast<uint32_t>(value));
  });
  ASSERT_EQ(Run(proc), 0u);
  // The sum is 1 from the first round and 10 from the second. A stale decoded statement would add
  // 1 twice and give 2.
  EXPECT_EQ(engine->IntVars()[0], 1 + kPatched);
}

TEST_F(Engine, ReturnStatementsSetTheResult) {
  const std::string T(1, kTrueByte);
  struct Case {
    Code ret;
    ValueKind kind;
    int32_t intValue;
    std::string text;
  };
  const std::vector<Case> cases = {
      {Return(), ValueKind::Int, 0, ""},
      {ReturnInt(I(-5)), ValueKind::Int, -5, T},
      {ReturnUInt(I(-1)), ValueKind::UInt, -1, T},
      {ReturnString(Str("ok")), ValueKind::String, 1, "ok"},
      {ReturnReal(R(2.5f)), ValueKind::Real, 2, T},
      {ReturnReal(I(-3)), ValueKind::Real, -3, T},
  };
  std::vector<int32_t> procs;
  // The procedures are built before the single load, since an image does not take in code that is
  // put later.
  for (const Case& c : cases) procs.push_back(Proc(c.ret));
  ASSERT_TRUE(Load());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    // A leftover string makes the plain return prove something: it has to set the result to
    // integer 0 with empty text and not leave the old one.
    engine->SetResultString("stale");
    EXPECT_EQ(Run(procs[i]), 0u);
    EXPECT_EQ(engine->Result().kind, cases[i].kind);
    // The integer view follows the returned kind: 2.5 is truncated to 2, and the text ok counts as
    // 1.
    EXPECT_EQ(engine->Result().intValue, cases[i].intValue);
    EXPECT_EQ(engine->Result().textValue, cases[i].text);
  }
}

// ---- Variables -------------------------------------------------------------

TEST_F(Engine, IndexedElementsAreRowMajor) {
  // A 2 x 3 variable at base 10 with subscripts (1, 2) is element 15; N = 0
  // names the base itself; subscripts may hold variables and calls.
  w.intCount = 20;
  // Each pair is an extent and a subscript. The offset is 1 * 3 + 2 = 5, and with the base 10 that
  // names element 15.
  const Code a12 = Indexed(tok::kModuleIntIndexed, {{2, I(1)}, {3, I(2)}}, 10);
  const Code a0base = Indexed(tok::kModuleIntIndexed, {}, 4);
  // The first subscript comes from a native call and the second from variable 0, which holds 1 by
  // then. The element is 10 + 1 * 3 + 1 = 14.
  const Code viaCall = Indexed(tok::kModuleIntIndexed,
                               {{2, CallNative(kSetInt, Expr(I(1)))}, {3, Ref(ModInt(0))}}, 10);
  const int32_t proc = Proc(Assign(a12, I(77)) + Assign(a0base, I(5)) + Assign(ModInt(0), I(1)) +
                            Assign(ModInt(1), Ref(viaCall)) + Return());
  EXPECT_EQ(Run(proc), 0u);
  EXPECT_EQ(engine->IntVars()[15], 77);
  EXPECT_EQ(engine->IntVars()[4], 5);
  EXPECT_EQ(engine->IntVars()[1], engine->IntVars()[14]);
}

TEST_F(Engine, IndexedLocalsAndEveryKindOfElement) {
  ModuleWriter::Procedure rec;
  rec.intLocals = 6;
  rec.uintLocals = 2;
  rec.stringLocals = 2;
  rec.realLocals = 2;
  // Subscripts (1, 2) with extents of 3 name local 1 * 3 + 2 = 5, the last of the six integer
  // locals. The next statement reads the same local without subscripts, which shows that both
  // forms share one array.
  const Code l5 = Indexed(tok::kLocalIntIndexed, {{3, I(1)}, {3, I(2)}}, 0);
  const int32_t proc =
      Proc(Assign(l5, I(8)) + Assign(ModInt(0), Ref(Var(tok::kLocalInt, 5))) +
               Assign(Var(tok::kLocalUInt, 1), I(-2)) +
               Assign(ModUInt(0), Bin(Ref(Var(tok::kLocalUInt, 1)), tok::kShr, I(1))) +
               Assign(Indexed(tok::kLocalRealIndexed, {}, 1), R(0.5f)) +
               Assign(ModReal(0), Ref(Var(tok::kLocalReal, 1))) +
               StrAssign(Indexed(tok::kLocalStringIndexed, {}, 1), Str("s")) +
               StrAssign(ModStr(0), StrRef(Var(tok::kLocalString, 1))) +
               StrAssign(Indexed(tok::kModuleStringIndexed, {{4, I(0)}}, 2), Str("t")) +
               Assign(Indexed(tok::kModuleRealIndexed, {{4, I(1)}}, 2), R(1.5f)) +
               Assign(Indexed(tok::kModuleUIntIndexed, {{4, I(1)}}, 2), I(6)) + Return(),
           rec);
  EXPECT_EQ(Run(proc), 0u);
  EXPECT_EQ(engine->IntVars()[0], 8);
  // The local holds -2 as 4294967294. Because its kind is unsigned the shift fills with 0, giving
  // 0x7FFFFFFF.
  EXPECT_EQ(engine->UIntVars()[0], 0x7FFFFFFFu);
  EXPECT_EQ(engine->RealVars()[0], 0.5f);
  EXPECT_EQ(engine->StringVars()[0], "s");
  EXPECT_EQ(engine->StringVars()[2], "t");
  // Base 2 plus subscript 1 names element 3. The unsigned element below is found in the same way.
  EXPECT_EQ(engine->RealVars()[3], 1.5f);
  EXPECT_EQ(engine->UIntVars()[3], 6u);
}

// ---- Procedures, parameters, frames ------------------------------------------

TEST_F(Engine, ParametersBindFromTheStream) {
  // callee(int v, ref int r, string s, ref string rs, real x, ref real rx, dropped, uint u)
  ModuleWriter::Procedure callee;
  // By-value parameters need a slot among the locals of their type, and references need a slot
  // among the references. The counts here provide one slot for each parameter that is kept.
  callee.intLocals = 1;
  callee.intRefs = 1;
  callee.stringLocals = 1;
  callee.stringRefs = 1;
  callee.realLocals = 1;
  callee.realRefs = 1;
  callee.uintLocals = 1;
  // The list gives each argument its destination, in order. Slot -1 has no destination: the
  // argument is read so that the cursor moves past it, and its value is discarded.
  callee.parameters = {
      tok::VariableToken(tok::kLocalInt, 0),    tok::VariableToken(tok::kRefInt, 0),
      tok::VariableToken(tok::kLocalString, 0), tok::VariableToken(tok::kRefString, 0),
      tok::VariableToken(tok::kLocalReal, 0),   tok::VariableToken(tok::kRefReal, 0),
      tok::VariableToken(tok::kLocalInt, -1),   tok::VariableToken(tok::kLocalUInt, 0)};
  const int32_t calleeIndex = p.Procedure(callee);
  // The callee changes its by-value copies and writes through the references.
  p.Put(
      Let(tok::kAddAssign, Var(tok::kLocalInt, 0), I(100)) +
      Let(tok::kAddAssign, Var(tok::kRefInt, 0), I(1)) +
      StrAppend(Var(tok::kLocalString, 0), Str("!")) +
      StrAppend(Var(tok::kRefString, 0), Str("?")) +
      Let(tok::kMulAssign, Var(tok::kRefReal, 0), R(2.0f)) +
      Assign(ModInt(7), Bin(Ref(Var(tok::kLocalInt, 0)), tok::kAdd, Ref(Var(tok::kLocalUInt, 0)))) +
      Assign(ModReal(3), Ref(Var(tok::kLocalReal, 0))) +
      StrAssign(ModStr(3), StrRef(Var(tok::kLocalString, 0))) + ReturnInt(I(1)));

  ModuleWriter::Procedure caller;
  caller.intLocals = 3;
  caller.stringLocals = 1;
  caller.realLocals = 1;
  // An element of the caller's own frame, named without subscripts, so that the reference has to
  // lead to local 2 and not to the start of the array.
  const Code localElement = Indexed(tok::kLocalIntIndexed, {}, 2);
  // The form depends on the parameter. A numeric value is an expression with its terminator, a
  // string value is a string operand, and a reference is just the variable. Nothing else separates
  // them, so the callee's parameter list decides how the words are read.
  const Code args = Expr(Ref(ModInt(0))) + localElement + Str("s") + Var(tok::kLocalString, 0) +
                    Expr(R(0.25f)) + Var(tok::kLocalReal, 0) +
                    Expr(CallNative(kTrace, Expr(I(42)))) + Expr(I(5));
  // The caller copies its locals to module variables after the call, because they are gone when
  // the procedure returns.
  const int32_t callerIndex =
      Proc(Assign(ModInt(0), I(10)) + Assign(Var(tok::kLocalInt, 2), I(20)) +
               StrAssign(Var(tok::kLocalString, 0), Str("r")) +
               Assign(Var(tok::kLocalReal, 0), R(1.5f)) + CallStatement(calleeIndex, args) +
               // The arguments end exactly where the next statement starts.
               Assign(ModInt(1), Ref(Var(tok::kLocalInt, 2))) +
               StrAssign(ModStr(1), StrRef(Var(tok::kLocalString, 0))) +
               Assign(ModReal(1), Ref(Var(tok::kLocalReal, 0))) + Return(),
           caller);
  EXPECT_EQ(Run(callerIndex), 0u);
  ScriptEngine& e = *engine;
  // The callee added 100 to its own copy. Variable 0 would be 110 if the argument had been passed
  // by reference.
  EXPECT_EQ(e.IntVars()[0], 10);   // by value: unchanged
  EXPECT_EQ(e.IntVars()[1], 21);   // by reference into the caller's local array
  EXPECT_EQ(e.IntVars()[7], 115);  // 10 + 100 + 5
  EXPECT_EQ(e.StringVars()[1], "r?");
  EXPECT_EQ(e.StringVars()[3], "s!");
  // The callee doubled 1.5 through the reference, so the caller's own local holds 3.0.
  EXPECT_EQ(e.RealVars()[1], 3.0f);
  EXPECT_EQ(e.RealVars()[3], 0.25f);
  EXPECT_EQ(trace, std::vector<int32_t>{42});  // the dropped argument still ran
}

TEST_F(Engine, ParametersBindFromTheHost) {
  ModuleWriter::Procedure rec;
  rec.intLocals = 1;
  rec.uintLocals = 1;
  rec.stringLocals = 1;
  rec.realLocals = 1;
  rec.intRefs = 1;
  rec.stringRefs = 1;
  rec.realRefs = 1;
  // The host passes one pointer for each parameter, and slot -1 still uses one up. If it did not,
  // the unsigned parameter after it would receive the value 1234.
  rec.parameters = {
      tok::VariableToken(tok::kLocalInt, 0),  tok::VariableToken(tok::kLocalUInt, -1),
      tok::VariableToken(tok::kLocalUInt, 0), tok::VariableToken(tok::kLocalString, 0),
      tok::VariableToken(tok::kLocalReal, 0), tok::VariableToken(tok::kRefInt, 0),
      tok::VariableToken(tok::kRefString, 0), tok::VariableToken(tok::kRefReal, 0)};
  const int32_t proc = Proc(Assign(ModInt(0), Ref(Var(tok::kLocalInt, 0))) +
                                Assign(ModUInt(0), Ref(Var(tok::kLocalUInt, 0))) +
                                StrAssign(ModStr(0), StrRef(Var(tok::kLocalString, 0))) +
                                Assign(ModReal(0), Ref(Var(tok::kLocalReal, 0))) +
                                Assign(Var(tok::kRefInt, 0), I(-9)) +
                                StrAssign(Var(tok::kRefString, 0), Str("out")) +
                                Assign(Var(tok::kRefReal, 0), R(0.5f)) + Return(),
                            rec);
  int32_t a = 7, skipped = 1234, outInt = 0;
  uint32_t b = 0xFFFFFFFF;
  std::string s = "in", outString;
  float x = 1.25f, outReal = 0.0f;
  // The order must follow the parameter list, and each pointer must point to the type that its
  // parameter has, because the array carries no type information.
  void* args[] = {&a, &skipped, &b, &s, &x, &outInt, &outString, &outReal};
  EXPECT_EQ(Run(proc, args), 0u);
  EXPECT_EQ(engine->IntVars()[0], 7);
  EXPECT_EQ(engine->UIntVars()[0], 0xFFFFFFFFu);
  EXPECT_EQ(engine->StringVars()[0], "in");
  EXPECT_EQ(engine->RealVars()[0], 1.25f);
  // References from the host lead straight to its variables, so these hold the results without
  // anything being copied back by the test.
  EXPECT_EQ(outInt, -9);
  EXPECT_EQ(outString, "out");
  EXPECT_EQ(outReal, 0.5f);
}

TEST_F(Engine, EventEntryPointsPassTheirArguments) {
  ModuleWriter::Procedure three;
  three.intLocals = 4;
  three.parameters = {tok::VariableToken(tok::kLocalInt, 0), tok::VariableToken(tok::kLocalInt, 1),
                      tok::VariableToken(tok::kLocalInt, 2), tok::VariableToken(tok::kLocalInt, 3)};
  // Records its arguments in A0..A3; the fourth parameter gets no host
  // argument from a three-argument event and keeps 0.
  auto record = [&](int32_t base) {
    ModuleWriter::Procedure r = three;
    // Adds a procedure whose four integer parameters are stored from element base on. Each event
    // gets its own group of four, so a call sent to the wrong procedure would show up in another
    // group.
    const int32_t idx = p.Procedure(r);
    for (int i = 0; i < 4; ++i) p.Put(Assign(ModInt(base + i), Ref(Var(tok::kLocalInt, i))));
    p.Put(Return());
    return idx;
  };
  w.intCount = 64;
  std::vector<int32_t> events;
  // Event number e writes to elements 4e to 4e + 3, so the nine events fill elements 0 to 35.
  for (int e = 0; e < 9; ++e) events.push_back(record(4 * e));
  ModuleWriter::Procedure onLoad;
  onLoad.intRefs = 1;
  // The load event hands its argument over by reference, so the procedure can change the host's
  // variable as an answer.
  onLoad.parameters = {tok::VariableToken(tok::kRefInt, 0)};
  w.onLoad = p.Procedure(onLoad);
  // Stores the value it was given, which must be 1, and then writes 0 through the reference.
  p.Put(Assign(ModInt(40), Ref(Var(tok::kRefInt, 0))) + Assign(Var(tok::kRefInt, 0), I(0)) +
        Return());
  // The interval and unload procedures have fields of their own in the module and are not part of
  // the event table. They only count their calls.
  w.onInterval = Proc(Let(tok::kAddAssign, ModInt(41), I(1)) + Return());
  w.onUnload = Proc(Let(tok::kAddAssign, ModInt(42), I(1)) + Return());
  w.withEvents = true;
  w.events = events;
  ASSERT_TRUE(Load());
  ScriptEngine& e = *engine;
  int32_t keep = 1;
  EXPECT_TRUE(e.RaiseOnLoad(keep));
  EXPECT_EQ(keep, 0);
  EXPECT_EQ(e.IntVars()[40], 1);
  // A click is event 1, so its values are expected in the second group of four. Event 0 is not
  // raised here and its group stays 0.
  EXPECT_TRUE(e.RaiseOnClick(0, 10, 20));
  EXPECT_TRUE(e.RaiseOnDblClick(2, 65535, 7));
  EXPECT_TRUE(e.RaiseOnTargetChanging(-1));
  EXPECT_TRUE(e.RaiseOnTargetChanged(0));
  EXPECT_TRUE(e.RaiseOnTargetMoving());
  EXPECT_TRUE(e.RaiseOnTargetMoved());
  EXPECT_TRUE(e.RaiseOnMenuItemSelected(5, 40002));
  EXPECT_TRUE(e.RaiseOnSystemClick(1, 3, 4));
  EXPECT_TRUE(e.RaiseOnInterval());
  EXPECT_TRUE(e.RaiseOnUnload());
  const std::vector<int32_t> expected = {0,  0,     0,  0,   // event 0, no arguments
                                         0,  10,    20, 0,   // OnClick
                                         2,  65535, 7,  0,   // OnDblClick
                                         -1, 0,     0,  0,   // OnTargetChanging
                                         0,  0,     0,  0,   // OnTargetChanged
                                         0,  0,     0,  0,   // OnTargetMoving
                                         0,  0,     0,  0,   // OnTargetMoved
                                         5,  40002, 0,  0,   // OnMenuItemSelected
                                         1,  3,     4,  0};  // OnSystemClick
  // Arguments an event does not pass stay 0: the menu event gives two numbers, so the last two
  // places of its group are empty.
  EXPECT_EQ(std::vector<int32_t>(e.IntVars().begin(), e.IntVars().begin() + 36), expected);
  EXPECT_EQ(e.IntVars()[41], 1);
  EXPECT_EQ(e.IntVars()[42], 1);
}

TEST_F(Engine, EventArgumentsNeverBindAsStrings) {
  // An event passes 32-bit integers: a string parameter of its procedure
  // keeps its start value and a string reference stays unbound, whatever
  // the module declares.
  ModuleWriter::Procedure rec;
  rec.stringLocals = 1;
  rec.stringRefs = 1;
  rec.intLocals = 1;
  // Each parameter uses up one event argument by position, even if it cannot bind it. The integer
  // parameter is the third and so receives the third number.
  rec.parameters = {tok::VariableToken(tok::kLocalString, 0),
                    tok::VariableToken(tok::kRefString, 0), tok::VariableToken(tok::kLocalInt, 0)};
  const int32_t click = Proc(
      StrAssign(ModStr(0), StrRef(Var(tok::kLocalString, 0))) + Assign(ModInt(0), Ref(LocInt(0))) +
          StrAssign(Var(tok::kRefString, 0), Str("x")) + Assign(ModInt(1), I(1)) + Return(),
      rec);
  w.withEvents = true;
  // The table's second entry is the click. The entry -1 means that event 0 has no procedure.
  w.events = {-1, click};
  ASSERT_TRUE(Load());
  engine->StringVars()[0] = "before";
  SetLastErrorCode(0);
  // The procedure runs up to the store through the string reference and fails there, so the
  // statements before it take effect and the last one does not.
  EXPECT_FALSE(engine->RaiseOnClick(5, 6, 7));
  EXPECT_EQ(LastErrorCode(), kErrorInvalidProgram);  // the unbound reference
  // The parameter's start value, the empty string, was copied over the old text. The number 5 was
  // not taken for a pointer to a string.
  EXPECT_EQ(engine->StringVars()[0], "");
  EXPECT_EQ(engine->IntVars()[0], 7);
  EXPECT_EQ(engine->IntVars()[1], 0);
}

TEST_F(Engine, EventWithoutProcedureSucceedsAndKeepsTheResult) {
  Proc(Return());
  w.withEvents = true;
  // Covers two ways of having no procedure: an entry of -1, as for the click, and an event past
  // the end of a short table, as for the system click.
  w.events = {-1, -1, -1};  // events 3..8 are beyond the table
  ASSERT_TRUE(Load());
  // None of the calls below may touch the result, because no procedure is entered. The text must
  // still be there at the end.
  engine->SetResultString("kept");
  int32_t keep = 1;
  EXPECT_TRUE(engine->RaiseOnLoad(keep));
  EXPECT_TRUE(engine->RaiseOnClick(0, 0, 0));
  EXPECT_TRUE(engine->RaiseOnSystemClick(0, 0, 0));
  EXPECT_TRUE(engine->RunProcedure(-1));
  // The host's variable keeps its value when nobody answers the load event.
  EXPECT_EQ(keep, 1);
  EXPECT_EQ(engine->Result().textValue, "kept");
}

// A call of procedure -1 (selector high half 0xFFFF, low half 0) is the
// call of no procedure: it succeeds at once, in a statement and in an
// expression, and the statements after it run.
TEST_F(Engine, CallingProcedureMinusOneDoesNothing) {
  w.intCount = 2;
  // The statement after the empty call shows that the call's words were passed over correctly and
  // that no error was left pending.
  const int32_t main = Proc(CallStatement(-1) + Assign(ModInt(0), I(7)) +
                            Assign(ModInt(1), Bin(CallProcedure(-1), tok::kAdd, I(1))) + Return());
  EXPECT_EQ(Run(main), 0u);
  EXPECT_EQ(engine->IntVars()[0], 7);
}

// A stop asked from another thread fails the run at its next backward jump
// or call, whichever loop it is in; the variables keep what it did so far.
TEST_F(Engine, AStopFromAnotherThreadEndsEndlessRuns) {
  w.intCount = 1;
  // A procedure without a loop, used as the body of the third loop and later to show a stop and a
  // recovery on its own.
  const int32_t counted = Proc(Let(tok::kAddAssign, ModInt(0), I(1)) + Return());
  // top: A0 += 1; goto top
  const int32_t jumping = p.Procedure({});
  const uint32_t top = p.Here();
  p.Put(Let(tok::kAddAssign, ModInt(0), I(1)));
  // The target is already known, so it is given at once and nothing has to be patched.
  p.Jump(top);
  // top: if 1 goto top (nothing else)
  const int32_t conditional = p.Procedure({});
  const uint32_t again = p.Here();
  p.JumpIfTrue(I(1), again);
  // top: counted(); a forward jump over nothing; goto top
  const int32_t calling = p.Procedure({});
  const uint32_t loop = p.Here();
  p.Put(CallStatement(counted));
  p.Jump(loop);
  ASSERT_TRUE(Load());
  std::atomic<bool> stop{false};
  // The engine keeps the address and reads the flag during runs, so the other thread needs no call
  // into the engine.
  engine->SetStopFlag(&stop);
  for (const int32_t procedure : {jumping, conditional, calling}) {
    SCOPED_TRACE(procedure);
    // The flag is still up from the round before and would end this run at its first jump or call.
    stop = false;
    engine->IntVars()[0] = 0;
    // The delay gives the run time to be inside its loop when the flag goes up. These loops have
    // no other way to end.
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      stop = true;
    });
    EXPECT_EQ(Run(procedure), kErrorRunStopped);
    // The thread must be finished before the next round lowers the flag, or it could raise it
    // again at the wrong time.
    stopper.join();
    // The conditional loop counts nothing, so there is no progress to check. The other two must
    // have added to the variable before they were stopped.
    if (procedure != conditional) {
      EXPECT_GT(engine->IntVars()[0], 0);
    }
  }
  // Once stopped, a procedure without any loop fails at its call too; and
  // once the flag is down again, runs succeed.
  EXPECT_EQ(Run(counted), kErrorRunStopped);
  stop = false;
  engine->IntVars()[0] = 0;
  EXPECT_EQ(Run(counted), 0u);
  EXPECT_EQ(engine->IntVars()[0], 1);
}

TEST_F(Engine, RecursionGetsFreshFrames) {
  // fib(n): if n < 2 return n; local t = fib(n - 1); return t + fib(n - 2)
  ModuleWriter::Procedure rec;
  // Local 0 is the parameter n and local 1 keeps the first partial result while the second call
  // runs.
  rec.intLocals = 2;
  rec.parameters = {tok::VariableToken(tok::kLocalInt, 0)};
  const int32_t fib = p.Procedure(rec);
  const size_t j = p.JumpIfFalse(Bin(Ref(LocInt(0)), tok::kLt, I(2)));
  p.Put(ReturnInt(Ref(LocInt(0))));
  p.Patch(j, p.Here());
  // The value in local 1 survives the later call only if that call has a frame of its own. With a
  // shared frame the inner calls would overwrite both n and the partial result.
  p.Put(Assign(LocInt(1), CallProcedure(fib, Expr(Bin(Ref(LocInt(0)), tok::kSub, I(1))))));
  p.Put(ReturnInt(Bin(Ref(LocInt(1)), tok::kAdd,
                      CallProcedure(fib, Expr(Bin(Ref(LocInt(0)), tok::kSub, I(2)))))));
  const int32_t main = Proc(Assign(ModInt(0), CallProcedure(fib, Expr(I(15)))) + Return());
  EXPECT_EQ(Run(main), 0u);
  // The fifteenth Fibonacci number, counted from fib(0) = 0 and fib(1) = 1.
  EXPECT_EQ(engine->IntVars()[0], 610);
}

// Memory a module asks for without end fails its run as out of memory:
// a string doubled past kMaxStringLength (the string keeps its last
// length), and recursion whose live frames pass kMaxLiveFrameElements
// (the depth reached is the cap over the frame size).
TEST_F(Engine, StringsAndLiveFramesAreBounded) {
  w.intCount = 2;
  w.stringCount = 1;
  // double(): s = "x"; do { s += s; n += 1 } while n < 64
  const int32_t doubling = p.Procedure({});
  p.Put(StrAssign(ModStr(0), Str("x")));
  const uint32_t loop = p.Here();
  // Appending the string to itself doubles it, so after n rounds it has 2 to the power n bytes.
  p.Put(StrAppend(ModStr(0), StrRef(ModStr(0))));
  p.Put(Let(tok::kAddAssign, ModInt(0), I(1)));
  // The limit of 64 rounds lies far beyond what fits, so the loop is expected to end by the error
  // and not by its condition.
  p.JumpIfTrue(Bin(Ref(ModInt(0)), tok::kLt, I(64)), loop);
  p.Put(Return());
  // deep(): n += 1; deep() -- each frame holds the most one array may.
  ModuleWriter::Procedure big;
  big.intLocals = kMaxFrameArrayCount;
  const int32_t deep = p.Procedure(big);
  // Counting before the call makes the variable equal to the number of frames that were actually
  // entered.
  p.Put(Let(tok::kAddAssign, ModInt(1), I(1)));
  p.Put(CallStatement(deep));
  p.Put(Return());
  const int32_t plain = Proc(Return());

  // 2^24 bytes fit; the 25th doubling does not.
  EXPECT_EQ(Run(doubling), kErrorNoMemoryForModule);
  EXPECT_EQ(engine->StringVars()[0].size(), kMaxStringLength);
  // The failing append comes before the addition, so the 25th round is not counted and the string
  // keeps the length from the 24th.
  EXPECT_EQ(engine->IntVars()[0], 24);
  EXPECT_EQ(Run(deep), kErrorNoMemoryForModule);
  EXPECT_EQ(static_cast<uint64_t>(engine->IntVars()[1]),
            kMaxLiveFrameElements / kMaxFrameArrayCount);
  // The frames are given back once the runs have ended.
  EXPECT_EQ(Run(plain), 0u);
  EXPECT_EQ(Run(deep), kErrorNoMemoryForModule);
  // The variable still holds the count of the first run, so reaching the same depth again doubles
  // it. A lower number would mean that frames of the earlier run were still being counted.
  EXPECT_EQ(static_cast<uint64_t>(engine->IntVars()[1]),
            2 * kMaxLiveFrameElements / kMaxFrameArrayCount);
}

// The strings a module holds together are bounded too: sixteen of the
// longest fill the bound, the seventeenth stops part way, and once one is
// emptied the bytes are free again (the bound is on what is held, not on
// what was ever built).
TEST_F(Engine, TheStringsAModuleHoldsAreBoundedTogether) {
  // The number of longest strings that fit together. One more variable is declared than that, so
  // the last one has to run into the bound.
  constexpr int kFull = static_cast<int>(kMaxModuleStringBytes / kMaxStringLength);
  w.intCount = 1;
  w.stringCount = kFull + 1;
  // fill(k): s[k] = "x"; n = 0; do { s[k] += s[k]; n += 1 } while n < 24
  std::vector<int32_t> fill;
  for (int k = 0; k <= kFull; ++k) {
    fill.push_back(p.Procedure({}));
    // Each procedure resets the shared counter, so the fills can be run one after the other and
    // repeated.
    p.Put(StrAssign(ModStr(k), Str("x")) + Assign(ModInt(0), I(0)));
    const uint32_t loop = p.Here();
    p.Put(StrAppend(ModStr(k), StrRef(ModStr(k))));
    p.Put(Let(tok::kAddAssign, ModInt(0), I(1)));
    p.JumpIfTrue(Bin(Ref(ModInt(0)), tok::kLt, I(24)), loop);
    p.Put(Return());
  }
  const int32_t empty = Proc(StrAssign(ModStr(0), Str("")) + Return());

  // A failure here would leave the total below the bound and make the next checks meaningless, so
  // the test stops and names the string.
  for (int k = 0; k < kFull; ++k) ASSERT_EQ(Run(fill[k]), 0u) << k;
  EXPECT_GE(engine->HeldStringBytes(), kMaxModuleStringBytes);
  EXPECT_EQ(Run(fill[kFull]), kErrorNoMemoryForModule);
  const size_t part = engine->StringVars()[kFull].size();
  EXPECT_LT(part, kMaxStringLength);
  // The total is allowed to pass the bound by a fixed margin before the run is stopped, and the
  // check includes that margin.
  EXPECT_LE(engine->HeldStringBytes(), kMaxModuleStringBytes + kStringTotalCheckBytes);
  EXPECT_EQ(Run(empty), 0u);
  // Running the same procedure again starts from a single character, so it replaces the partial
  // string. It now succeeds because emptying the first string made room for one of full length.
  EXPECT_EQ(Run(fill[kFull]), 0u);
  EXPECT_EQ(engine->StringVars()[kFull].size(), kMaxStringLength);
}

// The bound counts copies wherever they are held: a 2 MB string copied
// into array elements, into a local of each of a chain of nested calls, or
// into the left operand of a comparison whose right operand recurses, or
// into a native's first argument while its second recurses. Each
// way fails as out of memory once the copies reach the bound (a smaller
// one, set for the test), having made no more of them than fit, and the
// process never held much more than the bound.
#if defined(__linux__) && !defined(PELLAMY_SANITIZED)
size_t PeakKilobytes() {
  // Looks through the status text for the line with the peak resident size and converts the number
  // behind the six-character label. The conversion skips the blanks before the number and stops at
  // the unit. Without such a line the result is 0.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6));
  }
  return 0;
}
// Writing 5 there sets the peak back to what the process holds now.
bool ResetPeak() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }
#endif

TEST_F(Engine, TheStringBoundCountsCopies) {
  // The bound is 16 MB and a string doubled 21 times has 2 MB, so 16 MB shifted right by 21 gives
  // 8 strings that fit, the original among them.
  constexpr size_t kBound = size_t{16} << 20;
  constexpr int kDoublings = 21;  // a string of 2 MB
  constexpr int kFit = static_cast<int>(kBound >> kDoublings);
  // Well above what fits. If copies were not counted, the loops and recursions would reach this
  // number and end without an error.
  constexpr int kTries = 64;
  w.intCount = 2;
  // Element 0 is the long string and the 64 elements after it are the targets of the copies.
  w.stringCount = 1 + kTries;
  const Code big = ModStr(0), count = ModInt(0), i = ModInt(1);
  // grow(): big = "x"; do { big += big; i += 1 } while i < kDoublings
  const int32_t grow = p.Procedure({});
  p.Put(StrAssign(big, Str("x")));
  const uint32_t doubling = p.Here();
  p.Put(StrAppend(big, StrRef(big)) + Let(tok::kAddAssign, i, I(1)));
  p.JumpIfTrue(Bin(Ref(i), tok::kLt, I(kDoublings)), doubling);
  // The array loop uses the same counter and expects it to start at 0.
  p.Put(Assign(i, I(0)) + Return());
  // elements(): do { cells[i] = big; count += 1; i += 1 } while i < kTries
  const int32_t elements = p.Procedure({});
  const uint32_t filling = p.Here();
  // Each round puts one more lasting copy into the array, beginning at element 1, and counts it
  // only after the copy was made.
  p.Put(StrAssign(Indexed(tok::kModuleStringIndexed, {{kTries, Ref(i)}}, 1), StrRef(big)) +
        Let(tok::kAddAssign, count, I(1)) + Let(tok::kAddAssign, i, I(1)));
  p.JumpIfTrue(Bin(Ref(i), tok::kLt, I(kTries)), filling);
  p.Put(Return());
  // locals(): var s: string; s = big; count += 1; if count < kTries { locals() }
  ModuleWriter::Procedure withLocal;
  // Each nested call has its own string local, so the copies pile up for as long as the calls are
  // open.
  withLocal.stringLocals = 1;
  const int32_t locals = p.Procedure(withLocal);
  p.Put(StrAssign(Var(tok::kLocalString, 0), StrRef(big)) + Let(tok::kAddAssign, count, I(1)));
  // Ends the recursion after 64 calls, so a broken bound gives a failed check and not endless
  // nesting.
  const size_t deepest = p.JumpIfFalse(Bin(Ref(count), tok::kLt, I(kTries)));
  p.Put(CallStatement(locals));
  p.Patch(deepest, p.Here());
  p.Put(Return());
  // temporary(): count += 1; if count < kTries { return (big == temporary()) }; return ""
  const int32_t temporary = p.Procedure({});
  p.Put(Let(tok::kAddAssign, count, I(1)));
  const size_t last = p.JumpIfFalse(Bin(Ref(count), tok::kLt, I(kTries)));
  // The left operand is evaluated first and has to be kept while the right one runs the procedure
  // again. The copies therefore live only inside unfinished expressions, where no variable refers
  // to them.
  p.Put(ReturnString(StrParen(StrRef(big) + Word(tok::kStrEq) + StrCallProcedure(temporary))));
  p.Patch(last, p.Here());
  p.Put(ReturnString(Str("")));
  // The same through a native's arguments, held as copies (EvalString) or
  // as borrows that the nested run makes copies of.
  constexpr int32_t kCopied = 990, kBorrowed = 991;
  auto throughNative = [&](int32_t id) {
    // The index is needed inside the body because the procedure passes a call of itself as the
    // native's second argument.
    const int32_t index = p.Procedure({});
    p.Put(Let(tok::kAddAssign, count, I(1)));
    const size_t end = p.JumpIfFalse(Bin(Ref(count), tok::kLt, I(kTries)));
    p.Put(ReturnString(StrCallNative(id, StrRef(big) + StrCallProcedure(index))));
    p.Patch(end, p.Here());
    p.Put(ReturnString(Str("")));
    return index;
  };
  const int32_t copied = throughNative(kCopied), borrowed = throughNative(kBorrowed);

  const struct {
    const char* name;
    int32_t procedure;
  } ways[] = {{"array elements", elements},
              {"locals of nested calls", locals},
              {"temporaries of an expression", temporary},
              {"a native's copied arguments", copied},
              {"a native's borrowed arguments", borrowed}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    // A new engine drops the copies and counters of the way before. The bound and the two natives
    // belong to the engine and have to be set again.
    engine.reset();
    ASSERT_TRUE(Load());
    engine->SetStringBound(kBound);
    engine->RegisterNative(kCopied, [](ScriptEngine& en, Cursor& c, CallFrame* f) {
      // The first argument is held in a local of the native while the second is evaluated, which
      // runs the procedure again. Each open native call thus keeps one more copy.
      const std::string first = en.EvalString(c, f);
      en.EvalString(c, f);
      en.SetResultInt(static_cast<int32_t>(first.size()));
    });
    engine->RegisterNative(kBorrowed, [](ScriptEngine& en, Cursor& c, CallFrame* f) {
      // The borrowed string is kept until the native returns, across the nested run that the
      // second argument starts.
      const auto first = en.BorrowString(c, f);
      en.BorrowString(c, f);
      en.SetResultInt(static_cast<int32_t>(first.View().size()));
    });
    ASSERT_EQ(Run(grow), 0u);
    ASSERT_EQ(engine->StringVars()[0].size(), size_t{1} << kDoublings);
#if defined(__linux__) && !defined(PELLAMY_SANITIZED)
    // Growing the string had a peak of its own, so the peak is set back before the part that is
    // measured.
    ASSERT_TRUE(ResetPeak());
    const size_t before = PeakKilobytes();
#endif
    EXPECT_EQ(Run(way.procedure), kErrorNoMemoryForModule);
    // The string itself and the copies made fill the bound.
    EXPECT_GE(engine->IntVars()[0], kFit - 2);
    EXPECT_LE(engine->IntVars()[0], kFit);
#if defined(__linux__) && !defined(PELLAMY_SANITIZED)
    // The difference is in kilobytes, and shifting it by 10 gives bytes. It has to stay under 32
    // MB, while 64 copies of 2 MB would need 128 MB.
    EXPECT_LT((PeakKilobytes() - before) << 10, 2 * kBound);
#endif
  }
}

TEST_F(Engine, ProcedureResultsInExpressions) {
  // Returns 4294967294 with the unsigned kind. The kind has to survive the return, or the shift in
  // the caller would fill with the sign.
  const int32_t u = Proc(ReturnUInt(I(-2)));
  const int32_t s = Proc(ReturnString(Str("text")));
  const int32_t main =
      Proc(Assign(ModUInt(0), Bin(CallProcedure(u), tok::kShr, I(1))) +
           StrAssign(ModStr(0), StrCallProcedure(s)) +
           Assign(ModInt(0), Bin(CallProcedure(s), tok::kAdd, I(1))) +
           // A native that stores nothing yields the last return value.
           Assign(ModInt(1), Bin(CallProcedure(u), tok::kAdd, CallNative(kNoResult))) + Return());
  EXPECT_EQ(Run(main), 0u);
  EXPECT_EQ(engine->UIntVars()[0], 0x7FFFFFFFu);
  EXPECT_EQ(engine->StringVars()[0], "text");
  // In a numeric expression the string result counts as 1 because it is not empty, so the sum is
  // 2.
  EXPECT_EQ(engine->IntVars()[0], 2);
  // The call stores -2, and the native stores nothing, so reading its result gives -2 again: -2 +
  // -2 is -4.
  EXPECT_EQ(engine->IntVars()[1], -4);
}

TEST_F(Engine, ErrorProtocol) {
  // Element 6 shows that the body was entered, and the failure then comes from the return
  // expression itself.
  const int32_t divides = Proc(Assign(ModInt(6), I(1)) + ReturnInt(Bin(I(1), tok::kDiv, I(0))));
  // Element 5 is a marker: it stays 0 when the engine refuses to enter the procedure.
  const int32_t marks = Proc(Assign(ModInt(5), I(1)) + ReturnInt(I(2)));
  struct Case {
    const char* name;
    Code body;
    uint32_t error;
    std::vector<int32_t> a;  // A0..A6 afterwards
  };
  // A failed call inside an expression yields 0 and the statement is still completed, so 0 + 10
  // stores 10. Once a code is pending, a procedure called later in the same expression is not
  // entered, and its marker stays 0. A plain call statement that fails ends the caller before its
  // next statement.
  const std::vector<Case> cases = {
      {"ReturnInt dividing by zero fails",
       CallStatement(divides) + Assign(ModInt(0), I(1)) + Return(),
       kErrorDivisionByZero,
       {0, 0, 0, 0, 0, 0, 1}},
      {"a failing call in an expression completes its statement",
       Assign(ModInt(0), Bin(CallProcedure(divides), tok::kAdd, I(10))) + Assign(ModInt(1), I(1)) +
           Return(),
       kErrorDivisionByZero,
       {10, 0, 0, 0, 0, 0, 1}},
      {"a procedure entered while a code is pending does not run",
       Assign(ModInt(0), Bin(Bin(I(1), tok::kDiv, I(0)), tok::kAdd, CallProcedure(marks))) +
           Return(),
       kErrorDivisionByZero,
       {0, 0, 0, 0, 0, 0, 0}},
      {"calls before the failure keep their effects",
       CallStatement(marks) + Let(tok::kDivAssign, ModInt(0), I(0)) + Return(),
       kErrorDivisionByZero,
       {0, 0, 0, 0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine.reset();
    // The two helper procedures stay in the module for the whole table. Only what a row adds
    // behind this point is removed again, so their indexes remain valid.
    const size_t start = w.code.size();
    const int32_t proc = Proc(c.body);
    EXPECT_EQ(Run(proc), c.error);
    EXPECT_EQ(std::vector<int32_t>(engine->IntVars().begin(), engine->IntVars().begin() + 7), c.a);
    // Code and record have to go together. If only one were removed, the next row's procedure
    // would no longer match its code.
    w.code.resize(start);
    w.procedures.pop_back();
  }
}

TEST_F(Engine, ExceptionsInsideARunFailOnlyThatRun) {
  // Out of memory (a string grown past memory, say) and anything a native
  // lets escape end the run with a code; the caller's run and the engine
  // go on.
  constexpr int32_t kThrowNoMemory = 920, kThrowOther = 921;
  // The assignment runs before the native throws, so variable 1 shows later that the effects
  // before the exception are kept.
  const int32_t inner =
      Proc(Assign(ModInt(1), Paren(Paren(I(1)))) + NativeStatement(kThrowNoMemory) + Return());
  const int32_t other = Proc(NativeStatement(kThrowOther) + Return());
  // Puts a second procedure between the host and the exception, so the failure has to pass through
  // a calling run.
  const int32_t outer = Proc(CallStatement(inner) + Return());
  ASSERT_TRUE(Load());
  engine->RegisterNative(kThrowNoMemory,
                         [](ScriptEngine&, Cursor&, CallFrame*) { throw std::bad_alloc(); });
  engine->RegisterNative(kThrowOther,
                         [](ScriptEngine&, Cursor&, CallFrame*) { throw std::runtime_error("x"); });
  // A failed allocation has a code of its own, and the other exception is reported as an invalid
  // program.
  EXPECT_EQ(Run(outer), kErrorNoMemoryForModule);
  EXPECT_EQ(Run(other), kErrorInvalidProgram);
  EXPECT_EQ(engine->IntVars()[1], 1);
  // Nesting counts and frames were given back: deep nesting still fits.
  const int32_t deep = Proc(
      Assign(ModInt(0), Nest(kMaxExpressionDepth - 10, I(3), Word(tok::kOpen), Word(tok::kClose))) +
      Return());
  // The deep procedure was put after the first load, so the module is built again. The new engine
  // then needs its native again as well.
  engine.reset();
  ASSERT_TRUE(Load());
  engine->RegisterNative(kThrowNoMemory,
                         [](ScriptEngine&, Cursor&, CallFrame*) { throw std::bad_alloc(); });
  // Repeating the failure would add up any nesting count that the exception left behind. The next
  // run comes within 10 levels of the cap and would then fail.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Run(outer), kErrorNoMemoryForModule);
  EXPECT_EQ(Run(deep), 0u);
  EXPECT_EQ(engine->IntVars()[0], 3);
}

// ---- Nested runs ---------------------------------------------------------

TEST_F(Engine, NativeRunsAnotherEventInside) {
  // OnClick(button, x, y): A1 += x; its locals are its own.
  ModuleWriter::Procedure click;
  click.intLocals = 5;
  click.parameters = {tok::VariableToken(tok::kLocalInt, 0), tok::VariableToken(tok::kLocalInt, 1),
                      tok::VariableToken(tok::kLocalInt, 2)};
  const int32_t onClick = p.Procedure(click);
  // Local 4 is set to -1 on purpose: the outer procedure uses the same slot number for its own
  // value and must not see this store.
  p.Put(Assign(LocInt(4), I(-1)) + Let(tok::kAddAssign, ModInt(1), Ref(LocInt(1))) +
        // A nested click that fails must not fail the run it interrupted.
        Let(tok::kDivAssign, ModInt(2), Ref(ModInt(3))) + ReturnInt(I(99)));
  ModuleWriter::Procedure outer;
  outer.intLocals = 5;
  // Calls the nesting native twice, the second time with an argument that reads a local. A frame
  // disturbed by the first nested run would change that argument.
  const int32_t run =
      Proc(Assign(LocInt(4), I(5)) + NativeStatement(kNestedClick, Expr(I(7))) +
               Assign(ModInt(0), Bin(Ref(LocInt(4)), tok::kAdd, I(1))) +
               NativeStatement(kNestedClick, Expr(Bin(I(8), tok::kAdd, Ref(LocInt(4))))) +
               Assign(ModInt(4), Bin(Ref(ModInt(1)), tok::kMul, I(1))) + Return(),
           outer);
  w.withEvents = true;
  w.events = {-1, onClick};
  ASSERT_TRUE(Load());
  // The divisor used by the click procedure. With 1 the nested runs succeed, and with 0, set
  // further down, they fail.
  engine->IntVars()[3] = 1;
  EXPECT_EQ(Run(run), 0u);
  EXPECT_EQ(engine->IntVars()[0], 6);   // outer local survived the nested run
  EXPECT_EQ(engine->IntVars()[1], 20);  // 7 + 13
  EXPECT_EQ(engine->IntVars()[4], 20);
  EXPECT_EQ(nestedResults, (std::vector<bool>{true, true}));

  // Division by zero inside the nested run fails only that run.
  nestedResults.clear();
  engine->IntVars()[3] = 0;
  // The outer run still succeeds. The nested failure is reported only through the value that the
  // native got back.
  EXPECT_EQ(Run(run), 0u);
  EXPECT_EQ(nestedResults, (std::vector<bool>{false, false}));
  EXPECT_EQ(engine->IntVars()[0], 6);
}

TEST_F(Engine, PendingErrorOfTheOuterRunSurvivesANestedRun) {
  ModuleWriter::Procedure click;
  // The procedure declares no parameters, so the three numbers of the click are not bound to
  // anything.
  click.intLocals = 3;
  const int32_t onClick = Proc(Let(tok::kAddAssign, ModInt(1), I(1)) + Return(), click);
  // The native's argument leaves a division error pending in the outer run, and the native then
  // raises a click while the code is still there.
  const int32_t run = Proc(NativeStatement(kNestedClick, Expr(Bin(I(1), tok::kDiv, I(0)))) +
                           Assign(ModInt(0), I(1)) + Return());
  w.withEvents = true;
  w.events = {-1, onClick};
  EXPECT_EQ(Run(run), kErrorDivisionByZero);
  // The nested run starts without the outer code and succeeds. This differs from a procedure call
  // inside an expression, which is not entered while a code is pending.
  EXPECT_EQ(nestedResults, std::vector<bool>{true});
  EXPECT_EQ(engine->IntVars()[1], 1);
  // After the nested run the outer code is back in force, so the outer run fails before this
  // assignment.
  EXPECT_EQ(engine->IntVars()[0], 0);
}

// ---- Malformed modules ---------------------------------------------------

struct MalformedCase {
  const char* name;
  std::function<int32_t(Engine&)> build;  // returns the procedure to run
  // Changes the finished bytes, for defects the writer cannot produce by itself. It may be left
  // empty.
  std::function<void(std::vector<uint8_t>&)> patch;
  uint32_t error = kErrorInvalidProgram;
};

class MalformedModule : public Engine {
 public:
  int32_t Body(const Code& c, ModuleWriter::Procedure r = {}) { return Proc(c, std::move(r)); }
};

std::vector<MalformedCase> MalformedCases() {
  using namespace tok;
  // Turns fixed code into a builder and copies code and record into it. The cast is valid because
  // the test that calls the builders passes a fixture of the derived type.
  auto body = [](Code c, ModuleWriter::Procedure r = {}) {
    return [c, r](Engine& e) { return static_cast<MalformedModule&>(e).Body(c, r); };
  };
  ModuleWriter::Procedure oneLocal;
  oneLocal.intLocals = 1;
  ModuleWriter::Procedure oneRef;
  oneRef.intRefs = 1;
  ModuleWriter::Procedure hugeFrame;
  hugeFrame.intLocals = 0x7FFFFFFF;
  // Ten levels above the cap, so the row does not depend on whether the limit itself is still
  // allowed.
  const Code deepParen = Nest(kMaxExpressionDepth + 10, I(1), Word(kOpen), Word(kClose));
  return {
      {"module element beyond the array", body(Assign(ModInt(8), I(1)) + Return()), {}},
      {"negative element through a subscript",
       body(Assign(Indexed(kModuleIntIndexed, {{4, I(-1)}}, 0), I(1)) + Return()),
       {}},
      {"indexed element beyond the array",
       body(Assign(ModInt(0), Ref(Indexed(kModuleIntIndexed, {}, 100))) + Return()),
       {}},
      {"local beyond the frame", body(Assign(LocInt(1), I(1)) + Return(), oneLocal), {}},
      {"local without a frame array", body(Assign(ModInt(0), Ref(LocInt(0))) + Return()), {}},
      {"unbound reference slot", body(Assign(Var(kRefInt, 0), I(1)) + Return(), oneRef), {}},
      {"reference slot beyond the frame",
       body(Assign(ModInt(0), Ref(Var(kRefInt, 3))) + Return(), oneRef),
       {}},
      {"string element beyond the array", body(StrAssign(ModStr(9), Str("x")) + Return()), {}},
      {"real element beyond the array", body(Assign(ModReal(4), R(1.0f)) + Return()), {}},
      {"procedure index outside the table", body(CallStatement(0x7FFF) + Return()), {}},
      {"negative procedure index in an expression",
       body(Assign(ModInt(0), CallProcedure(-2)) + Return()),
       {}},
      {"jump outside the image", body(Word(kJump) + Dword(0x7FFFFF00)), {}},
      {"conditional jump outside the image",
       body(Word(kJumpIfTrue) + Expr(I(1)) + Dword(0xFFFFFFF0)),
       {}},
      {"undefined numeric primary", body(Assign(ModInt(0), Word(0x06)) + Return()), {}},
      {"undefined cast", body(Assign(ModInt(0), Prefix(0xE5, I(1))) + Return()), {}},
      {"undefined relational operator",
       body(Assign(ModInt(0), Bin(I(1), 0x75, I(2))) + Return()),
       {}},
      {"undefined string relational operator",
       body(StrAssign(ModStr(0), StrParen(Str("a") + Word(0x7A) + Str("b"))) + Return()),
       {}},
      {"two sign prefixes in a row",
       body(Assign(ModInt(0), Prefix(kNeg, Prefix(kNeg, I(1)))) + Return()),
       {}},
      {"string variable in a numeric context",
       body(Assign(ModInt(0), Ref(ModStr(0))) + Return()),
       {}},
      {"unknown variable kind", body(Assign(ModInt(0), Ref(Var(0x0107, 0))) + Return()), {}},
      {"integer statement on a real variable",
       body(Let(kModAssign, ModReal(0), I(1)) + Return()),
       {}},
      {"Assign to a string variable", body(Assign(ModStr(0), I(1)) + Return()), {}},
      {"string statement on an integer variable",
       body(StrAssign(ModInt(0), Str("x")) + Return()),
       {}},
      {"native reference argument naming nothing",
       body(NativeStatement(kProbeValue, Expr(Ref(ModInt(50)))) + Return()),
       {}},
      {"runaway recursion",
       [](Engine& e) {
         auto& m = static_cast<MalformedModule&>(e);
         // The number of procedures before this one is added is the index it will get, which lets
         // the body call itself.
         const int32_t self = static_cast<int32_t>(m.w.procedures.size());
         return m.Body(CallStatement(self) + Return());
       },
       {}},
      {"runaway recursion in an expression",
       [](Engine& e) {
         auto& m = static_cast<MalformedModule&>(e);
         // The same recursion as an operand, so the call is reached through the expression
         // evaluator and not through a statement.
         const int32_t self = static_cast<int32_t>(m.w.procedures.size());
         return m.Body(ReturnInt(Bin(CallProcedure(self), tok::kAdd, I(1))));
       },
       {}},
      {"parentheses nested past the cap", body(Assign(ModInt(0), deepParen) + Return()), {}},
      {"casts nested past the cap",
       body(Assign(ModInt(0), Nest(kMaxExpressionDepth + 10, I(1), Word(kToInt), {})) + Return()),
       {}},
      {"string parentheses nested past the cap",
       body(StrAssign(ModStr(0),
                      Nest(kMaxExpressionDepth + 10, Str("s"), Word(kStrOpen), Word(kStrClose))) +
            Return()),
       {}},
      {"ranges nested past the cap",
       body(Assign(ModInt(0), Nest(kMaxExpressionDepth + 10, I(1), I(1) + Word(kInRange), {})) +
            Return()),
       {}},
      {"subscripts nested past the cap",
       body(Assign(ModInt(0),
                   Nest(kMaxExpressionDepth + 10, I(0),
                        Word(kVarRef) + Dword(VariableToken(kModuleIntIndexed, 1)) + Dword(1),
                        Word(kTerminator) + Dword(0))) +
            Return()),
       {}},
      {"frame too large to allocate", body(Return(), hugeFrame), {}, kErrorNoMemoryForModule},
      {"code offset outside the image",
       [](Engine& e) {
         auto& m = static_cast<MalformedModule&>(e);
         const int32_t i = m.Body(Return());
         // Overwritten after the body was put, because putting it gives the record a valid offset.
         m.w.procedures[static_cast<size_t>(i)].codeOffset = 0x7FFFFFF0;
         return i;
       },
       {}},
      {"running off the end of the image",
       [](Engine& e) {
         auto& m = static_cast<MalformedModule&>(e);
         const int32_t i = m.Body(Return());
         // Building the image once tells its size. Starting at the last byte leaves less than the
         // two bytes that an opcode needs.
         m.w.procedures[static_cast<size_t>(i)].codeOffset =
             static_cast<uint32_t>(m.w.BuildImage().size() - 1);
         return i;
       },
       {}},
      {"a statement cut off by the end of the image",
       [](Engine& e) {
         auto& m = static_cast<MalformedModule&>(e);
         const int32_t i = m.Body(Return());
         // The image ends with this sound's bytes: Assign, then half of a
         // variable token.
         m.w.sounds = {{1, {0, 0, 1, 0}}};
         // The sound's four bytes close the image, so execution begins with them: one word of
         // opcode, and then only two of the four bytes of a token.
         m.w.procedures[static_cast<size_t>(i)].codeOffset =
             static_cast<uint32_t>(m.w.BuildImage().size() - 4);
         return i;
       },
       {}},
      {"procedure record outside the image", body(Return()),
       [](std::vector<uint8_t>& image) {
         // The header holds the position of the program block, and the table's position is a field
         // within that block. Copying bytes avoids reading numbers from addresses that may not be
         // aligned.
         uint32_t program = 0;
         std::memcpy(&program, &image[fmt::kProgramOffset], 4);
         const int32_t far = 0x7FFFFF00;
         std::memcpy(&image[program + fmt::kProgProcedureTable], &far, 4);
       }},
      {"parameter entry outside the image",
       [](Engine& e) {
         auto& m = static_cast<MalformedModule&>(e);
         ModuleWriter::Procedure r;
         r.intLocals = 1;
         r.parameters = {VariableToken(kLocalInt, 0)};
         const int32_t callee = m.Body(Return(), r);  // procedure 0, patched below
         return m.Body(CallStatement(callee, Expr(I(1))) + Return());
       },
       [](std::vector<uint8_t>& image) {
         uint32_t program = 0, record = 0;
         std::memcpy(&program, &image[fmt::kProgramOffset], 4);
         // The patched procedure has index 0, so its record is the first in the table and the
         // table's position is also the record's.
         std::memcpy(&record, &image[program + fmt::kProgProcedureTable], 4);
         const int32_t far = -8;
         std::memcpy(&image[record + fmt::kProcParamTable], &far, 4);
       }},
  };
}

// Each row must end with its error code and leave an engine that can still be used. Loading is
// expected to succeed, since these defects show up only when the code runs.
TEST_F(MalformedModule, RunsFailCleanly) {
  for (const MalformedCase& c : MalformedCases()) {
    SCOPED_TRACE(c.name);
    engine.reset();
    // Assigned in place, so the builder p goes on writing into the same object. The counts return
    // to their defaults and are set again below.
    w = ModuleWriter{};
    w.intCount = 8;
    w.stringCount = 2;
    w.realCount = 4;
    const int32_t proc = c.build(*this);
    std::vector<uint8_t> image = w.BuildImage();
    // An empty function must not be called, and many rows have no patch.
    if (c.patch) c.patch(image);
    ASSERT_TRUE(LoadImage(image));
    EXPECT_EQ(Run(proc), c.error);
    // The engine stays usable: the next run starts clean.
    EXPECT_TRUE(engine->RunProcedure(-1));
  }
}

TEST_F(MalformedModule, DeepButBoundedNestingStillRuns) {
  w.intCount = 4;
  ModuleWriter::Procedure rec;
  rec.intLocals = 1;
  rec.parameters = {tok::VariableToken(tok::kLocalInt, 0)};
  // depth(n): if n == 0 return 0; return depth(n - 1) + 1
  const int32_t depth = p.Procedure(rec);
  // A non-zero n jumps over the return of 0. Only the innermost call, with n equal to 0, reaches
  // that return.
  const size_t j = p.JumpIfTrue(Ref(LocInt(0)));
  p.Put(ReturnInt(I(0)));
  p.Patch(j, p.Here());
  p.Put(ReturnInt(
      Bin(CallProcedure(depth, Expr(Bin(Ref(LocInt(0)), tok::kSub, I(1)))), tok::kAdd, I(1))));
  // Calling with n opens n + 1 frames, down to 0, and the main procedure is one more. With n two
  // below the cap that makes exactly the cap, so this is the deepest call chain that must still
  // work.
  const int32_t main = Proc(
      Assign(ModInt(0), CallProcedure(depth, Expr(I(kMaxCallDepth - 2)))) +
      Assign(ModInt(1), Nest(kMaxExpressionDepth - 10, I(3), Word(tok::kOpen), Word(tok::kClose))) +
      Return());
  EXPECT_EQ(Run(main), 0u);
  // Each level adds 1 on the way back, so the value equals the number of calls above the innermost
  // one.
  EXPECT_EQ(engine->IntVars()[0], kMaxCallDepth - 2);
  EXPECT_EQ(engine->IntVars()[1], 3);
}

TEST(ModuleLoad, CountsOutOfProportionAreRefused) {
  Host host;
  // Each round gives one of the three counts a huge value and leaves the others as they were, so
  // each check has to act by itself.
  for (int which = 0; which < 3; ++which) {
    SCOPED_TRACE(which);
    ModuleWriter w;
    (which == 0 ? w.intCount : which == 1 ? w.stringCount : w.realCount) = 0x7FFFFFFF;
    ScriptEngine e("m.plw", host, "m.ini");
    SetLastErrorCode(0);
    // The load must refuse the count and set a code. No engine state is needed afterwards, as each
    // round makes a new one.
    EXPECT_FALSE(e.LoadModuleBytes(w.BuildImage()));
    EXPECT_EQ(LastErrorCode(), kErrorNoMemoryForModule);
  }
}

TEST(ModuleLoad, OverlongPathIsRefused) {
  Host host;
  // One character more than the limit, which makes it the shortest path that has to be refused.
  ScriptEngine e(std::string(kMaxPath + 1, 'a'), host, "m.ini");
  SetLastErrorCode(0);
  EXPECT_FALSE(e.LoadModuleFile());
  EXPECT_EQ(LastErrorCode(), kErrorFileNotFound);
  // The path is stored in full. Cutting it off could name a different file.
  EXPECT_EQ(e.ModulePath().size(), kMaxPath + 1);
}

TEST(ModuleLoad, RunWithoutModuleFails) {
  Host host;
  ScriptEngine e("m.plw", host, "m.ini");
  SetLastErrorCode(0);
  // Index 0 asks for a real procedure and has to fail without a module. An event, by contrast,
  // succeeds when nothing is bound to it.
  EXPECT_FALSE(e.RunProcedure(0));
  EXPECT_EQ(LastErrorCode(), kErrorInvalidProgram);
  int32_t keep = 1;
  EXPECT_TRUE(e.RaiseOnLoad(keep));  // no module: nothing bound
}

// ---- Construction, natives, release ----------------------------------------

TEST(ScriptEngineState, StartValues) {
  Host host;
  ScriptEngine e("m.plw", host, "m.ini");
  const CharacterState& c = e.Character();
  EXPECT_EQ(c.intervalPeriod, 10);
  EXPECT_EQ(c.intervalCountdown, 10);
  EXPECT_TRUE(c.visible);
  EXPECT_TRUE(c.followForeground);
  EXPECT_FALSE(c.imageChanged || c.positionChanged || c.sizeChanged);
  // The values are joined bit by bit, so the result is 0 only if all six are 0.
  EXPECT_EQ(c.anchor | c.offsetX | c.offsetY | c.width | c.height | c.menuId, 0);
  EXPECT_TRUE(c.placements.empty());
  EXPECT_EQ(e.Text().textColor, 0xFFFFFFFFu);
  EXPECT_TRUE(e.Text().text.empty() && e.Text().textFace.empty());
  // States are found by address, so any object of the caller's can serve as a key and its value
  // does not matter.
  const char key = 0;
  EXPECT_EQ(e.FindNativeState(&key), nullptr);
  EXPECT_TRUE(e.Result().textValue.empty());
  EXPECT_EQ(e.Natives().Size(), 0u);
}

TEST(NativeTableTest, RegisterFindReplace) {
  NativeTable t;
  int hits = 0;
  t.Register(3, [&](ScriptEngine&, Cursor&, CallFrame*) { hits += 1; });
  t.Register(5000, [&](ScriptEngine&, Cursor&, CallFrame*) { hits += 10; });
  t.Register(-7, [&](ScriptEngine&, Cursor&, CallFrame*) { hits += 100; });
  // The same number again replaces the first handler, which is why the table below holds three
  // entries and not four.
  t.Register(3, [&](ScriptEngine&, Cursor&, CallFrame*) { hits += 1000; });
  EXPECT_EQ(t.Size(), 3u);
  EXPECT_EQ(t.Ids(), (std::vector<int32_t>{-7, 3, 5000}));
  // Numbers between registered ones must give a null pointer, whether they lie close together or
  // far apart.
  EXPECT_EQ(t.Find(4), nullptr);
  EXPECT_EQ(t.Find(4999), nullptr);
  Host host;
  ScriptEngine e("m.plw", host, "m.ini");
  Cursor c = 0;
  for (int32_t id : {3, 5000, -7}) (*t.Find(id))(e, c, nullptr);
  // The sum tells which handlers ran: 1000 from the replacement, 10 and 100 from the others. The
  // replaced handler would have left a 1 at the end.
  EXPECT_EQ(hits, 1110);
}

// Stands in for the settings store and keeps what is written, so a test can check both the text
// and the order of the writes.
class RecordingProfile : public ProfileService {
 public:
  std::vector<std::string> writes;
  int32_t ReadInt(const std::string&, const std::string&, const std::string& key,
                  int32_t d) override {
    // One key has a stored value and any other gives the caller's default, so a test can tell a
    // value that was read from one that was not.
    return key == "FieldRevisionX" ? 12 : d;
  }
  size_t ReadString(const std::string&, const std::string&, const std::string&, const std::string&,
                    char* b, size_t n) override {
    // Ends the text only if there is room for a byte, so a buffer of size 0 is not touched.
    if (n) b[0] = 0;
    return 0;
  }
  bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value) override {
    writes.push_back(path + "|" + section + "|" + key + "|" + value);
    return true;
  }
};

// Notes each release: whether the image was still there and how many
// settings had been written by then.
class NotingState final : public NativeState {
 public:
  // Keeps references, so the list of notes and the profile have to outlive the engine that owns
  // this state.
  NotingState(std::vector<std::string>& notes, const RecordingProfile& profile)
      : notes_(notes), profile_(profile) {}
  void Release(ScriptEngine& e) override {
    notes_.push_back(std::string(e.Loaded() ? "loaded" : "gone") + " after " +
                     std::to_string(profile_.writes.size()) + " writes");
  }

 private:
  std::vector<std::string>& notes_;
  const RecordingProfile& profile_;
};

TEST(ScriptEngineState, FieldRevisionAndRelease) {
  RecordingProfile profile;
  Host host;
  // Set before the module is loaded, because loading reads the stored revision through it.
  host.profile = &profile;
  ModuleWriter w;
  w.moduleName = "Mod";
  w.intCount = 2;
  ScriptEngine e("m.plw", host, "host.ini");
  std::vector<std::string> notes;
  const char key = 0;
  ASSERT_TRUE(e.LoadModuleBytes(w.BuildImage()));
  // X comes from the store, while Y has no entry there and gets the default 0.
  EXPECT_EQ(e.Module().fieldRevisionX, 12);
  EXPECT_EQ(e.Module().fieldRevisionY, 0);
  EXPECT_EQ(e.IntVars().size(), 2u);
  e.Module().fieldRevisionY = -3;
  NativeState& state = e.AddNativeState(&key, std::make_unique<NotingState>(notes, profile));
  EXPECT_EQ(e.FindNativeState(&key), &state);
  // Saving also ends the use of the module: states are released first, then both values are
  // written, and then the image and the variables are dropped.
  e.SaveFieldRevision();
  // The section is the module's name, so several modules can keep their values in the same file.
  EXPECT_EQ(profile.writes, (std::vector<std::string>{"host.ini|Mod|FieldRevisionX|12",
                                                      "host.ini|Mod|FieldRevisionY|-3"}));
  EXPECT_FALSE(e.Loaded());
  EXPECT_TRUE(e.IntVars().empty());
  // Released once, before the correction is written and the image goes,
  // and dropped with the module.
  EXPECT_EQ(notes, (std::vector<std::string>{"loaded after 0 writes"}));
  EXPECT_EQ(e.FindNativeState(&key), nullptr);
  // The same engine can load again after a release, and needs a new state because the old one went
  // with the module.
  ASSERT_TRUE(e.LoadModuleBytes(w.BuildImage()));
  e.AddNativeState(&key, std::make_unique<NotingState>(notes, profile));
  e.ReleaseModule();
  // The count is still the two writes from before, and the image was still loaded when the state
  // was released.
  EXPECT_EQ(notes.back(), "loaded after 2 writes");
  EXPECT_EQ(e.FindNativeState(&key), nullptr);
}

// ---- Decoded statements against the general path ---------------------------

// Random programs of real and integer statements, compiled from source: run
// with the decoded statements and with every statement read the general
// way, they must leave the same variables (bit for bit), the same outcome
// and the same failure site. Expressions mix plain reals, literals (zero,
// huge, tiny, negative), parentheses, prefix minus, integer operands (which
// keep a statement general), zero divisors and the orderings of branches.
class RandomProgram {
 public:
  // The same seed gives the same program, so a mismatch can be reproduced. Spreading the seed
  // first keeps neighbouring seeds from starting out alike. Unsigned arithmetic wraps without
  // undefined behaviour.
  explicit RandomProgram(uint32_t seed) : seed_(seed * 2654435761u + 1) {}

  // Builds the source as text, in the order in which the generator draws its numbers. Adding or
  // moving a draw changes the programs of all seeds that reach it.
  std::string Source() {
    std::string s = "module \"differential\"\nvar m0, m1, m2: real\nvar n0, n1: int\n";
    s += "var g: int[8]\n";
    // Main first, procedure 0; the helpers it calls after it. F, called
    // with the loop counters, holds whole integer expressions and calls.
    std::string helpers;
    s += "proc Main() {\n  var a, b, c, d: real\n  var k1, k2, k3, j: int\n";
    s += "  a = " + Literal() + "\n  b = " + Literal() + "\n  c = 1.5\n  d = -0.25\n";
    s += "  m0 = " + Literal() + "\n  m1 = 3.0\n";
    // Between 4 and 9 statements at the outer level.
    for (int i = 0, n = 4 + Pick(6); i < n; ++i) s += Statement(1);
    // Truncates two locals and a module variable into one integer, so a difference in locals that
    // are otherwise lost can still show up in the comparison.
    s += "  n0 = int(a) ^ int(b * 1000.0) ^ int(m0)\n}\n";
    // G divides by a parameter now and then (its caller then fails with
    // the pending code in the middle of an expression); H returns a real or
    // an integer, so calls' values come in both kinds.
    helpers +=
        "proc G(x: int): int {\n  if x > 2 { return 100 / (x & 3) }\n  return x * 3 - 1\n}\n";
    helpers += "proc H(x: int): real {\n  if x & 1 { return 2.5 }\n  return x\n}\n";
    helpers += "proc F(x: int, y: int): int {\n  var t: int[4]\n  var i: int\n";
    for (int i = 0, n = 2 + Pick(4); i < n; ++i) {
      // The index i is 0 or 1 and up to 3 is added, so 4 can occur, which is outside the array of
      // four. Such a run fails, and both ways of running must fail alike.
      const std::string target = Pick(2) == 0 ? "y" : "t[i + " + std::to_string(Pick(4)) + "]";
      // A third of the statements use calls as operands, and the rest use integer expressions.
      // Calls can fail: G(4) divides by 4 & 3, which is 0, while G(5) divides by 1.
      if (Pick(3) == 0) {
        helpers += "  i = x & 1\n  if " + CallExpression() + " { " + target + " " + IntAssignOp() +
                   " " + CallExpression() + " }\n";
      } else {
        helpers += "  i = x & 1\n  if " + IntExpression(1) + " { " + target + " " + IntAssignOp() +
                   " " + IntExpression(0) + " }\n";
      }
    }
    helpers += "  return " + (Pick(2) == 0 ? CallExpression() : IntExpression(0)) + "\n}\n";
    // The main procedure has to come first in the text, because it is run by index 0.
    return s + helpers;
  }

 private:
  uint32_t Next() {
    seed_ = seed_ * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short cycles, so the lowest eight are dropped
    // before a choice is made from the number.
    return seed_ >> 8;
  }
  // Gives 0 to n - 1, so n must be greater than 0.
  int Pick(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
  std::string Literal() {
    static const char* const kLiterals[] = {"0.0",        "1.0",    "2.0",     "-3.5",       "0.1",
                                            "1000.0",     "0.001",  "65536.0", "123456.789", "-0.0",
                                            "16777217.0", "3.4e38", "1.0e-38"};
    // The number must match the length of the list above, as it must in the other lists picked
    // from below. A longer list needs a larger number, or its last entries are not used.
    return kLiterals[Pick(13)];
  }
  std::string Real() {
    static const char* const kNames[] = {"a", "b", "c", "d", "m0", "m1", "m2"};
    return kNames[Pick(7)];
  }
  std::string Expression(int depth) {
    // From depth 3 on only names and literals can be chosen, which keeps the nesting finite.
    const int choice = depth >= 3 ? Pick(3) : Pick(9);
    switch (choice) {
      case 0:
      case 1:
        return Real();
      case 2:
        return Literal();
      case 3:
        return "(" + Expression(depth + 1) + ")";
      case 4:
        return "-" + Real();
      case 5:
        // A quarter of these choices put an integer variable into a real expression, and the
        // others a negated group.
        return Pick(4) == 0 ? "k1" : "-(" + Expression(depth + 1) + ")";
      default: {
        static const char* const kOps[] = {" + ", " - ", " * ", " / "};
        return Expression(depth + 1) + kOps[Pick(4)] + Expression(depth + 1);
      }
    }
  }
  std::string Int() {
    static const char* const kNames[] = {"x",     "y",          "n0", "n1", "7", "-3",
                                         "65535", "2147483647", "x",  "y",  "0"};
    // Eleven of the thirteen outcomes are names or numbers, and the last two are array elements.
    // Names that stand twice in the list are picked twice as often.
    const int k = Pick(13);
    if (k < 11) return kNames[k];
    // Subscripts that now and then fall outside their arrays at run time.
    return k == 11 ? "g[(x ^ " + IntExpression(3) + ") & " + (Pick(8) == 0 ? "15]" : "7]")
                   : "t[x & " + std::to_string(Pick(5)) + "]";
  }
  std::string IntExpression(int depth) {
    // Division and remainder the least often: a zero divisor ends the run.
    static const char* const kOps[] = {" + ",  " - ",  " * ",  " & ",  " | ", " ^ ",
                                       " << ", " >> ", " == ", " != ", " < ", " >= ",
                                       " && ", " || ", " + ",  " - ",  " / ", " % "};
    static const char* const kPrefixes[] = {"-", "!", "~"};
    // From depth 3 on only single operands are produced. A subscript starts at that depth, so
    // nesting through it needs another array element to be picked and soon comes to an end.
    switch (depth >= 3 ? Pick(2) : Pick(6)) {
      case 0:
      case 1:
        return Int();
      case 2:
        return "(" + IntExpression(depth + 1) + ")";
      case 3:
        return std::string(kPrefixes[Pick(3)]) + "(" + IntExpression(depth + 1) + ")";
      default:
        // The last two operators, division and remainder, can be chosen only when the inner draw
        // is 0. That makes their share 1/4 * 2/18, or one in 36.
        return IntExpression(depth + 1) + kOps[Pick(Pick(4) == 0 ? 18 : 16)] +
               IntExpression(depth + 1);
    }
  }
  // A call alone, or an operator between a call and a call, a local or a
  // literal.
  std::string CallExpression() {
    // A third of the calls go to the procedure that returns a real, so the value of a call can be
    // of either kind.
    const auto call = [&] {
      return std::string(Pick(3) == 0 ? "H(" : "G(") + (Pick(2) == 0 ? "x" : "y + 1") + ")";
    };
    static const char* const kOps[] = {" + ", " - ", " * ", " / ", " & ", " < ", " == ", " >> "};
    switch (Pick(4)) {
      case 0:
        return call();
      case 1:
        return call() + kOps[Pick(8)] + call();
      case 2:
        return call() + kOps[Pick(8)] + (Pick(2) == 0 ? "x" : "3");
      default:
        // The first operand is made a string object so that the operator's text can be appended to
        // it.
        return (Pick(2) == 0 ? "y" : "-2") + std::string(kOps[Pick(8)]) + call();
    }
  }
  std::string IntAssignOp() {
    static const char* const kOps[] = {
        "=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="};
    return kOps[Pick(11)];
  }
  std::string Condition() {
    // Operands can become infinite or not a number through the huge literals and the divisions, so
    // these orderings are tried on such values as well.
    static const char* const kOrders[] = {" < ", " > ", " <= ", " >= ", " == "};
    return Expression(1) + kOrders[Pick(5)] + Expression(1);
  }
  std::string Statement(int depth) {
    const std::string pad(static_cast<size_t>(depth) * 2, ' ');
    static const char* const kAssign[] = {" = ", " = ", " += ", " -= ", " *= ", " /= "};
    // From depth 3 on only assignments are produced, so branches and loops nest at most two deep.
    switch (depth >= 3 ? Pick(2) : Pick(5)) {
      case 0:
      case 1:
        return pad + Real() + kAssign[Pick(6)] + Expression(0) + "\n";
      case 2:
        return pad + "if " + Condition() + " {\n" + Statement(depth + 1) + pad + "} else {\n" +
               Statement(depth + 1) + pad + "}\n";
      case 3: {
        // Each depth counts with its own variable, so an inner loop never
        // resets an outer one.
        const std::string k = "k" + std::to_string(depth);
        // The counter grows by 1 at the end of each round, and the generated statements do not
        // assign to it, so a loop ends after at most 21 rounds even if its break is not reached.
        return pad + k + " = 0\n" + pad + "while " + k + " < " + std::to_string(2 + Pick(20)) +
               " {\n" + pad + "  if " + Condition() + " { break }\n" + Statement(depth + 1) + pad +
               "  " + k + " += 1\n" + pad + "}\n";
      }
      default:
        // Half of these advance the counter that is passed to F, so later calls get other
        // arguments. The other half put two calls into one sum.
        return pad + (Pick(2) == 0 ? "j += 1\n" : "n1 = F(k1, j) + F(j, n0)\n");
    }
  }
  uint32_t seed_;
};

struct RunRecord {
  bool ok = false;
  uint32_t code = 0;
  // Where the run failed. Equal error codes alone would not show that a decoded statement reported
  // another position.
  ScriptEngine::FailureSite failure;
  std::vector<int32_t> ints;
  // Kept as patterns, because a NaN would not equal itself and both zeros would count as the same.
  std::vector<uint32_t> reals;  // the bits
};

RunRecord RunDifferential(const std::vector<uint8_t>& image, bool decoded) {
  Host host;
  ScriptEngine engine("differential.plw", host, "differential.ini");
  // Chosen before the module is loaded, so both runs of the procedure use the same way.
  engine.SetDecodedStatements(decoded);
  RunRecord r;
  if (!engine.LoadModuleBytes(image)) return r;
  // Twice: the second run finds every statement already decoded.
  for (int run = 0; run < 2; ++run) {
    SetLastErrorCode(0);
    r.ok = engine.RunProcedure(0);
    r.code = LastErrorCode();
    r.failure = engine.LastFailure();
  }
  // Read once after the second run. Module variables last from one run to the next, so these
  // values depend on both.
  r.ints = engine.IntVars();
  for (float v : engine.RealVars()) r.reals.push_back(std::bit_cast<uint32_t>(v));
  return r;
}

TEST(DecodedStatements, RandomProgramsRunAsTheGeneralPathRunsThem) {
  int compiled = 0, succeeded = 0, failed = 0;
  // A fixed range of seeds, so the test does the same work on each execution.
  for (uint32_t seed = 0; seed < 1000; ++seed) {
    const std::string source = RandomProgram(seed).Source();
    ModuleWriter w;
    lang::Diagnostics diag("differential.pel");
    // A constant divided by zero is refused by the compiler: no program.
    if (!lang::CompileSource(source, "", w, diag)) continue;
    ++compiled;
    const std::vector<uint8_t> image = w.BuildImage();
    // The same bytes go through two separate engines. Only the way statements are executed
    // differs, so any difference in the records comes from there.
    const RunRecord general = RunDifferential(image, false);
    const RunRecord decoded = RunDifferential(image, true);
    (general.ok ? succeeded : failed) += 1;
    // The source is printed with a mismatch, which gives the program that has to be looked at
    // without generating it again.
    EXPECT_EQ(decoded.ok, general.ok) << source;
    EXPECT_EQ(decoded.code, general.code) << source;
    EXPECT_EQ(decoded.failure.hasOffset, general.failure.hasOffset) << source;
    EXPECT_EQ(decoded.failure.offset, general.failure.offset) << source;
    EXPECT_EQ(decoded.ints, general.ints) << source;
    EXPECT_EQ(decoded.reals, general.reals) << source;
  }
  // The seeds reach both outcomes: runs that end and runs that divide by zero.
  EXPECT_GT(compiled, 700);
  EXPECT_GT(succeeded, 0);
  EXPECT_GT(failed, 0);
}

}  // namespace
}  // namespace pellamy
