// Procedures, call frames and statements.
//
// How one statement runs:
//
//   RunProcedure ─► Run ─► LookupProcedure (record decoded once, cached)
//                     │    AllocateFrame, BindFromStream | BindFromHost
//                     ▼
//                  Execute: the statement loop; a statement of a decoded shape
//                     │    (FastAt: a plain local assigned an operand or one
//                     │    operator on two, a jump on such a value; else a whole
//                     │    integer or real expression in postfix steps, or a
//                     │    call's value) runs from its decoded form, any other
//                     │    through one switch on the opcode word
//                     │
//     ┌───────────────┼──────────────────┬─────────────────────┐
//     ▼               ▼                  ▼                     ▼
//   assignments     string assign      jumps, returns        Call
//   IntegerAssign   ResolveString      EvalIntInline         procedure: Run again
//   RealAssign      StringOperand      (eval_inline.h)       (a nested frame)
//     │             (evaluator.cpp)                          native: CallNative,
//     ▼                                                      which reads its own
//   ResolveIntFast + EvalIntInline (eval_inline.h)           arguments through
//   the target first, then the value                         EvalInt, RefIntVar...
//
//   eval_inline.h   the hot path, inlined into both the loop here and the
//                   evaluator: FastOperand (literal, plain int local,
//                   parenthesis, variable, call) and ClimbInline, the
//                   precedence climbing with integer + - * & == != < % done
//                   in place.
//   evaluator.cpp   everything else an expression needs: Operand (casts,
//                   prefixes), Primary, Binary (every operator and kind),
//                   ranges, CallFromExpression (a call's value in the result
//                   register), strings, and variable resolution with its
//                   bounds checks.
//
// A statement that fails leaves a code in lastError_ (or halts the stream
// through Fault); Execute returns after the statement, Run releases the
// frame and hands the code to its caller.
#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>

#include "base/error_codes.h"
#include "base/last_error.h"
#include "engine/arithmetic.h"
#include "engine/eval_inline.h"
#include "engine/script_engine.h"
#include "engine/tokens.h"
#include "module/format.h"

