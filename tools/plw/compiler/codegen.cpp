#include "tools/plw/compiler/codegen.h"

#include <cstring>

#include "engine/limits.h"
#include "natives/native_catalog.h"

namespace pellamy::lang {

namespace {

constexpr int kLoosest = 1;
constexpr int kRangeOperand =
    tok::kRangeLevel + 1;  // a of "a in b .. c"; b and c at tok::kRangeLevel
constexpr int kStrRangeOperand = kStrRangeLevel + 1;

// The level that a prefix operator's operand must have: casts nest, a
// unary operator takes a relabel or a primary, a relabel a primary.
int OperandLevel(uint16_t op) {
  int level = NumericLevel(op);
  return level == tok::kCastLevel ? tok::kCastLevel : level + 1;
}

// Callers OR the kind into the returned base, so the two must not share bits. A reference has the
// same base whether or not it is indexed.
uint16_t StorageBase(Storage s, bool indexed) {
  switch (s) {
    case Storage::Module:
      return indexed ? kModuleIndexedBase : kModuleBase;
    case Storage::Local:
      return indexed ? kLocalIndexedBase : kLocalBase;
    case Storage::Ref:
      return kRefBase;
  }
  return 0;
}

class Emitter {
 public:
  Emitter(std::vector<uint16_t>& code, Diagnostics& diag, SourceMap* map)
      : code_(code), diag_(diag), map_(map) {}

  uint32_t Procedure(const lang::Procedure& p) {
    uint32_t start = ModuleWriter::CodeOffset(code_.size());
    proc_ = &p;
    // The procedure's own place stands for its closing return.
    Mark(p.at);
    Statements(p.body);
    // Only the last top-level statement is looked at, so a body ending in an if whose branches
    // both return still gets a closing return. That return is also where the jumps to the end of
    // such an if land.
    if (p.body.empty() || p.body.back()->what != StmtKind::Return) DefaultReturn(p.result);
    return start;
  }

 private:
  // Places in the code vector of jump operands still to be filled in. EndLoop patches both lists
  // when the loop's end is known.
  struct LoopLabels {
    std::vector<size_t> breaks;
    std::vector<size_t> continues;
  };

  // ---- The engine's nesting units ----

  // The evaluator counts its nesting (engine/limits.h) as it meets the
  // words written here: one unit for a parenthesis, a cast, a subscript, a
  // tighter operator on the right and a range's bounds, kNativeCallUnits
  // for a native called in an expression, kStringExpressionUnits for a
  // parenthesised string expression, kStringRangeUnits for a string range.
  // An expression that would take more than the engine has is an error at
  // the place where the count runs over.
  class Units {
   public:
    // Charges n units for as long as the object lives, so its scope must cover the writing of the
    // nested part and no more. Only the first expression to run over is remembered, which gives
    // one error instead of one for each deeper level.
    Units(Emitter& e, int32_t n, const Expr& at) : e_(e), n_(n) {
      e_.units_ += n_;
      if (e_.units_ > kMaxExpressionDepth && !e_.overAt_) e_.overAt_ = &at;
    }
    ~Units() { e_.units_ -= n_; }

   private:
    Emitter& e_;
    int32_t n_;
  };

  void ReportNesting() {
    if (!overAt_) return;
    diag_.Error(overAt_->at, "this expression nests deeper than the engine evaluates (" +
                                 std::to_string(kMaxExpressionDepth) +
                                 " levels; a native call counts " +
                                 std::to_string(kNativeCallUnits) +
                                 ", a text expression in "
                                 "parentheses " +
                                 std::to_string(kStringExpressionUnits) + ")");
    overAt_ = nullptr;
  }

