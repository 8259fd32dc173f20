#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/path_limit.h"
#include "engine/call_frame.h"
#include "engine/character_state.h"
#include "engine/code_stream.h"
#include "engine/decoded_statements.h"
#include "engine/frame_arena.h"
#include "engine/limits.h"
#include "engine/native_table.h"
#include "engine/value.h"
#include "host/host.h"
#include "module/loaded_module.h"

namespace pellamy {

// The interpreter of one loaded module: the module image and its tables,
// the module variables, the result register, the native table, and the
// character and text state that natives change. Scripts run straight from
// the token stream of the image. One engine per module; the session builds
// it, registers the natives, loads the file, raises events, and destroys it
// after unloading.
//
// Every run is bounds-checked: a module whose code names an element outside
// its array, an unbound reference slot, a procedure outside the table, a
// code offset outside the image, or an undefined token, or that nests calls
// or expressions past the caps of engine/limits.h, fails the run with
// kErrorInvalidProgram instead of touching memory outside the image, the
// variables, the frames or host storage.
class ScriptEngine {
 public:
  // One string operand read where it lies: the variable, the literal in the
  // image, or (for a parenthesised expression or a call) its own copy. A
  // procedure or native that runs while the borrow lives (in a later
  // argument) could change what it points at, so the engine first copies
  // every live borrow's text into the borrow itself: the native sees the
  // operand as it was when read, and copies only then.
  class StringBorrow {
   public:
    StringBorrow(ScriptEngine& engine, Cursor& cursor, CallFrame* frame);
    ~StringBorrow();
    StringBorrow(const StringBorrow&) = delete;
    StringBorrow& operator=(const StringBorrow&) = delete;
    std::string_view View() const { return view_; }

   private:
    friend class ScriptEngine;
    void Detach() {
      if (view_.data() == own_.data()) return;
      // The copy counts among the module's strings; past their bound the
      // run fails and the native sees an empty operand.
      if (!engine_.StringFitsAs(0, view_.size())) {
        view_ = {};
        return;
      }
      own_.assign(view_);
      view_ = own_;
    }
    ScriptEngine& engine_;
    StringBorrow* next_;
    std::string own_;
    std::string_view view_;
  };

  // Copies the path; opens nothing. The native table starts empty: the
  // native families register themselves (natives/), tests register their
  // own. settingsPath is the host's settings file, where the user's
  // position correction for the module is kept.
  ScriptEngine(const std::string& modulePath, Host& host, const std::string& settingsPath);
  ~ScriptEngine();
  ScriptEngine(const ScriptEngine&) = delete;
  ScriptEngine& operator=(const ScriptEngine&) = delete;

  // ---- Loading -------------------------------------------------------
  // Loads the file named at construction: false with the loader's code in
  // the last-error value (kErrorFileNotFound for a path past kMaxPath).
  bool LoadModuleFile();
  // The same from the file's bytes in memory (tests, tools).
  bool LoadModuleBytes(std::vector<uint8_t> file);
  // Writes FieldRevisionX/Y to the settings file, then releases.
  void SaveFieldRevision();
  // Releases the natives' states first (the media natives close their
  // devices), then frees the module variables, regions, run-time images and
  // image block; safe when nothing is loaded.
  void ReleaseModule();
  bool Loaded() const { return module_.Loaded(); }

  // ---- Stopping a run from another thread ---------------------------
  // Once flag is true, the run in progress fails with kErrorRunStopped at
  // its next backward jump or call (and natives that wait stop waiting).
  // The flag must outlive the engine; by default nothing stops a run.
  void SetStopFlag(const std::atomic<bool>* flag) { stopFlag_ = flag; }
  bool StopRequested() const { return stopFlag_->load(std::memory_order_relaxed); }
  // Fails the run in progress with kErrorRunStopped.
  void Stop();

  // The loaded module's image and tables: names, palette, images, regions,
  // sounds, events, icons and the position correction.
  LoadedModule& Module() { return module_; }
  const LoadedModule& Module() const { return module_; }
  const std::string& ModulePath() const { return modulePath_; }

