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
#include "engine/frame_arena.h"
#include "engine/limits.h"
#include "engine/native_table.h"
#include "engine/decoded_programs.h"
#include "engine/value.h"
#include "host/host.h"
#include "module/loaded_module.h"

namespace pellamy {

// Past either cap of engine/limits.h, or past kStackBudget bytes of stack
// below the outermost run (checked at every call and native call: a safety
// net for natives with large frames and for unoptimised builds), the run
// fails with kErrorInvalidProgram.
#ifdef PELLAMY_SANITIZED
// Sanitizer builds pad every frame with red zones, several times its size
// (about 9 KB a nested run under AddressSanitizer), so the deepest runs need
// more than the usual 8 MB: the project's scripts run the sanitized tests and
// fuzz targets on a main thread of 64 MB (ulimit -s).
inline constexpr uintptr_t kStackBudget = 3u << 22;  // 12 MB
#else
inline constexpr uintptr_t kStackBudget = 3u << 19;  // 1.5 MB
#endif

// Module variable arrays and frame arrays larger than this many elements
// are refused as out of memory (kErrorNoMemoryForModule at load, the frame
// error kErrorNoMemoryForModule at a call).
inline constexpr uint32_t kMaxVariableCount = 1u << 22;
inline constexpr uint32_t kMaxFrameArrayCount = 1u << 20;

// The longest string a run may build, and the most frame elements that all
// live runs may hold together (a procedure with large frames recursing).
// Past either the run fails as out of memory (kErrorNoMemoryForModule) on
// every build alike, instead of taking all the memory a 64-bit machine has
// (the 32-bit product runs out well before).
inline constexpr size_t kMaxStringLength = size_t{1} << 24;  // 16 MB
// The most bytes the strings of one module's variables (its own, its
// arrays', those of every live frame) hold together. Counted where strings
// grow: after every kStringTotalCheckBytes of growth the held bytes are
// added up, so the total never passes the bound by more than that.
inline constexpr size_t kMaxModuleStringBytes = size_t{1} << 28;  // 256 MB
inline constexpr size_t kStringTotalCheckBytes = size_t{1} << 20;
inline constexpr uint64_t kMaxLiveFrameElements = uint64_t{1} << 23;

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
// or expressions past the caps above, fails the run with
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
  virtual ~ScriptEngine();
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
  struct FailureSite {
    int32_t procedure = -1;
    bool hasOffset = false;
    uint32_t offset = 0;
    FailureDetail detail = FailureDetail::None;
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
  // kMaxStringLength, or when the module's strings would pass
  // kMaxModuleStringBytes, the run fails as out of memory and the answer is
  // false.
  bool StringFits(size_t current, size_t added) {
    if (current + added > kMaxStringLength) [[unlikely]]
      return NoMemoryForString();
    stringGrowth_ += added;
    if (stringGrowth_ >= kStringTotalCheckBytes) [[unlikely]]
      return StringTotalFits(added);
    return true;
  }
  // The bytes the module's string variables hold now.
  size_t HeldStringBytes() const;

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
      (*fn)(*this, cursor, frame);
      // A native that wrote into the module image (menus, the palette)
      // makes the decoded statements stale.
      if (module_.ImageWrites() != fastImageWrites_) [[unlikely]]
        DropFastStatements();
    }
  }
  NativeTable& Natives() { return natives_; }
  const NativeTable& Natives() const { return natives_; }
  void RegisterNative(int32_t id, NativeFunction fn) { natives_.Register(id, std::move(fn)); }

  // Reads a word of the token stream without moving (natives that decide
  // by the kind of the token ahead); false outside the image.
  bool PeekWord(Cursor cursor, uint16_t& out) const;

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
  void NoteFailure(int32_t index, bool hasOffset, uint32_t offset) {
    if (failureNoted_) return;
    failureNoted_ = true;
    failure_ = FailureSite{index, hasOffset, offset, pendingDetail_};
  }
  bool Unwound(int32_t expressionDepth, uint32_t code);
  void IntegerAssign(uint16_t op, Cursor& pc, CallFrame* f);
  void StoreInteger(uint16_t op, int32_t* var, int32_t v);
  void RealAssign(uint16_t op, Cursor& pc, CallFrame* f);
  void StatementDivisionByZero();

  // Stream reads; each fails the run (and reads 0) outside the image, and
  // reads 0 without moving once the run is halted.
  uint16_t Peek(Cursor c) const {
    if (c < limit2_) [[likely]] {
      uint16_t v;
      std::memcpy(&v, code_ + c, sizeof v);
      return v;
    }
    return 0;
  }
  uint16_t Word(Cursor& c) {
    if (c < limit2_) [[likely]] {
      uint16_t v;
      std::memcpy(&v, code_ + c, sizeof v);
      c += 2;
      return v;
    }
    Fault();
    return 0;
  }
  uint32_t Dword(Cursor& c) {
    if (c < limit4_) [[likely]] {
      uint32_t v;
      std::memcpy(&v, code_ + c, sizeof v);
      c += 4;
      return v;
    }
    Fault();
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
  void SetReadLimit(uint32_t size) {
    limit2_ = size >= 2 ? size - 1 : 0;
    limit4_ = size >= 4 ? size - 3 : 0;
    limit6_ = size >= 6 ? size - 5 : 0;
  }
  // Marks the run as failed by a malformed program: sets the error code
  // when none is pending and stops every further read of this run.
  void Fault();
  // Fault with the reason, kept when this is the run's first failure.
  void FaultWith(FailureDetail detail);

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
  bool StringOperandTruth(Cursor& c, CallFrame* f);
  std::string StringExpression(Cursor& c, CallFrame* f, int level);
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

  Host& host_;
  std::string modulePath_;
  std::string settingsPath_;
  LoadedModule module_;

  // The image as the interpreter reads it (set after a load).
  const uint8_t* code_ = nullptr;
  uint32_t codeSize_ = 0;
  // A word can be read at c when c < limit2_, a double word when c < limit4_,
  // three words when c < limit6_ (all 0 while halted).
  uint32_t limit2_ = 0;
  uint32_t limit4_ = 0;
  uint32_t limit6_ = 0;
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
  int32_t expressionDepth_ = 0;
  // Elements of the frames of all live runs, held under kMaxLiveFrameElements.
  uint64_t liveFrameElements_ = 0;
  // Address near the top of the outermost run's stack (0 when no run is
  // active); the stack used below it is held under kStackBudget.
  uintptr_t stackBase_ = 0;
  ResultRegister result_;
  NativeTable natives_;
  // Decoded statements, by code offset: the commonest shapes of integer
  // statement (an integer local or element assigned one operand or one
  // operator on two; a conditional jump on such a value; an operand is a
  // literal, a plain integer local, or an element of a module or local
  // integer array with one subscript, a local or literal plus or minus a
  // literal), read once from the stream and run without reading it again.
  // Statements of other shapes whose expression is pure (integer or real
  // variables, literals and operators) or a call's value are decoded whole
  // (decoded_programs.h); the rest are kept as General so they are not
  // looked at again. Filled as statements first run; dropped when the image
  // is written.
  struct FastValue {
    enum Kind : uint8_t { Literal, Local, ModuleElement, LocalElement };
    Kind kind = Literal;
    int32_t value = 0;  // the literal, the local's index, or an element's base
    int32_t sub = -1;   // an element's subscript local, -1 for none
    uint32_t add = 0;   // added to an element's subscript
  };
  struct FastStatement {
    // IntAssign, IntBranch and IntReturn run intPrograms_[program] (an
    // IntAssign's target is `target`); CallAssign, CallBranch and
    // CallReturn run callExpressions_[program]; RealAssign and RealBranch
    // run realPrograms_[program].
    enum Shape : uint8_t {
      General,
      Assign,
      Branch,
      IntAssign,
      IntBranch,
      IntReturn,
      CallAssign,
      CallBranch,
      CallReturn,
      RealAssign,
      RealBranch
    };
    uint32_t key = 0;  // code offset + 1; 0: an empty slot
    Shape shape = General;
    uint8_t statement = 0;  // the statement token
    uint8_t binary = 0;     // the operator's token, 0 for a lone operand
    bool elements = false;  // an operand or the target is an element
    uint32_t locals = 0;    // integer locals the statement needs
    FastValue a, b;
    FastValue target;
    uint32_t next = 0;  // the cursor after the statement
    uint32_t jump = 0;  // a branch's target
    uint32_t program = 0;
  };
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
  std::vector<CallExpression> callExpressions_;
  // Runs an integer program: false (nothing read or written) when the
  // statement is to run the general way.
  bool RunIntProgram(const IntProgram& p, CallFrame* f, int32_t& value);
  std::vector<IntProgram> intPrograms_;
  bool DecodeRealStatement(Cursor pc, uint16_t op, FastStatement& s);
  // Runs a real statement: false (nothing read or written) when it is to run
  // the general way; pc is then unchanged. A taken jump sets backward when
  // it goes back, where a stop is looked for.
  bool RunRealStatement(const FastStatement& s, CallFrame* f, Cursor& pc, bool& backward);
  std::vector<RealProgram> realPrograms_;
  // The element or local an operand names; nullptr for an element outside
  // its array (the statement then runs the general way, which reports it).
  int32_t* FastSlot(const FastValue& v, CallFrame* f);
  const FastStatement& FastAt(Cursor pc);
  [[gnu::noinline]] const FastStatement& DecodeFast(Cursor pc);
  void DropFastStatements();
  bool decodedStatements_ = true;
  std::vector<FastStatement> fast_;
  uint32_t fastMask_ = 0;  // fast_.size() - 1, 0 while empty
  uint32_t fastCount_ = 0;
  uint64_t fastImageWrites_ = 0;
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

  CharacterState character_;
  TextState text_;
  std::vector<std::pair<const void*, std::unique_ptr<NativeState>>> nativeStates_;
};

}  // namespace pellamy