  void W(uint16_t w) { code_.push_back(w); }
  // Low half first; Patch writes its two words in the same order and must change together with
  // this.
  void D(uint32_t d) {
    W(static_cast<uint16_t>(d));
    W(static_cast<uint16_t>(d >> 16));
  }
  size_t Here() const { return code_.size(); }
  // A jump operand to fill in later; returns its place.
  size_t Hole() {
    // The place is an index and not a pointer, because the vector may move as it grows.
    size_t at = Here();
    D(0);
    return at;
  }
  // Both arguments are word indexes; the target is converted with CodeOffset before it is stored,
  // as procedure starts are.
  void Patch(size_t hole, size_t target) {
    uint32_t offset = ModuleWriter::CodeOffset(target);
    code_[hole] = static_cast<uint16_t>(offset);
    code_[hole + 1] = static_cast<uint16_t>(offset >> 16);
  }
  void PatchAll(const std::vector<size_t>& holes, size_t target) {
    for (size_t h : holes) Patch(h, target);
  }

  // ---- Variables ----

  void VarToken(const Expr& e) {
    const Variable& v = *e.var;
    uint16_t kind = static_cast<uint16_t>(v.kind);
    if (v.storage == Storage::Ref) {
      D(tok::VariableToken(StorageBase(Storage::Ref, false) | kind, v.slot));
      return;
    }
    bool constant = true;
    for (const ExprPtr& k : e.kids) constant = constant && k->what == ExprKind::IntLit;
    if (constant) {
      int64_t index = 0;
      for (size_t i = 0; i < e.kids.size(); ++i) {
        index = index * v.extents[i] + static_cast<int32_t>(e.kids[i]->integer);
      }
      index += v.slot;
      if (index <= kMaxPlainIndex) {
        D(tok::VariableToken(StorageBase(v.storage, false) | kind, static_cast<int32_t>(index)));
      } else {
        D(tok::VariableToken(StorageBase(v.storage, true) | kind, 0));
        D(static_cast<uint32_t>(index));
      }
      return;
    }
    // A run that names an element outside the array reports this place.
    if (map_ != nullptr && e.at.line > 0)
      map_->elements.push_back(
          {ModuleWriter::CodeOffset(code_.size()), e.at.line, e.at.column, e.at.file});
    D(tok::VariableToken(StorageBase(v.storage, true) | kind, static_cast<int32_t>(e.kids.size())));
    for (size_t i = 0; i < e.kids.size(); ++i) {
      D(static_cast<uint32_t>(v.extents[i]));
      Units u(*this, 1, *e.kids[i]);
      IntExpr(*e.kids[i]);
    }
    D(static_cast<uint32_t>(v.slot));
  }

  // ---- Numeric expressions ----

  static int ExprLevel(const Expr& e) {
    if (e.kind == Kind::String) return tok::kPrimaryLevel;
    switch (e.what) {
      case ExprKind::IntLit:
        return e.unsignedLit ? NumericLevel(tok::kAsUInt) : tok::kPrimaryLevel;
      case ExprKind::Prefix:
      case ExprKind::Binary:
        return NumericLevel(e.op);
      case ExprKind::Range:
        return NumericLevel(tok::kInRange);
      default:
        return tok::kPrimaryLevel;
    }
  }

  // Serves real values as well as integers. The terminator marks where the expression ends, since
  // no length is written.
  void IntExpr(const Expr& e) {
    Numeric(e, kLoosest);
    W(tok::kTerminator);
  }