  // ---- Running -------------------------------------------------------
  // Runs one procedure. Index -1 succeeds at once. With bindFromStream the
  // arguments are read at *callerCursor in callerFrame and the cursor is
  // left after the last argument; otherwise hostArguments holds one address
  // per parameter: a 32-bit integer, a std::string or a float as the
  // parameter's kind says (references keep the address itself). Missing
  // host arguments leave their parameters at their start values. False with
  // the code in the last-error value.
  bool RunProcedure(int32_t procedureIndex, bool bindFromStream, Cursor* callerCursor,
                    CallFrame* callerFrame, std::span<void* const> hostArguments);
  // The host's form: arguments from host storage.
  bool RunProcedure(int32_t procedureIndex, std::span<void* const> hostArguments = {}) {
    return RunProcedure(procedureIndex, false, nullptr, nullptr, hostArguments);
  }

  // Where the last run started by the host failed: the procedure whose
  // statement failed (the innermost), and the image offset where that
  // statement starts. Written only when a run fails; a failure outside any
  // statement (a call refused before its first statement runs is the
  // caller's statement) leaves hasOffset false.
  // What made a run fail with the generic code, where the engine knows.
  enum class FailureDetail : uint8_t { None, NoSuchElement, CallDepth, ExpressionNesting };
  // For NoSuchElement from a subscripted variable: the variable's token
  // (its image offset), the array it names (module or local storage, its
  // kind, its first element) and each subscript's value with the extent
  // the token gives it. Not known for an element named by a plain token or
  // through more than kMissingSubscripts subscripts.
  static constexpr uint32_t kMissingSubscripts = 8;
  struct MissingElement {
    bool known = false;
    bool local = false;
    ValueKind kind = ValueKind::Int;
    uint32_t offset = 0;
    uint32_t first = 0;
    uint32_t count = 0;
    int32_t subscripts[kMissingSubscripts] = {};
    uint32_t extents[kMissingSubscripts] = {};
  };
  struct FailureSite {
    int32_t procedure = -1;
    bool hasOffset = false;
    uint32_t offset = 0;
    FailureDetail detail = FailureDetail::None;
    MissingElement element;
  };
  const FailureSite& LastFailure() const { return failure_; }

  // Event entry points: each returns RunProcedure's success; on false the
  // code is in the last-error value. Coordinates arrive as the host gives
  // them (the low 16 bits of a window position, unsigned).
  bool RaiseOnLoad(int32_t& keepModule);
  bool RaiseOnUnload();
  bool RaiseOnInterval();
  bool RaiseOnClick(int32_t button, int32_t x, int32_t y);
  bool RaiseOnDblClick(int32_t button, int32_t x, int32_t y);
  // state: 0 a new target window, -1 no target any more.
  bool RaiseOnTargetChanging(int32_t state);
  bool RaiseOnTargetChanged(int32_t state);
  bool RaiseOnTargetMoving();
  bool RaiseOnTargetMoved();
  bool RaiseOnMenuItemSelected(int32_t menuId, int32_t commandId);
  bool RaiseOnSystemClick(int32_t button, int32_t x, int32_t y);

  // ---- Native interface ----------------------------------------------
  // Each reads at the cursor, advances it past what it read, and resolves
  // variables in frame.
  // One numeric expression and its 0x0000 terminator; reals truncate.
  int32_t EvalInt(Cursor& cursor, CallFrame* frame);
  // One numeric expression and its terminator; integers convert by kind.
  double EvalReal(Cursor& cursor, CallFrame* frame);
  // One numeric expression and its terminator, with its kind.
  NumericValue EvalValue(Cursor& cursor, CallFrame* frame);
  // One string operand (literal, variable, parenthesised expression or
  // call); no terminator. A word that starts none gives "" and no move.
  std::string EvalString(Cursor& cursor, CallFrame* frame);
  // The same operand without a copy: `auto s = engine.BorrowString(c, f);`.
  StringBorrow BorrowString(Cursor& cursor, CallFrame* frame) {
    return StringBorrow(*this, cursor, frame);
  }
  // One variable token with its subscripts. The address is valid while the
  // owning array or frame lives. A token that names no element makes the
  // run fail; the address returned then is a scratch element, never null.
  int32_t* RefIntVar(Cursor& cursor, CallFrame* frame);
  float* RefRealVar(Cursor& cursor, CallFrame* frame);
  std::string* RefStringVar(Cursor& cursor, CallFrame* frame);
  // The element a plain-form token already in hand names; nullptr when the
  // token kind is outside the resolver's rows or the element does not exist.
  int32_t* IntSlot(uint32_t token, CallFrame* frame);
  float* RealSlot(uint32_t token, CallFrame* frame);
  std::string* StringSlot(uint32_t token, CallFrame* frame);