namespace pellamy {

namespace {

// Decoded procedures are cached for indexes below this; a (malformed)
// module naming higher ones gets them decoded on every call instead.
constexpr int32_t kProcedureCacheLimit = 1 << 16;

// Integer locals cleared one by one below this count, with memset above.
constexpr uint32_t kShortFrame = 8;

// Records of (malformed) indexes past the cache, kept alive for the runs
// that may still use them.
constexpr size_t kUncachedKept = 64;

}  // namespace

bool ScriptEngine::DecodeProcedure(int32_t index, Procedure& p) const {
  p = Procedure{};
  p.decoded = true;
  const ByteView v(stream_.code, stream_.codeSize);
  if (index < 0) return false;
  int32_t record = 0;
  if (!v.ReadI32(static_cast<int64_t>(programHeader_) + fmt::kProgProcedureTable +
                     4 * static_cast<int64_t>(index),
                 record) ||
      !v.Contains(record, fmt::kProcParamTable)) {
    return false;
  }
  int32_t words[8] = {};
  for (size_t i = 0; i < 8; ++i) v.ReadI32(record + 4 * static_cast<int64_t>(i), words[i]);
  p.codeOffset = static_cast<uint32_t>(words[0]);
  p.counts.intLocals = static_cast<uint32_t>(words[1]);
  p.counts.uintLocals = static_cast<uint32_t>(words[2]);
  p.counts.stringLocals = static_cast<uint32_t>(words[3]);
  p.counts.intRefs = static_cast<uint32_t>(words[4]);
  p.counts.uintRefs = static_cast<uint32_t>(words[5]);
  p.counts.stringRefs = static_cast<uint32_t>(words[6]);
  const int32_t params = words[7];
  if (params < 0 || !v.Contains(record + static_cast<int64_t>(fmt::kProcParamTable),
                                4 * static_cast<int64_t>(params))) {
    return false;
  }
  p.paramTable = static_cast<uint32_t>(record) + fmt::kProcParamTable;
  p.paramCount = static_cast<uint32_t>(params);
  for (uint32_t k = 0; k < p.paramCount && k < kCachedParameters; ++k) {
    int32_t declaration = 0;
    v.ReadI32(static_cast<int64_t>(p.paramTable) + 4 * static_cast<int64_t>(k), declaration);
    if (!v.ReadU32(declaration, p.params[k])) return false;
  }
  if (realSection_ != 0) {
    int32_t realRecord = 0;
    if (!v.ReadI32(static_cast<int64_t>(realSection_) + fmt::kRealProcedureTable +
                       4 * static_cast<int64_t>(index),
                   realRecord)) {
      return false;
    }
    // Offset 0 would be the header: such a procedure has no reals.
    if (realRecord != 0) {
      int32_t locals = 0, refs = 0;
      if (!v.ReadI32(realRecord + static_cast<int64_t>(fmt::kRealProcLocals), locals) ||
          !v.ReadI32(realRecord + static_cast<int64_t>(fmt::kRealProcRefs), refs)) {
        return false;
      }
      p.counts.realLocals = static_cast<uint32_t>(locals);
      p.counts.realRefs = static_cast<uint32_t>(refs);
    }
  }
  for (uint32_t n :
       {p.counts.intLocals, p.counts.uintLocals, p.counts.stringLocals, p.counts.realLocals,
        p.counts.intRefs, p.counts.uintRefs, p.counts.stringRefs, p.counts.realRefs}) {
    if (n > kMaxFrameArrayCount) p.tooLarge = true;
    p.frameElements += n;
  }
  const FrameCounts& n = p.counts;
  p.intLocalsOnly = (n.uintLocals | n.stringLocals | n.realLocals | n.intRefs | n.uintRefs |
                     n.stringRefs | n.realRefs) == 0;
  p.plainIntParameters = p.intLocalsOnly && p.paramCount <= kCachedParameters;
  for (uint32_t k = 0; k < p.paramCount && k < kCachedParameters; ++k) {
    const uint32_t index = p.params[k] >> 16;
    if ((p.params[k] & 0xFFFF) != tok::kLocalInt || index == tok::kDropParameter ||
        index >= n.intLocals)
      p.plainIntParameters = false;
  }
  p.valid = true;
  return true;
}

PELLAMY_ALWAYS_INLINE const ScriptEngine::Procedure* ScriptEngine::LookupProcedure(int32_t index) {
  if (static_cast<uint32_t>(index) < procedureIndex_.size()) [[likely]] {
    if (const Procedure* p = procedureIndex_[static_cast<size_t>(index)])
      return p->valid ? p : nullptr;
  }
  if (index < 0) return nullptr;
  return DecodeAndCache(index);
}

const ScriptEngine::Procedure* ScriptEngine::DecodeAndCache(int32_t index) {
  // Only indexes whose table entry lies inside the image are worth a slot.
  if (index < kProcedureCacheLimit && static_cast<int64_t>(programHeader_) +
                                              static_cast<int64_t>(fmt::kProgProcedureTable) +
                                              4 * static_cast<int64_t>(index) + 4 <=
                                          static_cast<int64_t>(stream_.codeSize)) {
    if (static_cast<size_t>(index) >= procedureIndex_.size()) {
      procedureIndex_.resize(static_cast<size_t>(index) + 1, nullptr);
    }
    // Records live in a deque: earlier ones stay in place for the runs
    // that use them.
    Procedure& p = procedures_.emplace_back();
    DecodeProcedure(index, p);
    procedureIndex_[static_cast<size_t>(index)] = &p;
    return p.valid ? &p : nullptr;
  }
  // Decoded into a fresh slot each time: nested runs may still use the
  // previous one.
  uncachedProcedures_.emplace_back();
  if (uncachedProcedures_.size() > kUncachedKept) uncachedProcedures_.pop_front();
  Procedure& p = uncachedProcedures_.back();
  return DecodeProcedure(index, p) ? &p : nullptr;
}

uint32_t ScriptEngine::ParameterToken(const Procedure& p, uint32_t k) {
  if (k < kCachedParameters) return p.params[k];
  const ByteView v(stream_.code, stream_.codeSize);
  int32_t declaration = 0;
  uint32_t token = 0;
  if (!v.ReadI32(static_cast<int64_t>(p.paramTable) + 4 * static_cast<int64_t>(k), declaration) ||
      !v.ReadU32(declaration, token)) {
    Fault();
    return 0;
  }
  return token;
}

// ---- Frames --------------------------------------------------------------

// Each array takes its cells from its stack of the arena; marks remember
// where each used stack stood so that the release gives them back.
namespace {
template <class T>
void Fill(T* p, uint32_t n, T value) {
  for (uint32_t i = 0; i < n; ++i) p[i] = value;
}
}  // namespace

PELLAMY_ALWAYS_INLINE bool ScriptEngine::AllocateFrame(const Procedure& p, CallFrame& f,
                                                       FrameMarks& m) {
  const FrameCounts& n = p.counts;
  f.counts = n;
  if (!p.intLocalsOnly) return AllocateGeneralFrame(n, f, m);
  // The common frame: integer locals only (or nothing).
  if (n.intLocals == 0) return true;
  m.ints = arena_.ints.Position();
  try {
    f.intLocals = arena_.ints.Take(n.intLocals);
  } catch (const std::bad_alloc&) {
    lastError_ = kErrorNoMemoryForModule;
    return false;
  }
  if (n.intLocals <= kShortFrame) {
    for (uint32_t i = 0; i < n.intLocals; ++i) f.intLocals[i] = 0;
  } else {
    std::memset(f.intLocals, 0, n.intLocals * sizeof(int32_t));
  }
  return true;
}

bool ScriptEngine::AllocateGeneralFrame(const FrameCounts& n, CallFrame& f, FrameMarks& m) {
  // Every used stack is marked before any takes, so that a failed
  // allocation still releases exactly what was taken.
  if (n.intLocals) m.ints = arena_.ints.Position();
  if (n.uintLocals) m.uints = arena_.uints.Position();
  if (n.stringLocals) m.strings = arena_.strings.Position();
  if (n.realLocals) m.reals = arena_.reals.Position();
  if (n.intRefs || n.uintRefs) m.intRefs = arena_.intRefs.Position();
  if (n.stringRefs) m.stringRefs = arena_.stringRefs.Position();
  if (n.realRefs) m.realRefs = arena_.realRefs.Position();
  try {
    if (n.intLocals) Fill(f.intLocals = arena_.ints.Take(n.intLocals), n.intLocals, 0);
    if (n.uintLocals) Fill(f.uintLocals = arena_.uints.Take(n.uintLocals), n.uintLocals, 0u);
    if (n.stringLocals) f.stringLocals = arena_.strings.Take(n.stringLocals);  // given back empty
    if (n.realLocals) Fill(f.realLocals = arena_.reals.Take(n.realLocals), n.realLocals, 0.0f);
    if (n.intRefs) Fill<int32_t*>(f.intRefs = arena_.intRefs.Take(n.intRefs), n.intRefs, nullptr);
    if (n.uintRefs)
      Fill<int32_t*>(f.uintRefs = arena_.intRefs.Take(n.uintRefs), n.uintRefs, nullptr);
    if (n.stringRefs)
      Fill<std::string*>(f.stringRefs = arena_.stringRefs.Take(n.stringRefs), n.stringRefs,
                         nullptr);
    if (n.realRefs)
      Fill<float*>(f.realRefs = arena_.realRefs.Take(n.realRefs), n.realRefs, nullptr);
  } catch (const std::bad_alloc&) {
    lastError_ = kErrorNoMemoryForModule;
    return false;
  }
  return true;
}

PELLAMY_ALWAYS_INLINE void ScriptEngine::ReleaseFrame(const Procedure& p, const CallFrame& f,
                                                      const FrameMarks& m) {
  if (f.counts.intLocals) arena_.ints.Restore(m.ints);
  if (!p.intLocalsOnly) ReleaseGeneralFrame(f, m);
}

void ScriptEngine::ReleaseGeneralFrame(const CallFrame& f, const FrameMarks& m) {
  const FrameCounts& n = f.counts;
  if (n.stringLocals) {
    for (uint32_t i = 0; i < n.stringLocals; ++i) {
      std::string& s = f.stringLocals[i];
      if (s.capacity() > kKeptStringCapacity) {
        std::string().swap(s);
      } else {
        s.clear();
      }
    }
  }
  if (n.realRefs) arena_.realRefs.Restore(m.realRefs);
  if (n.stringRefs) arena_.stringRefs.Restore(m.stringRefs);
  if (n.intRefs || n.uintRefs) arena_.intRefs.Restore(m.intRefs);
  if (n.realLocals) arena_.reals.Restore(m.reals);
  if (n.stringLocals) arena_.strings.Restore(m.strings);
  if (n.uintLocals) arena_.uints.Restore(m.uints);
}

// ---- Runs ----------------------------------------------------------------

bool ScriptEngine::RunProcedure(int32_t procedureIndex, bool bindFromStream, Cursor* callerCursor,
                                CallFrame* callerFrame, std::span<void* const> hostArguments) {
  if (procedureIndex == -1) return true;
  const bool outermost = callDepth_ == 0;
  char probe = 0;
  if (outermost) {
    stackBase_ = reinterpret_cast<uintptr_t>(&probe);
    nativeStringBytes_ = 0;
  }
#ifdef PELLAMY_FUZZ_BUDGET
  if (outermost) fuzzStatementsLeft = PELLAMY_FUZZ_BUDGET;
#endif

  // A run started by the host (an event, possibly nested inside a native's
  // modal loop) starts clean and gives the interrupted run back its pending
  // code and state afterwards: one run's failure never leaks into another.
  const uint32_t savedError = lastError_;
  const bool savedHalt = halted_;
  if (!bindFromStream) {
    lastError_ = 0;
    halted_ = false;
    stream_.SetReadLimit(stream_.codeSize);
    failureNoted_ = false;
    failure_ = FailureSite{};
    pendingDetail_ = FailureDetail::None;
    pendingElement_ = MissingElement{};
  }

  uint32_t code = Run(procedureIndex, bindFromStream, callerCursor, callerFrame, hostArguments);

  if (!bindFromStream) {
    lastError_ = savedError;
    halted_ = savedHalt;
    stream_.SetReadLimit(halted_ ? 0 : stream_.codeSize);
  }
  if (outermost) stackBase_ = 0;
  if (code != 0) {
    SetLastErrorCode(code);
    return false;
  }
  return true;
}

// After an exception left a statement half done: the nesting count of the
// expressions it was in is restored and the run fails with code (unless one
// is pending).
bool ScriptEngine::Unwound(int32_t expressionDepth, uint32_t code) {
  expressionDepth_ = expressionDepth;
  if (lastError_ == 0) lastError_ = code;
  return false;
}

// One run: returns 0 on success or the failure code, with lastError_
// cleared (the code has been handed over).
uint32_t ScriptEngine::Run(int32_t index, bool bindFromStream, Cursor* callerCursor,
                           CallFrame* callerFrame, std::span<void* const> hostArguments) {
  auto takeError = [this](uint32_t fallback) {
    const uint32_t code = lastError_ != 0 ? lastError_ : fallback;
    lastError_ = 0;
    return code;
  };
  // Procedure -1 is no procedure, as for RunProcedure: the call succeeds
  // at once, reads no arguments and leaves the result as it was.
  if (index == -1) return 0;
  if (StopRequested()) [[unlikely]] {
    Stop();
    return takeError(kErrorRunStopped);
  }
  if (stream_.codeSize == 0 || (bindFromStream && callerCursor == nullptr))
    return takeError(kErrorInvalidProgram);
  if (borrows_ != nullptr) [[unlikely]]
    DetachBorrows();
  if (decoded_.Stale(module_.ImageWrites())) [[unlikely]]
    DropFastStatements();
  const Procedure* proc = LookupProcedure(index);
  if (!proc || callDepth_ >= kMaxCallDepth || StackExhausted()) {
    if (proc) {
      FaultWith(FailureDetail::CallDepth);
    } else {
      Fault();
    }
    return takeError(kErrorInvalidProgram);
  }
  const Procedure& p = *proc;

  ++callDepth_;
  bool ok = false;
  uint32_t calleeCode = 0;
  if (p.tooLarge || liveFrameElements_ + p.frameElements > kMaxLiveFrameElements) {
    lastError_ = kErrorNoMemoryForModule;
  } else {
    liveFrameElements_ += p.frameElements;
#ifdef PELLAMY_FUZZ_BUDGET
    ChargeFuzzBudget(p.frameElements);
#endif
    // Every member given: no separate zeroing pass before AllocateFrame.
    CallFrame frame{nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr, nullptr, nullptr, p.counts};
    FrameMarks marks;
    const int32_t depth = expressionDepth_;
    if (AllocateFrame(p, frame, marks) && lastError_ == 0) {
      // A string grown past memory, or anything a native lets escape, fails
      // this run instead of the host; the frame is released as usual.
      try {
        if (bindFromStream && p.plainIntParameters) {
          // The lean binding: every parameter a plain integer local.
          for (uint32_t k = 0; k < p.paramCount && !halted_; ++k)
            frame.intLocals[p.params[k] >> 16] = EvalIntInline(*callerCursor, callerFrame);
        } else if (bindFromStream) {
          BindFromStream(p, frame, *callerCursor, callerFrame);
        } else {
          BindFromHost(p, frame, hostArguments);
        }
        ok = !halted_ && Execute(p.codeOffset, frame, calleeCode, index);
      } catch (const std::bad_alloc&) {
        NoteFailure(index, false, 0);
        ok = Unwound(depth, kErrorNoMemoryForModule);
      } catch (const std::length_error&) {
        NoteFailure(index, false, 0);
        ok = Unwound(depth, kErrorNoMemoryForModule);
      } catch (const std::exception&) {
        NoteFailure(index, false, 0);
        ok = Unwound(depth, kErrorInvalidProgram);
      }
    }
    ReleaseFrame(p, frame, marks);
    liveFrameElements_ -= p.frameElements;
  }
  --callDepth_;
  if (lastError_ != 0) return takeError(0);
  return ok ? 0 : (calleeCode != 0 ? calleeCode : kErrorInvalidProgram);
}

void ScriptEngine::BindFromStream(const Procedure& p, CallFrame& frame, Cursor& c,
                                  CallFrame* caller) {
  for (uint32_t k = 0; k < p.paramCount && !halted_; ++k) {
    const uint32_t token = ParameterToken(p, k);
    const uint32_t index = token >> 16;
    const bool drop = index == tok::kDropParameter;
    const FrameCounts& n = frame.counts;
    switch (token & 0xFFFF) {
      case tok::kLocalInt: {
        const int32_t v = EvalIntInline(c, caller);
        if (drop) break;
        if (index < n.intLocals) {
          frame.intLocals[index] = v;
        } else {
          Fault();
        }
        break;
      }
      case tok::kLocalUInt: {
        const int32_t v = EvalInt(c, caller);
        if (drop) break;
        if (index < n.uintLocals) {
          frame.uintLocals[index] = static_cast<uint32_t>(v);
        } else {
          Fault();
        }
        break;
      }
      case tok::kLocalString:
        if (!drop && index < n.stringLocals) {
          StringOperand(c, caller, frame.stringLocals[index], false);
        } else {
          std::string dropped;
          StringOperand(c, caller, dropped, false);
          if (!drop) Fault();
        }
        break;
      case tok::kLocalReal: {
        const float v = static_cast<float>(EvalReal(c, caller));
        if (drop) break;
        if (index < n.realLocals) {
          frame.realLocals[index] = v;
        } else {
          Fault();
        }
        break;
      }
      case tok::kRefInt:
      case tok::kRefUInt: {
        int32_t* element = ResolveInt(c, caller);
        if (drop) break;
        const bool isInt = (token & 0xFFFF) == tok::kRefInt;
        if (index < (isInt ? n.intRefs : n.uintRefs)) {
          (isInt ? frame.intRefs : frame.uintRefs)[index] = element;
        } else {
          Fault();
        }
        break;
      }
      case tok::kRefString: {
        std::string* element = ResolveString(c, caller);
        if (drop) break;
        if (index < n.stringRefs) {
          frame.stringRefs[index] = element;
        } else {
          Fault();
        }
        break;
      }
      case tok::kRefReal: {
        float* element = ResolveReal(c, caller);
        if (drop) break;
        if (index < n.realRefs) {
          frame.realRefs[index] = element;
        } else {
          Fault();
        }
        break;
      }
      default:
        break;  // reads nothing
    }
  }
}

// Host arguments: the i-th address for the i-th parameter. Parameters past
// the end of the array keep their start values (references stay unbound).
// An event's arguments are integers: a string parameter of an event
// procedure keeps its start value and a string reference stays unbound,
// since no string lives at those addresses.
void ScriptEngine::BindFromHost(const Procedure& p, CallFrame& frame, std::span<void* const> args) {
  const bool integersOnly = integerHostArguments_;
  integerHostArguments_ = false;
  for (uint32_t k = 0; k < p.paramCount && k < args.size() && !halted_; ++k) {
    const uint32_t token = ParameterToken(p, k);
    const uint32_t index = token >> 16;
    void* a = args[k];
    if (index == tok::kDropParameter || a == nullptr) continue;
    const FrameCounts& n = frame.counts;
    bool bound = true;
    switch (token & 0xFFFF) {
      case tok::kLocalInt:
        if ((bound = index < n.intLocals)) frame.intLocals[index] = *static_cast<const int32_t*>(a);
        break;
      case tok::kLocalUInt:
        if ((bound = index < n.uintLocals))
          frame.uintLocals[index] = *static_cast<const uint32_t*>(a);
        break;
      case tok::kLocalString:
        if ((bound = index < n.stringLocals) && !integersOnly) {
          CopyString(frame.stringLocals[index], *static_cast<const std::string*>(a));
        }
        break;
      case tok::kLocalReal:
        if ((bound = index < n.realLocals)) frame.realLocals[index] = *static_cast<const float*>(a);
        break;
      case tok::kRefInt:
        if ((bound = index < n.intRefs)) frame.intRefs[index] = static_cast<int32_t*>(a);
        break;
      case tok::kRefUInt:
        if ((bound = index < n.uintRefs)) frame.uintRefs[index] = static_cast<int32_t*>(a);
        break;
      case tok::kRefString:
        if ((bound = index < n.stringRefs) && !integersOnly)
          frame.stringRefs[index] = static_cast<std::string*>(a);
        break;
      case tok::kRefReal:
        if ((bound = index < n.realRefs)) frame.realRefs[index] = static_cast<float*>(a);
        break;
      default:
        break;
    }
    if (!bound) Fault();
  }
}

// ---- Statements ----------------------------------------------------------

void ScriptEngine::StatementDivisionByZero() {
  if (lastError_ == 0) lastError_ = kErrorDivisionByZero;
}

namespace {
// var = var op value with the variable counted as signed whatever its kind
// (so DivAssign divides signed and ShrAssign fills with the sign, also for
// a UInt variable); false on a zero divisor, the variable unchanged. The
// operator is a constant, so its code is inlined without a second dispatch.
template <uint16_t kBinary>
PELLAMY_ALWAYS_INLINE bool Compound(int32_t* var, int32_t v) {
  if constexpr (kBinary == tok::kNoOperator) {
    *var = v;
    return true;
  } else {
    NumericValue r;
    if (arith::IntegerBinary(kBinary, NumericValue::Int(*var), NumericValue::Int(v), r) !=
        arith::Status::Ok) {
      return false;
    }
    *var = static_cast<int32_t>(r.bits);
    return true;
  }
}
}  // namespace

PELLAMY_ALWAYS_INLINE void ScriptEngine::IntegerAssign(uint16_t op, Cursor& pc, CallFrame* f) {
  int32_t* var = ResolveIntFast(pc, f);
  const int32_t v = EvalIntInline(pc, f);
  StoreInteger(op, var, v);
}

PELLAMY_ALWAYS_INLINE void ScriptEngine::StoreInteger(uint16_t op, int32_t* var, int32_t v) {
  // Every caller passes a numeric assignment (the statement loop's case
  // lists, decoded statements of opcodes up to kOrAssign). Saying so keeps
  // the switch one indexed jump with no range check: without it the integer
  // programs of engine_bench ran 5 to 9 % slower.
  if (op > tok::kOrAssign) __builtin_unreachable();
  switch (static_cast<tok::NumericAssignment>(op)) {
#define PELLAMY_STORE_CASE(name, opcode, binary, spelling, real)      \
  case tok::NumericAssignment::name:                                  \
    if (!Compound<tok::k##binary>(var, v)) StatementDivisionByZero(); \
    return;
    PELLAMY_NUMERIC_ASSIGNMENTS(PELLAMY_STORE_CASE)
#undef PELLAMY_STORE_CASE
  }
}

void ScriptEngine::RealAssign(uint16_t op, Cursor& pc, CallFrame* f) {
  float* var = PlainReal(stream_.PeekDword(pc), f);
  if (var != nullptr) {
    pc += 4;
  } else {
    var = ResolveReal(pc, f);
  }
  const NumericValue value = EvalNumeric(pc, f, 1);
  stream_.StepOverTerminator(pc);
  const double v = NumericToDouble(value);
  if (op == tok::kAssign) {
    *var = static_cast<float>(v);
  } else if (op == tok::kDivAssign && v == 0.0) {
    StatementDivisionByZero();
  } else {
    *var = arith::RealArithmetic(arith::CompoundOperator(op), static_cast<double>(*var), v);
  }
}

// ---- Decoded statements ---------------------------------------------------

namespace {

// The operators a decoded statement computes itself, with two integer
// operands of kind Int (plain locals and literals are).
bool FastOperator(uint16_t t) {
  switch (t) {
    case tok::kAdd:
    case tok::kSub:
    case tok::kMul:
    case tok::kDiv:
    case tok::kMod:
    case tok::kBitAnd:
    case tok::kBitOr:
    case tok::kBitXor:
    case tok::kShl:
    case tok::kShr:
    case tok::kEq:
    case tok::kNe:
    case tok::kLt:
    case tok::kGt:
    case tok::kLe:
    case tok::kGe:
      return true;
    default:
      return false;
  }
}

// a op b for two Int operands, through the one set of operators (a
// division's literal divisor is neither 0 nor -1, so it cannot fail).
PELLAMY_ALWAYS_INLINE int32_t FastBinary(uint8_t op, int32_t a, int32_t b) {
  NumericValue r;
  arith::IntegerBinary(op, NumericValue::Int(a), NumericValue::Int(b), r);
  return static_cast<int32_t>(r.bits);
}

}  // namespace

void ScriptEngine::DropFastStatements() { decoded_.Clear(module_.ImageWrites()); }

PELLAMY_ALWAYS_INLINE int32_t* ScriptEngine::FastSlot(const FastValue& v, CallFrame* f) {
  if (v.kind == FastValue::Local) return f->intLocals + v.value;
  const uint32_t sub = (v.sub >= 0 ? static_cast<uint32_t>(f->intLocals[v.sub]) : 0u) + v.add;
  const int32_t index = static_cast<int32_t>(sub + static_cast<uint32_t>(v.value));
  if (v.kind == FastValue::ModuleElement)
    return index >= 0 && static_cast<size_t>(index) < intVars_.size() ? intVars_.data() + index
                                                                      : nullptr;
  return index >= 0 && static_cast<uint32_t>(index) < f->counts.intLocals ? f->intLocals + index
                                                                          : nullptr;
}

PELLAMY_ALWAYS_INLINE const FastStatement& ScriptEngine::FastAt(Cursor pc) {
  if (const FastStatement* s = decoded_.Find(pc)) [[likely]]
    return *s;
  return DecodeFast(pc);
}

const FastStatement& ScriptEngine::DecodeFast(Cursor pc) {
  if (!decodedStatements_) return generalStatement_;
  FastStatement s;
  s.key = pc + 1;
  // Reads inside the image only; anything else stays General.
  auto local = [&](uint32_t token, int32_t& index) {
    const int16_t n = static_cast<int16_t>(token >> 16);
    if ((token & 0xFFFF) != tok::kLocalInt || n < 0) return false;
    index = n;
    s.locals = std::max(s.locals, static_cast<uint32_t>(n) + 1);
    return true;
  };
  // A plain integer local, or an element with one subscript: token, extent,
  // subscript (a local or literal, plus or minus a literal), terminator, base.
  auto variable = [&](Cursor& c, FastValue& v) {
    uint32_t token;
    if (!stream_.ReadDword(c, token)) return false;
    c += 4;
    if ((token & 0xFFFF) == tok::kLocalInt) {
      v.kind = FastValue::Local;
      return local(token, v.value);
    }
    const uint16_t kind = token & 0xFFFF;
    if ((kind != tok::kModuleIntIndexed && kind != tok::kLocalIntIndexed) || (token >> 16) != 1)
      return false;
    v.kind = kind == tok::kModuleIntIndexed ? FastValue::ModuleElement : FastValue::LocalElement;
    c += 4;  // the extent only multiplies 0
    uint16_t t, op;
    uint32_t d;
    if (!stream_.ReadWord(c, t) || !stream_.ReadDword(c + 2, d)) return false;
    c += 6;
    if (t == tok::kIntLiteral) {
      v.add = d;
    } else if (t != tok::kVarRef || !local(d, v.sub)) {
      return false;
    }
    if (!stream_.ReadWord(c, op)) return false;
    c += 2;
    if (op == tok::kAdd || op == tok::kSub) {
      if (!stream_.ReadWord(c, t) || !stream_.ReadDword(c + 2, d) || t != tok::kIntLiteral)
        return false;
      c += 6;
      v.add += op == tok::kAdd ? d : 0u - d;
      if (!stream_.ReadWord(c, op)) return false;
      c += 2;
    }
    if (op != tok::kTerminator || !stream_.ReadDword(c, d)) return false;
    c += 4;
    v.value = static_cast<int32_t>(d);
    s.elements = true;
    return true;
  };
  auto operand = [&](Cursor& c, FastValue& v) {
    uint16_t t;
    uint32_t d;
    if (!stream_.ReadWord(c, t)) return false;
    c += 2;
    if (t == tok::kIntLiteral) {
      if (!stream_.ReadDword(c, d)) return false;
      c += 4;
      v.kind = FastValue::Literal;
      v.value = static_cast<int32_t>(d);
      return true;
    }
    return t == tok::kVarRef && variable(c, v);
  };
  // operand [operator operand] terminator
  auto expression = [&](Cursor& c) {
    uint16_t t;
    if (!operand(c, s.a) || !stream_.ReadWord(c, t)) return false;
    c += 2;
    if (t != tok::kTerminator) {
      const uint16_t op2 = t;
      if (!FastOperator(op2) || !operand(c, s.b) || !stream_.ReadWord(c, t) ||
          t != tok::kTerminator)
        return false;
      c += 2;
      s.binary = static_cast<uint8_t>(op2);
    }
    return true;
  };
  bool fits = false;
  uint16_t op;
  if (stream_.ReadWord(pc, op)) {
    Cursor c = pc + 2;
    if (op <= tok::kOrAssign) {
      fits = variable(c, s.target) && expression(c);
      s.shape = FastStatement::Assign;
    } else if (op == tok::kJumpIfTrue || op == tok::kJumpIfFalse) {
      fits = expression(c) && stream_.ReadDword(c, s.jump);
      c += 4;
      s.shape = FastStatement::Branch;
    }
    s.next = c;
    s.statement = static_cast<uint8_t>(op);
  }
  // Division by a literal other than 0 and -1 only: the others fail or wrap.
  if (fits && (s.binary == tok::kDiv || s.binary == tok::kMod) &&
      (s.b.kind != FastValue::Literal || s.b.value == 0 || s.b.value == -1))
    fits = false;
  if (!fits) {
    // Whole expressions: integer ones (with the target decoded as above),
    // then real ones.
    const auto clear = [&] {
      s = FastStatement{};
      s.key = pc + 1;
    };
    clear();
    Cursor c = pc + 2;
    bool decoded = false;
    if (stream_.ReadWord(pc, op)) {
      decoded = (op > tok::kOrAssign || variable(c, s.target)) &&
                (DecodeIntStatement(c, op, s) || DecodeCallStatement(c, op, s));
      if (!decoded) {
        clear();
        decoded = DecodeRealStatement(pc, op, s);
      }
    }
    if (!decoded) clear();
  }
  if (decoded_.Full()) return generalStatement_;
  return decoded_.Add(s);
}

// ---- Decoded integer expressions ---------------------------------------------

namespace {

// The binary operators an integer program computes: every integer operator
// but the range test, each by its exact token.
bool IntProgramOperator(uint16_t t) {
  switch (t) {
    case tok::kLogOr:
    case tok::kLogAnd:
    case tok::kBitOr:
    case tok::kBitXor:
    case tok::kBitAnd:
    case tok::kEq:
    case tok::kNe:
    case tok::kLt:
    case tok::kGt:
    case tok::kLe:
    case tok::kGe:
    case tok::kShl:
    case tok::kShr:
    case tok::kAdd:
    case tok::kSub:
    case tok::kMul:
    case tok::kDiv:
    case tok::kMod:
      return true;
    default:
      return false;
  }
}

// Reads an integer expression into postfix steps by precedence climbing
// over the levels the evaluator uses (kBinaryLevel), so the grouping is the
// evaluator's: an operator's right side extends only over operators that
// bind tighter. An operand is a literal, a plain integer local or module
// integer, an element of an integer array with one subscript (itself an
// expression), ( expression ), or + - ! ~ before one of those.
class IntDecoder : CodeStream {
 public:
  IntDecoder(const CodeStream& code, IntProgram& program) : CodeStream(code), p_(program) {}

  using CodeStream::ReadDword;
  using CodeStream::ReadWord;
  // expression, then its terminator.
  bool Terminated(Cursor& c) {
    uint16_t t;
    if (!Expression(c, 1) || !ReadWord(c, t) || t != tok::kTerminator) return false;
    c += 2;
    return true;
  }

 private:
  bool Emit(IntStep::Op op, uint16_t token, uint32_t value) {
    if (p_.count >= kMaxIntSteps) return false;
    p_.steps[p_.count++] = IntStep{op, token, IntStep::CodeOf(op, token), value};
    switch (op) {
      case IntStep::Local:
      case IntStep::Module:
      case IntStep::Literal:
        return ++depth_ <= kMaxIntStack;
      case IntStep::Binary:
        --depth_;
        ++p_.nesting;  // an operator's right side may be climbed into
        return true;
      default:
        return true;  // elements and prefixes replace the value on top
    }
  }
  bool Expression(Cursor& c, int minLevel) {
    if (++recursion_ > kMaxRecursion || !Operand(c)) return false;
    for (;;) {
      uint16_t t;
      if (!ReadWord(c, t) || t > 0xFF) break;
      const int level = kBinaryLevel[t];
      if (level == 0 || level < minLevel) break;
      if (!IntProgramOperator(t)) return false;
      c += 2;
      if (!Expression(c, level + 1) || !Emit(IntStep::Binary, t, 0)) return false;
    }
    --recursion_;
    return true;
  }
  bool Operand(Cursor& c) {
    uint16_t t;
    if (!ReadWord(c, t)) return false;
    if (t == tok::kPlus || t == tok::kNeg || t == tok::kNot || t == tok::kBitNot) {
      c += 2;
      return Primary(c) && Emit(IntStep::Prefix, t, 0);
    }
    return Primary(c);
  }
  bool Primary(Cursor& c) {
    uint16_t t;
    uint32_t d;
    if (!ReadWord(c, t)) return false;
    switch (t) {
      case tok::kIntLiteral:
        if (!ReadDword(c + 2, d)) return false;
        c += 6;
        return Emit(IntStep::Literal, 0, d);
      case tok::kVarRef:
        if (!ReadDword(c + 2, d)) return false;
        c += 6;
        return Variable(c, d);
      case tok::kOpen: {
        ++p_.nesting;
        c += 2;
        uint16_t close;
        if (!Expression(c, 1) || !ReadWord(c, close) || close != tok::kClose) return false;
        c += 2;
        return true;
      }
      default:
        return false;
    }
  }
  // The variable token d has been read.
  bool Variable(Cursor& c, uint32_t d) {
    const int16_t n = static_cast<int16_t>(d >> 16);
    switch (d & 0xFFFF) {
      case tok::kLocalInt:
        if (n < 0) return false;
        p_.intLocals = std::max(p_.intLocals, static_cast<uint32_t>(n) + 1);
        return Emit(IntStep::Local, 0, static_cast<uint32_t>(n));
      case tok::kModuleInt:
        if (n < 0) return false;
        p_.moduleInts = std::max(p_.moduleInts, static_cast<uint32_t>(n) + 1);
        return Emit(IntStep::Module, 0, static_cast<uint32_t>(n));
      case tok::kLocalIntIndexed:
      case tok::kModuleIntIndexed: {
        // extent (it only multiplies 0), subscript, terminator, base
        uint32_t base;
        if (n != 1) return false;
        c += 4;
        ++p_.nesting;
        if (!Terminated(c) || !ReadDword(c, base)) return false;
        c += 4;
        return Emit(
            (d & 0xFFFF) == tok::kLocalIntIndexed ? IntStep::LocalElement : IntStep::ModuleElement,
            0, base);
      }
      default:
        return false;
    }
  }

  static constexpr int kMaxRecursion = 16;
  IntProgram& p_;
  uint32_t depth_ = 0;
  int recursion_ = 0;
};

}  // namespace

bool ScriptEngine::DecodeIntStatement(Cursor c, uint16_t op, FastStatement& s) {
  if (decoded_.intPrograms.size() >= kMaxFastStatements) return false;
  IntProgram p;
  IntDecoder d(stream_, p);
  // c is after the target for an assignment, after the opcode otherwise.
  if (op <= tok::kOrAssign) {
    if (!d.Terminated(c)) return false;
    s.shape = FastStatement::IntAssign;
  } else if (op == tok::kJumpIfTrue || op == tok::kJumpIfFalse) {
    if (!d.Terminated(c) || !d.ReadDword(c, s.jump)) return false;
    c += 4;
    s.shape = FastStatement::IntBranch;
  } else if (op == tok::kReturnInt) {
    if (!d.Terminated(c)) return false;
    s.shape = FastStatement::IntReturn;
  } else {
    return false;
  }
  ++p.nesting;
  s.locals = std::max(s.locals, p.intLocals);
  s.statement = static_cast<uint8_t>(op);
  s.next = c;
  s.program = static_cast<uint32_t>(decoded_.intPrograms.size());
  decoded_.intPrograms.push_back(p);
  return true;
}

PELLAMY_ALWAYS_INLINE bool ScriptEngine::RunIntProgram(const IntProgram& p, CallFrame* f,
                                                       int32_t& value) {
  if (p.moduleInts > intVars_.size() || expressionDepth_ + p.nesting > kMaxExpressionDepth)
      [[unlikely]]
    return false;
  uint32_t stack[kMaxIntStack];
  uint32_t sp = 0;
  for (uint32_t i = 0; i < p.count; ++i) {
    const IntStep& step = p.steps[i];
    NumericValue r;
    switch (step.code) {
      case IntStep::kOperandCode + IntStep::Local:
        stack[sp++] = static_cast<uint32_t>(f->intLocals[step.value]);
        break;
      case IntStep::kOperandCode + IntStep::Module:
        stack[sp++] = static_cast<uint32_t>(intVars_[step.value]);
        break;
      case IntStep::kOperandCode + IntStep::Literal:
        stack[sp++] = step.value;
        break;
      case IntStep::kOperandCode + IntStep::ModuleElement: {
        const int32_t index = static_cast<int32_t>(stack[sp - 1] + step.value);
        if (index < 0 || static_cast<size_t>(index) >= intVars_.size()) return false;
        stack[sp - 1] = static_cast<uint32_t>(intVars_[static_cast<size_t>(index)]);
        break;
      }
      case IntStep::kOperandCode + IntStep::LocalElement: {
        const int32_t index = static_cast<int32_t>(stack[sp - 1] + step.value);
        if (index < 0 || static_cast<uint32_t>(index) >= f->counts.intLocals) return false;
        stack[sp - 1] = static_cast<uint32_t>(f->intLocals[index]);
        break;
      }
      case IntStep::kOperandCode + IntStep::Prefix:
        arith::Prefix(step.token, {stack[sp - 1], ValueKind::Int}, r);
        stack[sp - 1] = r.bits;
        break;
        // Each operator by its token, so that only its code is inlined; a
        // zero divisor goes the general way.
#define PELLAMY_INT_STEP(name)                                                     \
  case tok::k##name:                                                               \
    --sp;                                                                          \
    if (arith::IntegerBinary(tok::k##name, {stack[sp - 1], ValueKind::Int},        \
                             {stack[sp], ValueKind::Int}, r) != arith::Status::Ok) \
      return false;                                                                \
    stack[sp - 1] = r.bits;                                                        \
    break;
        PELLAMY_INT_STEP(LogOr)
        PELLAMY_INT_STEP(LogAnd)
        PELLAMY_INT_STEP(BitOr)
        PELLAMY_INT_STEP(BitXor)
        PELLAMY_INT_STEP(BitAnd)
        PELLAMY_INT_STEP(Eq)
        PELLAMY_INT_STEP(Ne)
        PELLAMY_INT_STEP(Lt)
        PELLAMY_INT_STEP(Gt)
        PELLAMY_INT_STEP(Le)
        PELLAMY_INT_STEP(Ge)
        PELLAMY_INT_STEP(Shl)
        PELLAMY_INT_STEP(Shr)
        PELLAMY_INT_STEP(Add)
        PELLAMY_INT_STEP(Sub)
        PELLAMY_INT_STEP(Mul)
        PELLAMY_INT_STEP(Div)
        PELLAMY_INT_STEP(Mod)
#undef PELLAMY_INT_STEP
      default:
        return false;
    }
  }
  value = static_cast<int32_t>(stack[0]);
  return true;
}

// ---- Decoded call expressions ------------------------------------------------

bool ScriptEngine::DecodeCallOperand(Cursor& c, CallOperand& operand) {
  uint16_t t;
  uint32_t d;
  if (!stream_.ReadWord(c, t) || !stream_.ReadDword(c + 2, d)) return false;
  switch (t) {
    case tok::kIntLiteral:
      operand = CallOperand{CallOperand::Literal, d, 0};
      c += 6;
      return true;
    case tok::kVarRef: {
      const int16_t n = static_cast<int16_t>(d >> 16);
      if ((d & 0xFFFF) != tok::kLocalInt || n < 0) return false;
      operand = CallOperand{CallOperand::Local, static_cast<uint32_t>(n), 0};
      c += 6;
      return true;
    }
    case tok::kCallValue: {
      const int32_t id = static_cast<int16_t>(d >> 16);
      if ((d & 0xFFFF) != 0 || id < 0) return false;
      const Procedure* callee = LookupProcedure(id);
      if (callee == nullptr || !callee->plainIntParameters) return false;
      c += 6;
      operand = CallOperand{CallOperand::Call, static_cast<uint32_t>(id), c};
      // Past the arguments, which the lean binding reads as one integer
      // expression and its terminator each.
      for (uint32_t k = 0; k < callee->paramCount; ++k) {
        IntProgram skipped;
        if (!IntDecoder(stream_, skipped).Terminated(c)) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

bool ScriptEngine::DecodeCallStatement(Cursor c, uint16_t op, FastStatement& s) {
  if (decoded_.callExpressions.size() >= kMaxFastStatements) return false;
  if (op > tok::kOrAssign && op != tok::kJumpIfTrue && op != tok::kJumpIfFalse &&
      op != tok::kReturnInt)
    return false;
  CallExpression e;
  if (!DecodeCallOperand(c, e.a)) return false;
  IntProgram unused;
  const IntDecoder d(stream_, unused);
  uint16_t t;
  if (!d.ReadWord(c, t)) return false;
  if (t != tok::kTerminator) {
    if (!IntProgramOperator(t)) return false;
    c += 2;
    e.binary = t;
    if (!DecodeCallOperand(c, e.b) || !d.ReadWord(c, t) || t != tok::kTerminator) return false;
  }
  c += 2;
  if (e.a.kind != CallOperand::Call && e.b.kind != CallOperand::Call) return false;
  for (const CallOperand* o : {&e.a, &e.b}) {
    if (o->kind == CallOperand::Local) s.locals = std::max(s.locals, o->value + 1);
  }
  if (op <= tok::kOrAssign) {
    s.shape = FastStatement::CallAssign;
  } else if (op == tok::kReturnInt) {
    s.shape = FastStatement::CallReturn;
  } else {
    if (!d.ReadDword(c, s.jump)) return false;
    c += 4;
    s.shape = FastStatement::CallBranch;
  }
  s.statement = static_cast<uint8_t>(op);
  s.next = c;
  s.program = static_cast<uint32_t>(decoded_.callExpressions.size());
  decoded_.callExpressions.push_back(e);
  return true;
}

PELLAMY_ALWAYS_INLINE NumericValue ScriptEngine::RunCallExpression(const CallExpression e,
                                                                   CallFrame* f) {
  const auto value = [&](const CallOperand& o) -> NumericValue {
    switch (o.kind) {
      case CallOperand::Literal:
        return {o.value, ValueKind::Int};
      case CallOperand::Local:
        return {static_cast<uint32_t>(f->intLocals[o.value]), ValueKind::Int};
      default: {
        // As CallFromExpression: a failing procedure leaves its code pending.
        Cursor at = o.arguments;
        if (const uint32_t code = Run(static_cast<int32_t>(o.value), true, &at, f, {}))
          lastError_ = code;
        return result_.Numeric();
      }
    }
  };
  const NumericValue a = value(e.a);
  if (e.binary == 0 || halted_) return a;
  const NumericValue b = value(e.b);
  // Combined as the evaluator's loop combines two values.
  if (!a.IsReal() && !b.IsReal()) return Binary(e.binary, a, b);
  return RealBinary(e.binary, a, b);
}

ScriptEngine::CallOutcome ScriptEngine::RunCallStatement(const FastStatement& s, CallFrame* f,
                                                         Cursor& pc) {
  int32_t* target = nullptr;
  if (s.locals > f->counts.intLocals || (s.shape == FastStatement::CallAssign &&
                                         ((s.elements && expressionDepth_ >= kMaxExpressionDepth) ||
                                          (target = FastSlot(s.target, f)) == nullptr)))
    return CallOutcome::General;
  // The callee may decode statements (the table grows and moves) or drop them
  // all: what this statement needs afterwards is copied first.
  const FastStatement::Shape shape = s.shape;
  const uint8_t statement = s.statement;
  const uint32_t next = s.next, jump = s.jump;
  const NumericValue r = RunCallExpression(decoded_.callExpressions[s.program], f);
  const int32_t v = r.IsReal() ? TruncateReal(r.AsFloat()) : static_cast<int32_t>(r.bits);
  if (shape == FastStatement::CallAssign) {
    StoreInteger(statement, target, v);
    pc = next;
  } else if (shape == FastStatement::CallReturn) {
    result_.SetInt(v);
    return CallOutcome::Returned;
  } else if ((v != 0) == (statement == tok::kJumpIfTrue)) {
    if (StopAtJump(next, jump)) [[unlikely]]
      return CallOutcome::Stopped;
    pc = jump;
  } else {
    pc = next;
  }
  return CallOutcome::Done;
}

// ---- Decoded real statements ------------------------------------------------

namespace {

// Reads one real statement's expressions into postfix steps: sum = term
// { (+ | -) term }, term = operand { (* | /) operand }, operand = a plain
// real variable, a real literal, ( sum ), or - followed by one of those
// three, exactly as the evaluator groups them. Any other token ends the
// decoding with a failure, and the statement stays general.
class RealDecoder : CodeStream {
 public:
  using Step = RealStep;
  RealDecoder(const CodeStream& code, RealProgram& program) : CodeStream(code), p_(program) {}

  using CodeStream::ReadDword;
  using CodeStream::ReadWord;
  // A plain local or module real's token.
  bool Plain(uint32_t token, bool& module, uint32_t& index) {
    const int16_t n = static_cast<int16_t>(token >> 16);
    if (n < 0) return false;
    switch (token & 0xFFFF) {
      case tok::kLocalReal:
        module = false;
        p_.realLocals = std::max(p_.realLocals, static_cast<uint32_t>(n) + 1);
        break;
      case tok::kModuleReal:
        module = true;
        p_.moduleReals = std::max(p_.moduleReals, static_cast<uint32_t>(n) + 1);
        break;
      default:
        return false;
    }
    index = static_cast<uint32_t>(n);
    return true;
  }
  bool Sum(Cursor& c) {
    if (!Term(c)) return false;
    for (;;) {
      uint16_t t;
      if (!ReadWord(c, t) || (t != tok::kAdd && t != tok::kSub)) return true;
      c += 2;
      if (!Term(c) || !Emit(t == tok::kAdd ? Step::Add : Step::Sub, 0)) return false;
    }
  }

 private:
  bool Emit(Step::Op op, uint32_t value) {
    if (p_.count >= kMaxRealSteps) return false;
    p_.steps[p_.count++] = Step{op, value};
    if (op == Step::Local || op == Step::Module || op == Step::Literal) {
      if (++depth_ > kMaxRealStack) return false;
    } else if (op != Step::Neg) {
      --depth_;
      ++p_.nesting;  // an operator's right side may be climbed into
    }
    return true;
  }
  bool Term(Cursor& c) {
    if (!Operand(c)) return false;
    for (;;) {
      uint16_t t;
      if (!ReadWord(c, t) || (t != tok::kMul && t != tok::kDiv)) return true;
      c += 2;
      if (!Operand(c) || !Emit(t == tok::kMul ? Step::Mul : Step::Div, 0)) return false;
    }
  }
  bool Operand(Cursor& c) {
    uint16_t t;
    if (!ReadWord(c, t)) return false;
    if (t == tok::kNeg) {
      c += 2;
      return Primary(c) && Emit(Step::Neg, 0);
    }
    return Primary(c);
  }
  bool Primary(Cursor& c) {
    uint16_t t;
    uint32_t d;
    if (!ReadWord(c, t)) return false;
    switch (t) {
      case tok::kVarRef: {
        bool module = false;
        uint32_t index = 0;
        if (!ReadDword(c + 2, d) || !Plain(d, module, index)) return false;
        c += 6;
        return Emit(module ? Step::Module : Step::Local, index);
      }
      case tok::kRealLiteral:
        if (!ReadDword(c + 2, d)) return false;
        c += 6;
        return Emit(Step::Literal, d);
      case tok::kOpen: {
        if (++parentheses_ > kMaxParentheses) return false;
        ++p_.nesting;
        c += 2;
        uint16_t close;
        if (!Sum(c) || !ReadWord(c, close) || close != tok::kClose) return false;
        c += 2;
        --parentheses_;
        return true;
      }
      default:
        return false;
    }
  }

  static constexpr int kMaxParentheses = 8;
  RealProgram& p_;
  uint32_t depth_ = 0;
  int parentheses_ = 0;
};

// a op b as the one set of real operators (engine/arithmetic.h) computes
// it, which the general path calls. Without a NaN, both are exact singles
// and that is the double result rounded once; a NaN takes the careful path
// there, which decides its sign (a NaN subtracted is negated first).
PELLAMY_ALWAYS_INLINE float RealStepResult(RealStep::Op op, float a, float b) {
  const double x = a, y = b;
  if (x == x && y == y) [[likely]] {
    switch (op) {
      case RealStep::Add:
        return static_cast<float>(x + y);
      case RealStep::Sub:
        return static_cast<float>(x - y);
      case RealStep::Mul:
        return static_cast<float>(x * y);
      default:
        return static_cast<float>(x / y);
    }
  }
  constexpr uint16_t kToken[] = {0, 0, 0, tok::kAdd, tok::kSub, tok::kMul, tok::kDiv, 0};
  return arith::RealArithmetic(kToken[op], x, y);
}

}  // namespace

bool ScriptEngine::DecodeRealStatement(Cursor pc, uint16_t op, FastStatement& s) {
  if (decoded_.realPrograms.size() >= kMaxFastStatements) return false;
  RealProgram p;
  RealDecoder d(stream_, p);
  Cursor c = pc + 2;
  uint16_t t;
  if (op == tok::kAssign || op == tok::kAddAssign || op == tok::kSubAssign ||
      op == tok::kMulAssign) {
    uint32_t token;
    if (!d.ReadDword(c, token) || !d.Plain(token, p.moduleTarget, p.target)) return false;
    c += 4;
    if (!d.Sum(c) || !d.ReadWord(c, t) || t != tok::kTerminator) return false;
    c += 2;
    s.shape = FastStatement::RealAssign;
  } else if (op == tok::kJumpIfTrue || op == tok::kJumpIfFalse) {
    if (!d.Sum(c) || !d.ReadWord(c, t)) return false;
    if (t != tok::kLt && t != tok::kGt && t != tok::kLe && t != tok::kGe) return false;
    c += 2;
    p.compare = static_cast<uint8_t>(t);
    uint16_t end;
    if (!d.Sum(c) || !d.ReadWord(c, end) || end != tok::kTerminator || !d.ReadDword(c + 2, s.jump))
      return false;
    c += 6;
    s.shape = FastStatement::RealBranch;
  } else {
    return false;
  }
  p.statement = static_cast<uint8_t>(op);
  ++p.nesting;
  s.statement = static_cast<uint8_t>(op);
  s.next = c;
  s.program = static_cast<uint32_t>(decoded_.realPrograms.size());
  decoded_.realPrograms.push_back(p);
  return true;
}

PELLAMY_ALWAYS_INLINE bool ScriptEngine::RunRealStatement(const FastStatement& s, CallFrame* f,
                                                          Cursor& pc, bool& backward) {
  const RealProgram& p = decoded_.realPrograms[s.program];
  if (p.realLocals > f->counts.realLocals || p.moduleReals > realVars_.size() ||
      expressionDepth_ + p.nesting > kMaxExpressionDepth) [[unlikely]]
    return false;
  float stack[kMaxRealStack];
  uint32_t sp = 0;
  for (uint32_t i = 0; i < p.count; ++i) {
    const RealStep& step = p.steps[i];
    switch (step.op) {
      case RealStep::Local:
        stack[sp++] = f->realLocals[step.value];
        break;
      case RealStep::Module:
        stack[sp++] = realVars_[step.value];
        break;
      case RealStep::Literal:
        stack[sp++] = std::bit_cast<float>(step.value);
        break;
      case RealStep::Neg:
        stack[sp - 1] = std::bit_cast<float>(std::bit_cast<uint32_t>(stack[sp - 1]) ^ 0x80000000u);
        break;
      case RealStep::Div:
        if (stack[sp - 1] == 0.0f) return false;  // the general path reports it
        [[fallthrough]];
      default:
        --sp;
        stack[sp - 1] = RealStepResult(step.op, stack[sp - 1], stack[sp]);
        break;
    }
  }
  if (s.shape == FastStatement::RealAssign) {
    float* var = p.moduleTarget ? realVars_.data() + p.target : f->realLocals + p.target;
    const double v = stack[0];
    if (p.statement == tok::kAssign) {
      *var = static_cast<float>(v);
    } else {
      *var =
          arith::RealArithmetic(arith::CompoundOperator(p.statement), static_cast<double>(*var), v);
    }
    pc = s.next;
    return true;
  }
  const double x = stack[0], y = stack[1];
  bool condition;
  switch (p.compare) {
    case tok::kLt:
      condition = x < y;
      break;
    case tok::kGt:
      condition = x > y;
      break;
    case tok::kLe:
      condition = x <= y;
      break;
    default:
      condition = x >= y;
      break;
  }
  if (condition == (s.statement == tok::kJumpIfTrue)) {
    backward = s.jump < s.next;
    pc = s.jump;
  } else {
    pc = s.next;
  }
  return true;
}

// The statement loop of one run. True when a return statement ended it;
// false when a statement left a code pending or a called procedure failed
// (its code in calleeCode).
bool ScriptEngine::Execute(Cursor pc, CallFrame& frame, uint32_t& calleeCode, int32_t index) {
  CallFrame* const f = &frame;
  for (;;) {
    // Kept in a register; stored only when the statement fails.
    const Cursor start = pc;
    if (pc < stream_.limit2) [[likely]] {
      const FastStatement& s = FastAt(pc);
      if (s.shape >= FastStatement::IntAssign && s.shape <= FastStatement::IntReturn) {
        int32_t* target = nullptr;
        int32_t v = 0;
        if (s.locals <= f->counts.intLocals &&
            (s.shape != FastStatement::IntAssign ||
             ((!s.elements || expressionDepth_ < kMaxExpressionDepth) &&
              (target = FastSlot(s.target, f)) != nullptr)) &&
            RunIntProgram(decoded_.intPrograms[s.program], f, v)) {
          if (s.shape == FastStatement::IntAssign) {
            StoreInteger(s.statement, target, v);
            pc = s.next;
          } else if (s.shape == FastStatement::IntReturn) {
            result_.SetInt(v);
            return Returned(index, start);
          } else if ((v != 0) == (s.statement == tok::kJumpIfTrue)) {
            if (StopAtJump(s.next, s.jump)) [[unlikely]]
              return StoppedAt(index, start);
            pc = s.jump;
          } else {
            pc = s.next;
          }
          goto statementDone;
        }
      } else if (s.shape >= FastStatement::CallAssign && s.shape <= FastStatement::CallReturn) {
        switch (RunCallStatement(s, f, pc)) {
          case CallOutcome::Done:
            goto statementDone;
          case CallOutcome::Returned:
            return Returned(index, start);
          case CallOutcome::Stopped:
            return StoppedAt(index, start);
          case CallOutcome::General:
            break;
        }
      } else if (s.shape >= FastStatement::RealAssign) {
        bool backward = false;
        if (RunRealStatement(s, f, pc, backward)) {
          if (backward && StopRequested()) [[unlikely]]
            return StoppedAt(index, start);
          goto statementDone;
        }
      } else if (s.shape != FastStatement::General && s.locals <= f->counts.intLocals &&
                 (!s.elements || expressionDepth_ < kMaxExpressionDepth)) {
        // The target first, then the operands, as the stream is read.
        int32_t* target = nullptr;
        const int32_t* a = nullptr;
        const int32_t* b = nullptr;
        bool inside = true;
        if (s.shape == FastStatement::Assign) inside = (target = FastSlot(s.target, f)) != nullptr;
        if (s.a.kind != FastValue::Literal) inside = inside && (a = FastSlot(s.a, f)) != nullptr;
        if (s.binary != 0 && s.b.kind != FastValue::Literal)
          inside = inside && (b = FastSlot(s.b, f)) != nullptr;
        if (inside) {
          int32_t v = a ? *a : s.a.value;
          if (s.binary != 0) v = FastBinary(s.binary, v, b ? *b : s.b.value);
          if (s.shape == FastStatement::Assign) {
            StoreInteger(s.statement, target, v);
            pc = s.next;
          } else if ((v != 0) == (s.statement == tok::kJumpIfTrue)) {
            if (StopAtJump(s.next, s.jump)) [[unlikely]]
              return StoppedAt(index, start);
            pc = s.jump;
          } else {
            pc = s.next;
          }
          goto statementDone;
        }
      }
    }
    {
      const uint16_t op = Word(pc);
      switch (op) {
        PELLAMY_NUMERIC_ASSIGNMENTS(PELLAMY_REAL_ASSIGNMENT_CASE) {
          if ((stream_.PeekDword(pc) & tok::kKindMask) == static_cast<uint32_t>(ValueKind::Real)) {
            RealAssign(op, pc, f);
          } else {
            IntegerAssign(op, pc, f);
          }
          break;
        }
        PELLAMY_NUMERIC_ASSIGNMENTS(PELLAMY_INTEGER_ASSIGNMENT_CASE) {
          IntegerAssign(op, pc, f);
          break;
        }
        case tok::kStrAssign:
        case tok::kStrAppend: {
          std::string* var = ResolveString(pc, f);
          StringOperand(pc, f, *var, op == tok::kStrAppend);
          break;
        }
        // A stop asked from another thread is seen where a run can go on for
        // ever: at backward jumps and at calls.
        case tok::kJump: {
          const Cursor target = Dword(pc);
          if (StopAtJump(pc, target)) [[unlikely]]
            return StoppedAt(index, start);
          pc = target;
          break;
        }
        case tok::kJumpIfTrue:
        case tok::kJumpIfFalse: {
          const bool condition = EvalIntInline(pc, f) != 0;
          const uint32_t target = Dword(pc);
          if (condition == (op == tok::kJumpIfTrue)) {
            if (StopAtJump(pc, target)) [[unlikely]]
              return StoppedAt(index, start);
            pc = target;
          }
          break;
        }
        case tok::kCall: {
          const uint32_t selector = Dword(pc);
          if (halted_) break;
          const int32_t id = static_cast<int16_t>(selector >> 16);
          if ((selector & 0xFFFF) == 0) {
            if (const uint32_t code = Run(id, true, &pc, f, {})) {
              // The callee noted its own statement, unless it failed before
              // running one (call depth, its frame): then this call is it.
              NoteFailure(index, true, start);
              calleeCode = code;
              return false;
            }
          } else {
            CallNative(id, pc, f);
          }
          break;
        }
        case tok::kReturn:
          result_.SetInt(0);
          return true;
        case tok::kReturnInt:
          result_.SetInt(EvalIntInline(pc, f));
          return Returned(index, start);
        case tok::kReturnUInt:
          result_.SetUInt(static_cast<uint32_t>(EvalInt(pc, f)));
          return Returned(index, start);
        case tok::kReturnString: {
          std::string s;
          StringOperand(pc, f, s, false);
          result_.SetString(std::move(s));
          return Returned(index, start);
        }
        case tok::kReturnReal:
          result_.SetReal(static_cast<float>(EvalReal(pc, f)));
          return Returned(index, start);
        default:
          break;  // any other word is a statement that does nothing
      }
    }
  statementDone:
    if (lastError_ != 0) [[unlikely]] {
      NoteFailure(index, true, start);
      return false;
    }
#ifdef PELLAMY_FUZZ_BUDGET
    if (fuzzStatementsLeft == 0 || --fuzzStatementsLeft == 0) {
      Fault();
      NoteFailure(index, true, start);
      return false;
    }
#endif
  }
}

}  // namespace pellamy