  void Numeric(const Expr& e, int need) {
    bool wrap = ExprLevel(e) < need;
    if (wrap) W(tok::kOpen);
    Units u(*this, wrap ? 1 : 0, e);
    if (e.kind == Kind::String) {
      // A text where a number is wanted: 1 when not empty. A call reads the
      // register as a number directly, which gives the same.
      if (e.what == ExprKind::Call) {
        W(tok::kCallValue);
        CallTail(e, true);
      } else {
        W(tok::kStringTest);
        StringOperand(e);
      }
    } else {
      switch (e.what) {
        case ExprKind::IntLit:
          if (e.unsignedLit) W(tok::kAsUInt);
          W(tok::kIntLiteral);
          D(e.integer);
          break;
        case ExprKind::RealLit: {
          uint32_t bits = 0;
          std::memcpy(&bits, &e.real, sizeof bits);
          W(tok::kRealLiteral);
          D(bits);
          break;
        }
        case ExprKind::Name:
        case ExprKind::Index:
          W(tok::kVarRef);
          VarToken(e);
          break;
        case ExprKind::Call:
          W(tok::kCallValue);
          CallTail(e, true);
          break;
        case ExprKind::Prefix: {
          W(e.op);
          Units cast(*this, NumericLevel(e.op) == tok::kCastLevel ? 1 : 0, e);
          Numeric(*e.kids[0], OperandLevel(e.op));
          break;
        }
        case ExprKind::Binary:
          NumericChain(e);
          break;
        case ExprKind::Range: {
          Numeric(*e.kids[0], kRangeOperand);
          W(tok::kInRange);
          Units bounds(*this, 1, e);
          Numeric(*e.kids[1], tok::kRangeLevel);
          W(tok::kRangeTo);
          Numeric(*e.kids[2], tok::kRangeLevel);
          break;
        }
        case ExprKind::StrLit:
          break;  // typed String, handled above
      }
    }
    if (wrap) W(tok::kClose);
  }

  // A left-grouped chain of binary operators, written as a loop: a flat
  // chain may be longer than the stack is deep, and the engine evaluates it
  // without recursion too. A right operand that is itself an operator of a
  // tighter level makes the engine recurse once.
  void NumericChain(const Expr& e) {
    // The chain is gathered from the outermost operator down its left side and then written in
    // reverse. For a - b + c it holds + and then -, and the output is a, - b, + c.
    std::vector<const Expr*> chain{&e};
    for (const Expr* n = &e;;) {
      const Expr& left = *n->kids[0];
      // Stops at a left operand that needs brackets, as in (a + b) * c, or that is a string;
      // Numeric then writes it as an ordinary operand.
      if (left.what != ExprKind::Binary || left.kind == Kind::String ||
          ExprLevel(left) < NumericLevel(n->op)) {
        break;
      }
      chain.push_back(&left);
      n = &left;
    }
    Numeric(*chain.back()->kids[0], NumericLevel(chain.back()->op));
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const Expr& n = **it;
      const Expr& right = *n.kids[1];
      const int level = NumericLevel(n.op);
      W(n.op);
      // True for b * c in a + b * c. A right operand of the same or a looser level gets brackets
      // from Numeric, which charges for them itself, so the two charges never fall on the same
      // operand.
      const bool tighter = right.kind != Kind::String &&
                           (right.what == ExprKind::Binary || right.what == ExprKind::Range) &&
                           ExprLevel(right) > level;
      Units u(*this, tighter ? 1 : 0, right);
      // One level more than the operator keeps the grouping: a - (b - c) retains its brackets,
      // while the left-grouped a - b - c needs none.
      Numeric(right, level + 1);
    }
  }

  // The same walk as NumericChain, on the string levels. The tree stores the ordinary operator, so
  // StringOperator has to translate it before a level is looked up or a word is written.
  void StringChain(const Expr& e) {
    std::vector<const Expr*> chain{&e};
    for (const Expr* n = &e;;) {
      const Expr& left = *n->kids[0];
      if (left.what != ExprKind::Binary || StrLevel(left) < StringLevel(StringOperator(n->op))) {
        break;
      }
      chain.push_back(&left);
      n = &left;
    }
    StringExpr(*chain.back()->kids[0], StringLevel(StringOperator(chain.back()->op)));
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const uint16_t op = StringOperator((*it)->op);
      W(op);
      StringExpr(*(*it)->kids[1], StringLevel(op) + 1);
    }
  }

  // ---- Strings ----

  void StrLiteral(const std::string& text) {
    W(tok::kStrLiteral);
    std::string bytes = text;
    bytes.push_back('\0');
    // The closing zero is part of the data, and a second one fills the last word when the length
    // is odd. "abc" takes two words, 0x6261 and 0x0063; "ab" takes two as well, the second being
    // zero.
    if (bytes.size() % 2) bytes.push_back('\0');
    for (size_t i = 0; i < bytes.size(); i += 2) {
      // Going through uint8_t keeps bytes of 0x80 and above from being sign-extended over the
      // other half of the word.
      W(static_cast<uint16_t>(static_cast<uint8_t>(bytes[i]) |
                              (static_cast<uint8_t>(bytes[i + 1]) << 8)));
    }
  }