  // Whether a string of current bytes may grow by added; past
  // kMaxStringLength, or when the module's strings would pass their bound
  // (kMaxModuleStringBytes), the run fails as out of memory and the answer
  // is false. Asked before the bytes are allocated.
  bool StringFits(size_t current, size_t added) {
    if (current + added > kMaxStringLength) [[unlikely]]
      return NoMemoryForString();
    stringGrowth_ += added;
    if (stringGrowth_ >= kStringTotalCheckBytes) [[unlikely]]
      return StringTotalFits(added);
    return true;
  }
  // The same for a string of current bytes that is to hold wanted bytes in
  // their place (a copy): only what it grows by counts.
  bool StringFitsAs(size_t current, size_t wanted) {
    return wanted <= current || StringFits(current, wanted - current);
  }
  // The bytes the module's strings hold now: its variables, the frames of
  // every live run, the result, and the temporaries of the expressions and
  // natives in progress.
  size_t HeldStringBytes() const;
  // Tests only: a bound on those bytes other than kMaxModuleStringBytes.
  void SetStringBound(size_t bytes) { stringBound_ = bytes; }

  void SetResultInt(int32_t v) { result_.SetInt(v); }
  void SetResultUInt(uint32_t v) { result_.SetUInt(v); }
  void SetResultString(std::string s) { result_.SetString(std::move(s)); }
  void SetResultReal(float r) { result_.SetReal(r); }
  const ResultRegister& Result() const { return result_; }

  // Runs the native of that id at the cursor; an id not in the table does
  // nothing and reads nothing.
  void CallNative(int32_t id, Cursor& cursor, CallFrame* frame) {
    if (borrows_ != nullptr) [[unlikely]]
      DetachBorrows();
    if (const NativeFunction* fn = natives_.Find(id)) {
      // What EvalString handed the native is its own until it returns.
      const size_t nativeBytes = nativeStringBytes_;
      (*fn)(*this, cursor, frame);
      nativeStringBytes_ = nativeBytes;
      // A native that wrote into the module image (menus, the palette)
      // makes the decoded statements stale.
      if (decoded_.Stale(module_.ImageWrites())) [[unlikely]]
        DropFastStatements();
    }
  }
  NativeTable& Natives() { return natives_; }
  const NativeTable& Natives() const { return natives_; }
  void RegisterNative(int32_t id, NativeFunction fn) { natives_.Register(id, std::move(fn)); }

  // ---- State natives change ------------------------------------------
  CharacterState& Character() { return character_; }
  const CharacterState& Character() const { return character_; }
  TextState& Text() { return text_; }
  const TextState& Text() const { return text_; }
  Host& GetHost() { return host_; }
  const std::string& SettingsPath() const { return settingsPath_; }

  // ---- What the user let this module do ------------------------------
  // Starting programs needs the user's consent (or the user's own trust in
  // the module); without it the process natives answer as for a program
  // that cannot be started. An engine starts without it.
  void AllowProcesses(bool allowed) { processesAllowed_ = allowed; }
  bool ProcessesAllowed() const { return processesAllowed_; }

  // Module variables (read by tools and tests; scripts reach them through
  // their tokens).
  std::vector<int32_t>& IntVars() { return intVars_; }
  std::vector<uint32_t>& UIntVars() { return uintVars_; }
  std::vector<std::string>& StringVars() { return stringVars_; }
  std::vector<float>& RealVars() { return realVars_; }

  // The state a family of natives keeps with this engine, under a key of
  // the family's own (the address of something it owns); nullptr before
  // the family adds it. Each is released and dropped with the module.
  NativeState* FindNativeState(const void* key);
  NativeState& AddNativeState(const void* key, std::unique_ptr<NativeState> state);

  // Tests only: false runs every statement the general way, so that a test
  // can compare the decoded statements with it. True from the start.
  void SetDecodedStatements(bool on) {
    decodedStatements_ = on;
    DropFastStatements();
  }