  // One string operand as EvalString reads it: a literal, a variable, or a
  // parenthesised string expression.
  void StringOperand(const Expr& e) {
    if (e.what == ExprKind::StrLit) {
      StrLiteral(e.text);
    } else if (e.what == ExprKind::Name || e.what == ExprKind::Index) {
      W(tok::kStrVar);
      VarToken(e);
    } else {
      W(tok::kStrOpen);
      Units u(*this, kStringExpressionUnits, e);
      // The brackets are already written here, so the loosest level is asked for and StringExpr
      // adds no second pair.
      StringExpr(e, kLoosest);
      W(tok::kClose);
    }
  }

  static int StrLevel(const Expr& e) {
    if (e.what == ExprKind::Binary) return StringLevel(StringOperator(e.op));
    if (e.what == ExprKind::Range) return StringLevel(tok::kStrInRange);
    return kStrPrimaryLevel;
  }

  // Brackets follow the same rule as in Numeric, but with the string levels, and a pair costs
  // kStringExpressionUnits instead of one.
  void StringExpr(const Expr& e, int need) {
    bool wrap = StrLevel(e) < need;
    if (wrap) W(tok::kStrOpen);
    Units u(*this, wrap ? kStringExpressionUnits : 0, e);
    switch (e.what) {
      case ExprKind::StrLit:
        StrLiteral(e.text);
        break;
      case ExprKind::Name:
      case ExprKind::Index:
        W(tok::kStrVar);
        VarToken(e);
        break;
      case ExprKind::Call:
        W(tok::kStrCall);
        CallTail(e, true);
        break;
      case ExprKind::Binary:
        StringChain(e);
        break;
      case ExprKind::Range: {
        StringExpr(*e.kids[0], kStrRangeOperand);
        W(tok::kStrInRange);
        Units bounds(*this, kStringRangeUnits, e);
        StringExpr(*e.kids[1], kStrRangeLevel);
        W(tok::kStrRangeTo);
        StringExpr(*e.kids[2], kStrRangeLevel);
        break;
      }
      default:
        break;  // no other node is typed String
    }
    if (wrap) W(tok::kClose);
  }

  // ---- Calls ----

  // A call's selector and arguments; a native called inside an expression
  // costs the engine kNativeCallUnits while its arguments are read.
  void CallTail(const Expr& e, bool inExpression) {
    if (e.proc) {
      D(tok::ProcedureSelector(e.proc->index));
      for (size_t i = 0; i < e.kids.size(); ++i) {
        const Param& p = e.proc->params[i];
        Argument(*e.kids[i], p.byRef, p.kind);
      }
      return;
    }
    D(tok::NativeSelector(e.native->id));
    Units u(*this, inExpression ? kNativeCallUnits : 0, e);
    for (size_t i = 0; i < e.kids.size(); ++i) {
      switch (e.native->ArgumentAt(i)) {
        case NativeArg::IntExpr:
          Argument(*e.kids[i], false, Kind::Int);
          break;
        case NativeArg::RealExpr:
          Argument(*e.kids[i], false, Kind::Real);
          break;
        case NativeArg::StringExpr:
          Argument(*e.kids[i], false, Kind::String);
          break;
        case NativeArg::IntVar:
        case NativeArg::RealVar:
        case NativeArg::StringVar:
          Argument(*e.kids[i], true, Kind::None);
          break;
      }
    }
  }

  // Three forms: a bare variable token, a single string operand, or a numeric expression. Only the
  // last ends with a terminator.
  void Argument(const Expr& arg, bool byRef, Kind kind) {
    if (byRef) {
      VarToken(arg);
    } else if (kind == Kind::String) {
      StringOperand(arg);
    } else {
      IntExpr(arg);
    }
  }

  // ---- Statements ----

  void Statements(const std::vector<StmtPtr>& list) {
    for (const StmtPtr& s : list) {
      Statement(*s);
      // Reporting after each statement clears the mark, so a later statement that nests too deep
      // gets its own error.
      ReportNesting();
    }
  }

  // Used when control runs off the end of a procedure or meets a return without a value. A result
  // kind still needs a complete operand after its opcode; the zero bits serve for a real as well.
  void DefaultReturn(Kind result) {
    switch (result) {
      case Kind::None:
        W(tok::kReturn);
        break;
      case Kind::Int:
      case Kind::UInt:
        W(result == Kind::Int ? tok::kReturnInt : tok::kReturnUInt);
        W(tok::kIntLiteral);
        D(0);
        W(tok::kTerminator);
        break;
      case Kind::String:
        W(tok::kReturnString);
        StrLiteral("");
        break;
      case Kind::Real:
        W(tok::kReturnReal);
        W(tok::kRealLiteral);
        D(0);
        W(tok::kTerminator);
        break;
    }
  }

  // A condition as EvalInt reads it. A real is compared with zero, since
  // EvalInt would truncate 0.5 to false.
  void ConditionExpr(const Expr& e) {
    if (e.kind == Kind::Real) {
      // Asking for the level of the comparison puts brackets around anything looser, so the whole
      // value is compared with zero and not just its last operand.
      Numeric(e, NumericLevel(tok::kNe));
      W(tok::kNe);
      W(tok::kIntLiteral);
      D(0);
    } else {
      Numeric(e, kLoosest);
    }
    W(tok::kTerminator);
  }

  // Emits a conditional jump taken when the condition's truth equals
  // whenTrue; returns the hole for its target.
  size_t JumpIf(const Expr& cond, bool whenTrue) {
    const Expr* e = &cond;
    // Leading nots are not written; each one flips the jump instead. An if on !a therefore becomes
    // a jump taken when a is true, and !!a is back where it started.
    while (e->what == ExprKind::Prefix && e->op == tok::kNot && e->kids[0]->kind != Kind::None) {
      e = e->kids[0].get();
      whenTrue = !whenTrue;
    }
    W(whenTrue ? tok::kJumpIfTrue : tok::kJumpIfFalse);
    ConditionExpr(*e);
    return Hole();
  }

  size_t Jump() {
    W(tok::kJump);
    return Hole();
  }

  // Code from here on came from the statement at `at`.
  void Mark(const Location& at) {
    if (map_ == nullptr || at.line <= 0) return;
    const uint32_t offset = ModuleWriter::CodeOffset(code_.size());
    if (!map_->statements.empty() && map_->statements.back().offset == offset) {
      map_->statements.back() = {offset, at.line, at.column, at.file};
    } else {
      map_->statements.push_back({offset, at.line, at.column, at.file});
    }
  }