 private:
  static constexpr uint32_t kCachedParameters = 8;
  // Strings given back to the arena, or given a much shorter copy, keep
  // buffers up to this size.
  static constexpr size_t kKeptStringCapacity = 256;
  // A ProcedureRecord as read once from the image, with the real counts
  // from the RealSection. The procedure table has no count, so an index is
  // checked against the image when it is first decoded.
  struct Procedure {
    bool decoded = false;
    bool valid = false;
    // A count beyond kMaxFrameArrayCount: the run fails as if its frame
    // could not be allocated.
    bool tooLarge = false;
    bool intLocalsOnly = false;  // no arrays but intLocals
    // intLocalsOnly, and every parameter a plain integer local it has.
    bool plainIntParameters = false;
    uint32_t codeOffset = 0;
    uint64_t frameElements = 0;  // all eight counts together
    FrameCounts counts;
    uint32_t paramTable = 0;  // offset of the first parameter entry
    uint32_t paramCount = 0;
    // The first declaration words, read once.
    uint32_t params[kCachedParameters] = {};
  };

  bool Prepare(const ModuleImage& image);
  void AttachImage();
  int32_t ProgramProcedure(size_t word) const;
  void ReleaseNativeStates();
  bool RaisePointerEvent(int32_t event, int32_t button, int32_t x, int32_t y);
  // The host form for events, whose arguments are 32-bit integers whatever
  // kinds the module's procedure declares for them.
  bool RunEvent(int32_t procedureIndex, std::span<void* const> integerArguments);

  // Procedures and statements (interpreter.cpp).
  bool DecodeProcedure(int32_t index, Procedure& p) const;
  const Procedure* LookupProcedure(int32_t index);
  const Procedure* DecodeAndCache(int32_t index);
  uint32_t ParameterToken(const Procedure& p, uint32_t k);
  uint32_t Run(int32_t index, bool bindFromStream, Cursor* callerCursor, CallFrame* callerFrame,
               std::span<void* const> hostArguments);
  bool AllocateFrame(const Procedure& p, CallFrame& frame, FrameMarks& marks);
  bool AllocateGeneralFrame(const FrameCounts& counts, CallFrame& frame, FrameMarks& marks);
  void ReleaseFrame(const Procedure& p, const CallFrame& frame, const FrameMarks& marks);
  void ReleaseGeneralFrame(const CallFrame& frame, const FrameMarks& marks);
  void BindFromStream(const Procedure& p, CallFrame& frame, Cursor& c, CallFrame* caller);
  void BindFromHost(const Procedure& p, CallFrame& frame, std::span<void* const> args);
  bool Execute(Cursor pc, CallFrame& frame, uint32_t& calleeCode, int32_t index);
  // A return statement's end: a value that failed to evaluate leaves its
  // code pending for the caller, and the place is this statement.
  bool Returned(int32_t index, uint32_t start) {
    if (lastError_ != 0) [[unlikely]]
      NoteFailure(index, true, start);
    return true;
  }
  // A run can go on for ever only through backward jumps and calls, so a
  // stop asked from another thread is looked for there: StopAtJump for a
  // jump from the statement ending at next, StoppedAt to end the run at the
  // statement starting at start. Inlined: the statement loop measured slower
  // with StoppedAt out of line.
  bool StopAtJump(Cursor next, Cursor target) const { return target < next && StopRequested(); }
  [[gnu::always_inline]] bool StoppedAt(int32_t index, uint32_t start) {
    Stop();
    NoteFailure(index, true, start);
    return false;
  }
  // Member by member: a whole site built in place would take room in the
  // frame of every run that may fail.
  void NoteFailure(int32_t index, bool hasOffset, uint32_t offset) {
    if (failureNoted_) return;
    failureNoted_ = true;
    failure_.procedure = index;
    failure_.hasOffset = hasOffset;
    failure_.offset = offset;
    failure_.detail = pendingDetail_;
    failure_.element = pendingElement_;
  }
  bool Unwound(int32_t expressionDepth, uint32_t code);
  void IntegerAssign(uint16_t op, Cursor& pc, CallFrame* f);
  void StoreInteger(uint16_t op, int32_t* var, int32_t v);
  void RealAssign(uint16_t op, Cursor& pc, CallFrame* f);
  void StatementDivisionByZero();

  // Stream reads (code_stream.h) that fail the run outside the image; each
  // reads 0 without moving once the run is halted.
  uint16_t Word(Cursor& c) {
    uint16_t v;
    if (stream_.TakeWord(c, v)) [[likely]]
      return v;
    Fault();
    return 0;
  }
  uint32_t Dword(Cursor& c) {
    uint32_t v;
    if (stream_.TakeDword(c, v)) [[likely]]
      return v;
    Fault();
    return 0;
  }
  // Marks the run as failed by a malformed program: sets the error code
  // when none is pending and stops every further read of this run.
  void Fault();
  // Fault with the reason, kept when this is the run's first failure.
  void FaultWith(FailureDetail detail);
  // FaultWith(NoSuchElement) for the variable token at token, read up to
  // end, that named element index (the subscripts' sum and the base).
  [[gnu::cold, gnu::noinline]] void NoSuchElement(Cursor token, Cursor end, int64_t index);