  void Statement(const Stmt& s) {
    // These two write no code of their own; the statements inside them mark their own places.
    if (s.what != StmtKind::Var && s.what != StmtKind::Block) Mark(s.at);
    switch (s.what) {
      case StmtKind::Var:
        Statements(s.body);
        break;
      case StmtKind::Block:
        Statements(s.body);
        break;
      case StmtKind::Assign:
        Assign(s);
        break;
      case StmtKind::Call:
        W(tok::kCall);
        CallTail(*s.value, false);
        break;
      case StmtKind::If: {
        // The false jump skips the body. With an else part the body ends in a jump over it, and
        // the false jump lands just after that jump.
        size_t toElse = JumpIf(*s.value, false);
        Statements(s.body);
        if (s.hasElse) {
          size_t toEnd = Jump();
          Patch(toElse, Here());
          Statements(s.elseBody);
          Patch(toEnd, Here());
        } else {
          Patch(toElse, Here());
        }
        break;
      }
      case StmtKind::While: {
        // The condition is placed after the body and entered by this first jump, so each round
        // takes one conditional jump and a condition that is false at the start skips the body.
        size_t toCond = Jump();
        size_t body = Here();
        loops_.emplace_back();
        Statements(s.body);
        size_t cond = Here();
        // The condition follows the body in the code but belongs to the loop's own line, so the
        // place is marked again.
        Mark(s.at);
        Patch(toCond, cond);
        Patch(JumpIf(*s.value, true), body);
        EndLoop(cond);
        break;
      }
      case StmtKind::DoWhile: {
        size_t body = Here();
        loops_.emplace_back();
        Statements(s.body);
        // Without an entry jump the body runs once before the test. A continue still goes to the
        // condition, not to the top of the body.
        size_t cond = Here();
        Mark(s.at);
        Patch(JumpIf(*s.value, true), body);
        EndLoop(cond);
        break;
      }
      case StmtKind::Loop: {
        size_t body = Here();
        loops_.emplace_back();
        Statements(s.body);
        // There is no condition, so a continue goes straight back to the start of the body and
        // only a break or a return leaves.
        Patch(Jump(), body);
        EndLoop(body);
        break;
      }
      case StmtKind::For:
        For(s);
        break;
      case StmtKind::Break:
        // Break and continue belong to the innermost loop and need one to be open, as the loop
        // stack is not tested for being empty.
        loops_.back().breaks.push_back(Jump());
        break;
      case StmtKind::Continue:
        loops_.back().continues.push_back(Jump());
        break;
      case StmtKind::Return:
        Return(s);
        break;
    }
  }

  // Has to come after the loop's closing jump is written, because breaks land at the current end
  // of the code.
  void EndLoop(size_t continueTarget) {
    PatchAll(loops_.back().continues, continueTarget);
    PatchAll(loops_.back().breaks, Here());
    loops_.pop_back();
  }

  // Written as assignment, jump to the test, body, step, test. The target is written out twice, so
  // any run-time subscripts in it are evaluated again at each step.
  void For(const Stmt& s) {
    W(tok::kAssign);
    VarToken(*s.target);
    IntExpr(*s.value);
    size_t toCond = Jump();
    size_t body = Here();
    loops_.emplace_back();
    Statements(s.body);
    // A continue lands here so that the step is still taken; going to the test instead would
    // repeat the same value.
    size_t next = Here();
    Mark(s.at);
    W(tok::kAddAssign);
    VarToken(*s.target);
    IntExpr(*s.step);
    // The entry jump passes over the step, so the first test sees the starting value. The limit is
    // a complete condition, and the body does not run at all if it is false at once.
    Patch(toCond, Here());
    Patch(JumpIf(*s.limit, true), body);
    EndLoop(next);
  }

  void Assign(const Stmt& s) {
    const Expr& t = *s.target;
    if (t.var->kind == Kind::String) {
      W(tok::FindAssignment(tok::kStringAssignments, s.op)->opcode);
      VarToken(t);
      StringOperand(*s.value);
      return;
    }
    W(tok::FindAssignment(tok::kNumericAssignments, s.op)->opcode);
    VarToken(t);
    IntExpr(*s.value);
  }

  void Return(const Stmt& s) {
    if (!s.value) {
      if (proc_->result == Kind::None) {
        W(tok::kReturn);
      } else {
        DefaultReturn(proc_->result);
      }
      return;
    }
    // The opcode follows the procedure's declared result, not the kind of the returned expression.
    switch (proc_->result) {
      case Kind::String:
        W(tok::kReturnString);
        StringOperand(*s.value);
        return;
      case Kind::Real:
        W(tok::kReturnReal);
        break;
      case Kind::UInt:
        W(tok::kReturnUInt);
        break;
      default:
        W(tok::kReturnInt);
        break;
    }
    IntExpr(*s.value);
  }

  std::vector<uint16_t>& code_;
  Diagnostics& diag_;
  // Units held by the Units objects now alive; zero between statements' expressions.
  int32_t units_ = 0;
  // Borrowed from the syntax tree, and null while no overrun is waiting to be reported.
  const Expr* overAt_ = nullptr;
  SourceMap* map_ = nullptr;
  const lang::Procedure* proc_ = nullptr;
  // Open loops, innermost last.
  std::vector<LoopLabels> loops_;
};

uint32_t ParameterWord(const Param& p) {
  uint16_t kind = static_cast<uint16_t>(p.kind);
  uint16_t base = StorageBase(p.byRef ? Storage::Ref : Storage::Local, false);
  int32_t slot = p.var && p.var->slot >= 0 ? p.var->slot : -1;
  return tok::VariableToken(base | kind, slot < 0 ? tok::kDropParameter : slot);
}

char KindLetter(Kind k) {
  switch (k) {
    case Kind::UInt:
      return 'u';
    case Kind::String:
      return 's';
    case Kind::Real:
      return 'r';
    default:
      return 'i';
  }
}

// Module variables carry -1 in place of a procedure index. Procedure names are added in program
// order, so that an index leads to its name. Variables without a slot, and module ones met in a
// procedure's list, are left out.
void NameVariables(const CheckedProgram& program, SourceMap& map) {
  for (const auto& v : program.moduleVariables) {
    map.variables.push_back(
        {SourceMap::Storage::Module, -1, KindLetter(v->kind), v->slot, v->name});
  }
  for (const Procedure* p : program.procedures) {
    map.procedures.push_back(p->synthetic ? std::string("(initial values)") : p->name);
    for (const auto& v : p->variables) {
      if (v->slot < 0 || v->storage == Storage::Module) continue;
      map.variables.push_back(
          {v->storage == Storage::Ref ? SourceMap::Storage::Ref : SourceMap::Storage::Local,
           p->index, KindLetter(v->kind), v->slot, v->name});
    }
  }
}

}  // namespace

// Code is generated even when errors were reported earlier, so that nesting errors show up along
// with them, but the result is then false. The old code and procedure records are cleared first,
// while the source map is only added to.
bool Generate(const CheckedProgram& program, ModuleWriter& out, Diagnostics& diag, SourceMap* map) {
  out.code.clear();
  out.procedures.clear();
  const bool clean = !diag.Any();
  if (map != nullptr) NameVariables(program, *map);
  Emitter emitter(out.code, diag, map);
  // Calls name a procedure by its index, so the records must be added in the order of
  // program.procedures.
  for (const Procedure* p : program.procedures) {
    ModuleWriter::Procedure rec;
    rec.codeOffset = emitter.Procedure(*p);
    rec.intLocals = p->locals[static_cast<size_t>(Kind::Int)];
    rec.uintLocals = p->locals[static_cast<size_t>(Kind::UInt)];
    rec.stringLocals = p->locals[static_cast<size_t>(Kind::String)];
    rec.realLocals = p->locals[static_cast<size_t>(Kind::Real)];
    rec.intRefs = p->refs[static_cast<size_t>(Kind::Int)];
    rec.uintRefs = p->refs[static_cast<size_t>(Kind::UInt)];
    rec.stringRefs = p->refs[static_cast<size_t>(Kind::String)];
    rec.realRefs = p->refs[static_cast<size_t>(Kind::Real)];
    for (const Param& prm : p->params) rec.parameters.push_back(ParameterWord(prm));
    out.procedures.push_back(std::move(rec));
  }
  out.intCount = program.moduleCounts[static_cast<size_t>(Kind::Int)];
  out.uintCount = program.moduleCounts[static_cast<size_t>(Kind::UInt)];
  out.stringCount = program.moduleCounts[static_cast<size_t>(Kind::String)];
  out.realCount = program.moduleCounts[static_cast<size_t>(Kind::Real)];
  // The three entries are in the order load, unload, interval, and stay -1 where the program has
  // no such event.
  out.onLoad = program.programEvents[0];
  out.onUnload = program.programEvents[1];
  out.onInterval = program.programEvents[2];
  out.withEvents = !program.eventTable.empty();
  out.events = program.eventTable;
  return clean && !diag.Any();
}

}  // namespace pellamy::lang