  // Expressions and variables (evaluator.cpp).
  NumericValue EvalNumeric(Cursor& c, CallFrame* f, int minLevel);
  NumericValue Climb(NumericValue lhs, Cursor& c, CallFrame* f, int minLevel);
  NumericValue ClimbInline(NumericValue lhs, uint16_t t, Cursor& c, CallFrame* f, int minLevel);
  NumericValue EvalRange(NumericValue a, Cursor& c, CallFrame* f);
  NumericValue Binary(uint16_t t, NumericValue a, NumericValue b);
  // Binary when a real takes part: the arithmetic and ordering operators
  // here, the rest through Binary. Out of line, off the integer path.
  [[gnu::noinline]] NumericValue RealBinary(uint16_t t, NumericValue a, NumericValue b);
  float* PlainReal(uint32_t token, CallFrame* f);
  NumericValue DivisionByZero(NumericValue left);
  NumericValue FastOperand(Cursor& c, CallFrame* f);
  NumericValue Parenthesised(Cursor& c, CallFrame* f);
  NumericValue VariableValue(Cursor& c, CallFrame* f);
  int32_t EvalIntInline(Cursor& c, CallFrame* f);
  NumericValue Operand(Cursor& c, CallFrame* f);
  NumericValue Relabel(uint16_t t, Cursor& c, CallFrame* f);
  // A prefix operator applied to its operand's value.
  NumericValue Applied(uint16_t prefix, NumericValue v);
  NumericValue Primary(uint16_t t, Cursor& c, CallFrame* f);
  void CallFromExpression(Cursor& c, CallFrame* f);
  bool NoMemoryForString();
  bool StringTotalFits(size_t added);
  void StringOperand(Cursor& c, CallFrame* f, std::string& out, bool append);
  // out takes text in place of what it held, once the growth fits.
  void CopyString(std::string& out, std::string_view text);
  bool StringOperandTruth(Cursor& c, CallFrame* f);
  // A string the evaluator holds while it evaluates more (the left operand
  // of a comparison, the text a concatenation builds), listed so that the
  // held bytes count it. Only ever a local of the evaluator, so the list
  // is a stack.
  class Temporary {
   public:
    explicit Temporary(ScriptEngine& e) : engine_(e), next_(e.temporaries_) {
      e.temporaries_ = this;
    }
    ~Temporary() { engine_.temporaries_ = next_; }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    std::string text;

   private:
    friend class ScriptEngine;
    ScriptEngine& engine_;
    Temporary* next_;
  };
  // The string expression at level into out, a Temporary's text.
  void StringExpression(Cursor& c, CallFrame* f, int level, std::string& out);
  // Counts expression nesting in stack units; false (and the run fails)
  // past the cap.
  bool EnterNesting(int32_t units = 1) {
    expressionDepth_ += units;
    if (expressionDepth_ > kMaxExpressionDepth) [[unlikely]]
      return NestingExceeded(units);
    return true;
  }
  bool NestingExceeded(int32_t units);
  void LeaveNesting(int32_t units = 1) { expressionDepth_ -= units; }
  bool StackExhausted() const {
    char probe = 0;
    const uintptr_t here = reinterpret_cast<uintptr_t>(&probe);
    return stackBase_ != 0 && stackBase_ > here && stackBase_ - here > kStackBudget;
  }

  int32_t* ResolveInt(Cursor& c, CallFrame* f);
  // ResolveInt with plain integer locals, the commonest target, inline.
  int32_t* ResolveIntFast(Cursor& c, CallFrame* f);
  float* ResolveReal(Cursor& c, CallFrame* f);
  std::string* ResolveString(Cursor& c, CallFrame* f);
  int64_t IndexedElement(Cursor& c, CallFrame* f, int16_t subscripts);
  [[gnu::noinline]] int64_t SubscriptedElement(Cursor& c, CallFrame* f, int16_t subscripts);

  Host& host_;
  std::string modulePath_;
  std::string settingsPath_;
  LoadedModule module_;
  // The image as the interpreter reads it (set after a load).
  CodeStream stream_;

  uint32_t programHeader_ = 0;
  uint32_t realSection_ = 0;

  std::vector<int32_t> intVars_;
  std::vector<uint32_t> uintVars_;
  std::vector<std::string> stringVars_;
  std::vector<float> realVars_;

  uint32_t lastError_ = 0;
  const std::atomic<bool>* stopFlag_;
  bool processesAllowed_ = false;
  // Set by Fault: the stream is no longer trusted; reads give 0 until the
  // failing run has unwound.
  bool halted_ = false;
  // Set by RunEvent for the one BindFromHost that follows.
  bool integerHostArguments_ = false;
  int32_t callDepth_ = 0;
  FailureSite failure_;
  bool failureNoted_ = false;
  FailureDetail pendingDetail_ = FailureDetail::None;
  MissingElement pendingElement_;
  // The subscripts and extents of the last element named through more
  // than one subscript, for NoSuchElement.
  int32_t lastSubscripts_[kMissingSubscripts] = {};
  uint32_t lastExtents_[kMissingSubscripts] = {};
  int32_t expressionDepth_ = 0;
  // Elements of the frames of all live runs, held under kMaxLiveFrameElements.
  uint64_t liveFrameElements_ = 0;
  // Address near the top of the outermost run's stack (0 when no run is
  // active); the stack used below it is held under kStackBudget.
  uintptr_t stackBase_ = 0;
  ResultRegister result_;
  NativeTable natives_;
  // Decoding and running the decoded statements (decoded_statements.h).
  bool DecodeIntStatement(Cursor pc, uint16_t op, FastStatement& s);
  bool DecodeCallStatement(Cursor c, uint16_t op, FastStatement& s);
  bool DecodeCallOperand(Cursor& c, CallOperand& operand);
  // A call statement: General (nothing run) when it is to run the general
  // way, Returned when it was a return, Stopped when its backward jump
  // found a stop asked for.
  enum class CallOutcome : uint8_t { General, Done, Returned, Stopped };
  [[gnu::noinline]] CallOutcome RunCallStatement(const FastStatement& s, CallFrame* f, Cursor& pc);
  // e by value: the procedures it calls may decode statements of their own,
  // which moves the tables it came from.
  NumericValue RunCallExpression(CallExpression e, CallFrame* f);
  // Runs an integer program: false (nothing read or written) when the
  // statement is to run the general way.
  bool RunIntProgram(const IntProgram& p, CallFrame* f, int32_t& value);
  bool DecodeRealStatement(Cursor pc, uint16_t op, FastStatement& s);
  // Runs a real statement: false (nothing read or written) when it is to run
  // the general way; pc is then unchanged. A taken jump sets backward when
  // it goes back, where a stop is looked for.
  bool RunRealStatement(const FastStatement& s, CallFrame* f, Cursor& pc, bool& backward);
  // The element or local an operand names; nullptr for an element outside
  // its array (the statement then runs the general way, which reports it).
  int32_t* FastSlot(const FastValue& v, CallFrame* f);
  const FastStatement& FastAt(Cursor pc);
  [[gnu::noinline]] const FastStatement& DecodeFast(Cursor pc);
  void DropFastStatements();
  bool decodedStatements_ = true;
  DecodedStatements decoded_;
  FastStatement generalStatement_;

  // Live string borrows, newest first.
  StringBorrow* borrows_ = nullptr;
  void DetachBorrows();

  // Decoded records, filled on first call; a deque so that a record stays
  // in place while nested runs add others.
  std::deque<Procedure> procedures_;
  std::vector<const Procedure*> procedureIndex_;  // by index; nullptr: not yet decoded
  std::deque<Procedure> uncachedProcedures_;
  FrameArena arena_;

  // Written instead of a missing element, so a native never gets null.
  int32_t scratchInt_ = 0;
  float scratchReal_ = 0.0f;
  std::string scratchString_;
  // Bytes strings have grown by since the module's strings were last added up.
  size_t stringGrowth_ = 0;
  size_t stringBound_ = kMaxModuleStringBytes;
  // The evaluator's live temporaries, newest first.
  Temporary* temporaries_ = nullptr;
  // The bytes of the strings EvalString gave the natives still running.
  size_t nativeStringBytes_ = 0;

  CharacterState character_;
  TextState text_;
  std::vector<std::pair<const void*, std::unique_ptr<NativeState>>> nativeStates_;
};

}  // namespace pellamy
