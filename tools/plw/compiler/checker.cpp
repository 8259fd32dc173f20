#include "tools/plw/compiler/checker.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "engine/arithmetic.h"
#include "engine/script_engine.h"
#include "module/format.h"
#include "natives/native_catalog.h"

namespace pellamy::lang {

namespace {

constexpr int32_t kNoImageId = -1;

// Menu item flags of the platform's AppendMenu encoding.
constexpr uint32_t kMenuSeparator = 0x800;
constexpr int64_t kMin16 = -32768;
constexpr int64_t kMax16Unsigned = 65535;
constexpr int64_t kMaxElements = 0x7FFFFFFF;

// Edits (insert, delete, change, swap of neighbours) from a to b, ignoring
// case, stopping early past limit.
size_t Distance(const std::string& a, const std::string& b, size_t limit) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const size_t n = a.size(), m = b.size();
  if ((n > m ? n - m : m - n) > limit) return limit + 1;
  std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
  for (size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (size_t i = 1; i <= n; ++i) {
    for (size_t j = 1; j <= m; ++j) {
      const size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
          lower(a[i - 2]) == lower(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[n][m];
}

// "; did you mean 'X'?" for the nearest of the candidates, if one is near
// enough (a third of the name's length, at least one edit), else nothing.
class Suggestion {
 public:
  explicit Suggestion(const std::string& name)
      : name_(name), limit_(std::max<size_t>(1, name.size() / 3)) {}
  void Consider(const std::string& candidate) {
    if (candidate == name_) return;
    const size_t d = Distance(name_, candidate, limit_);
    if (d <= limit_ && d < best_) {
      best_ = d;
      choice_ = candidate;
    }
  }
  std::string Text() const {
    return choice_.empty() ? "" : "; did you mean " + Quote(choice_) + "?";
  }

 private:
  std::string name_;
  size_t limit_;
  size_t best_ = SIZE_MAX;
  std::string choice_;
};

const char* Spelling(uint16_t op) { return OperatorSpelling(op); }

// ---- The checker ----

class Checker {
 public:
  Checker(ModuleSource& src, CheckedProgram& out, Diagnostics& diag)
      : src_(src), out_(out), diag_(diag) {}

  bool Run() {
    Header();
    Constants();
    for (auto& d : src_.globals) DeclareGlobal(*d);
    DeclareProcedures();
    Bindings();
    UnboundEventNames();
    for (auto& p : src_.procedures) Body(*p);
    Initializer();
    Resources();
    ResourceUses();
    return !diag_.Any();
  }

 private:
  void Error(Location at, const std::string& message) { diag_.Error(at, message); }
  void Warn(Location at, const std::string& message) { diag_.Warning(at, message); }

  // ---- Header ----

  void HeaderText(const lang::HeaderText& h, size_t field, const char* what) {
    if (h.set && h.text.size() > field - 1) {
      Error(h.at, std::string("the ") + what + " holds at most " + std::to_string(field - 1) +
                      " bytes in cp932 (this one has " + std::to_string(h.text.size()) + ")");
    }
  }

  void Header() {
    if (!src_.name.set) {
      // The name is the module's settings section and its tray tip.
      Error({1, 1}, "the module has no name: declare one with module \"Name\"");
    }
    HeaderText(src_.name, fmt::kModuleNameSize, "module name");
    HeaderText(src_.credit, fmt::kCreditTextSize, "credit");
    HeaderText(src_.version, fmt::kVersionTextSize, "version text");
    HeaderText(src_.comment, fmt::kCommentSize, "comment");
  }

  // ---- Constants ----

  bool Constant(const Expr& e, ConstValue& v) { return EvaluateConstant(e, consts_, v, diag_); }

  // An integer constant within [low, high].
  bool IntConstant(const Expr& e, int64_t low, int64_t high, const char* what, int64_t& out) {
    ConstValue v;
    if (!Constant(e, v)) return false;
    if (v.kind != Kind::Int && v.kind != Kind::UInt) {
      Error(e.at, std::string(what) + " must be an integer");
      return false;
    }
    out = v.kind == Kind::Int ? static_cast<int64_t>(static_cast<int32_t>(v.bits))
                              : static_cast<int64_t>(v.bits);
    if (out < low || out > high) {
      Error(e.at, std::string(what) + " must lie in " + std::to_string(low) + " .. " +
                      std::to_string(high));
      return false;
    }
    return true;
  }

  void Constants() {
    for (ConstDecl& c : src_.consts) {
      if (consts_.count(c.name)) {
        Error(c.at, Quote(c.name) + " is already declared");
        continue;
      }
      ConstValue v;
      if (Constant(*c.value, v)) consts_[c.name] = v;
    }
  }

  // ---- Variables ----

  Variable* NewVariable(VarDecl& d, Storage storage, std::array<int32_t, kKindSlots>& counts,
                        std::vector<std::unique_ptr<Variable>>& owner) {
    auto v = std::make_unique<Variable>();
    v->name = d.name;
    v->at = d.at;
    v->kind = d.type.kind;
    v->storage = storage;
    int64_t elements = 1;
    for (const ExprPtr& e : d.type.extents) {
      int64_t n = 0;
      if (!IntConstant(*e, 1, kMaxElements, "an array extent", n)) n = 1;
      v->extents.push_back(static_cast<int32_t>(n));
      elements *= n;
      if (elements > kMaxElements) {
        Error(e->at, "the array " + Quote(d.name) + " is too large");
        elements = 1;
      }
    }
    size_t k = static_cast<size_t>(v->kind);
    if (counts[k] + elements > kMaxElements) {
      Error(d.at, "too many variables");
    } else {
      v->slot = counts[k];
      counts[k] += static_cast<int32_t>(elements);
    }
    d.var = v.get();
    owner.push_back(std::move(v));
    return d.var;
  }

  void DeclareGlobal(VarDecl& d) {
    if (globals_.count(d.name) || consts_.count(d.name)) {
      Error(d.at, Quote(d.name) + " is already declared");
      return;
    }
    globals_[d.name] = NewVariable(d, Storage::Module, out_.moduleCounts, moduleVariables_);
  }

  // The nearest variable or constant in sight, as a suggestion.
  std::string NearName(const std::string& name) {
    Suggestion near(name);
    for (const auto& scope : scopes_) {
      for (const auto& [n, v] : scope) near.Consider(n);
    }
    for (const auto& [n, v] : globals_) near.Consider(n);
    for (const auto& [n, c] : consts_) near.Consider(n);
    return near.Text();
  }

  static std::string NearEvent(const std::string& name) {
    Suggestion near(name);
    for (const fmt::EventRow& e : fmt::kEvents) near.Consider(std::string(e.name));
    return near.Text();
  }

  Variable* Lookup(const std::string& name) {
    for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
      auto f = it->find(name);
      if (f != it->end()) return f->second;
    }
    auto g = globals_.find(name);
    return g == globals_.end() ? nullptr : g->second;
  }

  // ---- Procedures ----

  void DeclareProcedures() {
    for (auto& p : src_.procedures) {
      if (procs_.count(p->name)) {
        Error(p->at, "the procedure " + Quote(p->name) + " is already declared");
        continue;
      }
      if (FindNativeByName(p->name)) {
        Error(p->at, Quote(p->name) + " is the name of a native");
        continue;
      }
      if (p->isEvent && !FindEvent(p->name)) {
        Error(p->at, "unknown event " + Quote(p->name) + NearEvent(p->name));
      }
      if (out_.procedures.size() >= static_cast<size_t>(kMaxPlainIndex)) {
        // A call selector holds the procedure index in 16 signed bits; one
        // index stays free for the module initialiser.
        Error(p->at, "too many procedures");
        continue;
      }
      p->index = static_cast<int32_t>(out_.procedures.size());
      out_.procedures.push_back(p.get());
      procs_[p->name] = p.get();
    }
  }

  void Bindings() {
    std::map<std::string, Location> bound;
    for (const EventBinding& b : src_.bindings) {
      const fmt::EventRow* ev = FindEvent(b.event);
      if (!ev) {
        if (!procs_.count(b.event) || !procs_[b.event]->isEvent) {
          Error(b.at, "unknown event " + Quote(b.event) + NearEvent(b.event));
        }
        continue;
      }
      if (bound.count(b.event)) {
        Error(b.at, "the event " + Quote(b.event) + " is already bound");
        continue;
      }
      bound[b.event] = b.at;
      boundProcedures_.insert(b.procedure);
      auto it = procs_.find(b.procedure);
      if (it == procs_.end()) {
        Suggestion near(b.procedure);
        for (const auto& [name, p] : procs_) near.Consider(name);
        Error(b.procedureAt, "unknown procedure " + Quote(b.procedure) + near.Text());
        continue;
      }
      Procedure& p = *it->second;
      if (static_cast<int32_t>(p.params.size()) > ev->arguments) {
        Error(p.at, Quote(b.event) + " passes " + std::to_string(ev->arguments) +
                        (ev->arguments == 1 ? " argument" : " arguments") + "; " +
                        (p.name == b.event ? std::string("this procedure") : Quote(p.name)) +
                        " declares " + std::to_string(p.params.size()));
      }
      for (const Param& prm : p.params) {
        if (!IsInteger(prm.kind)) {
          Error(prm.at, "the arguments of " + Quote(b.event) + " are integers (int or uint)");
        } else if (ev->byReference && !prm.byRef) {
          // A copy would drop the procedure's answer.
          Error(prm.at, Quote(b.event) + " passes its flag by reference: declare it 'ref " +
                            prm.name + ": " + KindName(prm.kind) + "'");
        }
      }
      if (ev->place == fmt::EventPlace::Program) {
        out_.programEvents[static_cast<size_t>(ev->slot)] = p.index;
      } else if (ev->slot == fmt::kEventInit) {
        userInit_ = &p;
      } else {
        SetEvent(ev->slot, p.index);
      }
    }
  }

  // A procedure with an event's name that no event is bound to was most
  // likely meant as the event: the host never calls it.
  void UnboundEventNames() {
    for (const auto& p : src_.procedures) {
      if (p->isEvent || !FindEvent(p->name) || boundProcedures_.count(p->name)) continue;
      Warn(p->at, "the procedure " + Quote(p->name) +
                      " is named like an event, but the host never calls it: declare it with "
                      "'event', not 'proc'");
    }
  }

  // A parameter or a local named like a module variable or a constant
  // makes that one unreachable in its scope.
  void WarnIfHiding(Location at, const std::string& name, const char* what) {
    if (globals_.count(name)) {
      Warn(at, std::string("the ") + what + " " + Quote(name) + " hides the module variable " +
                   Quote(name));
    } else if (consts_.count(name)) {
      Warn(at,
           std::string("the ") + what + " " + Quote(name) + " hides the constant " + Quote(name));
    }
  }

  void SetEvent(int32_t number, int32_t index) {
    size_t n = static_cast<size_t>(number);
    if (out_.eventTable.size() <= n) out_.eventTable.resize(n + 1, -1);
    out_.eventTable[n] = index;
  }

  void Body(Procedure& p) {
    cur_ = &p;
    scopes_.assign(1, {});
    loopDepth_ = 0;
    for (Param& prm : p.params) {
      auto v = std::make_unique<Variable>();
      v->name = prm.name;
      v->at = prm.at;
      v->kind = prm.kind;
      v->storage = prm.byRef ? Storage::Ref : Storage::Local;
      size_t k = static_cast<size_t>(prm.kind);
      if (prm.name == "_") {
        v->slot = -1;  // the argument is read and dropped
      } else if (prm.byRef) {
        v->slot = p.refs[k]++;
      } else {
        v->slot = p.locals[k]++;
      }
      if (v->slot > kMaxPlainIndex) Error(prm.at, "too many parameters");
      prm.var = v.get();
      if (prm.name != "_") {
        WarnIfHiding(prm.at, prm.name, "parameter");
        if (scopes_[0].count(prm.name))
          Error(prm.at, "the parameter " + Quote(prm.name) + " is given twice");
        scopes_[0][prm.name] = v.get();
      }
      p.variables.push_back(std::move(v));
    }
    Statements(p.body);
    cur_ = nullptr;
  }

  // ---- Statements ----

  void Statements(std::vector<StmtPtr>& list) {
    for (StmtPtr& s : list) Statement(*s);
  }

  void Block(std::vector<StmtPtr>& list) {
    scopes_.emplace_back();
    Statements(list);
    scopes_.pop_back();
  }

  void Statement(Stmt& s) {
    switch (s.what) {
      case StmtKind::Var:
        for (auto& d : s.decls) LocalDecl(s, *d);
        break;
      case StmtKind::Assign:
        Assign(s);
        break;
      case StmtKind::Call:
        CheckExpr(*s.value);
        break;
      case StmtKind::If:
        Condition(*s.value);
        Block(s.body);
        if (s.hasElse) Block(s.elseBody);
        break;
      case StmtKind::While:
      case StmtKind::DoWhile:
        Condition(*s.value);
        Loop(s.body);
        break;
      case StmtKind::Loop:
        Loop(s.body);
        break;
      case StmtKind::For:
        For(s);
        break;
      case StmtKind::Break:
      case StmtKind::Continue:
        if (loopDepth_ == 0) {
          Error(s.at, std::string(s.what == StmtKind::Break ? "'break'" : "'continue'") +
                          " outside a loop");
        }
        break;
      case StmtKind::Return:
        Return(s);
        break;
      case StmtKind::Block:
        Block(s.body);
        break;
    }
  }

  void Loop(std::vector<StmtPtr>& body) {
    ++loopDepth_;
    Block(body);
    --loopDepth_;
  }

  // Element assignments for a declaration's initial values; inside a loop
  // also the zeros of the elements without one, since the declaration runs
  // again on every pass.
  void LocalDecl(Stmt& s, VarDecl& d) {
    if (scopes_.back().count(d.name)) {
      Error(d.at, Quote(d.name) + " is already declared in this block");
      return;
    }
    WarnIfHiding(d.at, d.name, "local variable");
    Variable* v = NewVariable(d, Storage::Local, cur_->locals, cur_->variables);
    InitialValues(d, *v, loopDepth_ > 0, s.body);
    for (StmtPtr& init : s.body) Statement(*init);
    scopes_.back()[d.name] = v;
  }

  static ExprPtr ElementRef(const Variable& v, Location at, int64_t flat) {
    auto e = std::make_unique<Expr>();
    e->at = at;
    e->name = v.name;
    e->what = v.extents.empty() ? ExprKind::Name : ExprKind::Index;
    std::vector<uint32_t> subs(v.extents.size());
    for (size_t i = v.extents.size(); i-- > 0;) {
      subs[i] = static_cast<uint32_t>(flat % v.extents[i]);
      flat /= v.extents[i];
    }
    for (uint32_t sub : subs) {
      auto k = std::make_unique<Expr>();
      k->at = at;
      k->integer = sub;
      e->kids.push_back(std::move(k));
    }
    return e;
  }

  static ExprPtr ZeroOf(Kind kind, Location at) {
    auto e = std::make_unique<Expr>();
    e->at = at;
    if (kind == Kind::String) {
      e->what = ExprKind::StrLit;
    } else if (kind == Kind::Real) {
      e->what = ExprKind::RealLit;
    } else {
      e->unsignedLit = kind == Kind::UInt;
    }
    return e;
  }

  // Builds "element = value" statements for the declaration. The variable
  // pointer is bound directly, so the statements do not depend on scope.
  void InitialValues(VarDecl& d, Variable& v, bool zeroRest, std::vector<StmtPtr>& out) {
    auto assign = [&](ExprPtr target, ExprPtr value) {
      auto st = std::make_unique<Stmt>();
      st->what = StmtKind::Assign;
      st->at = value->at;
      st->op = "=";
      target->var = &v;
      st->target = std::move(target);
      st->value = std::move(value);
      out.push_back(std::move(st));
    };
    int64_t total = v.Elements();
    int64_t given = 0;
    if (d.hasList) {
      if (v.extents.empty()) {
        Error(d.at, "a list of initial values needs an array");
        return;
      }
      if (static_cast<int64_t>(d.list.size()) > total) {
        Error(d.list[static_cast<size_t>(total)]->at, "too many initial values: " + Quote(d.name) +
                                                          " has " + std::to_string(total) +
                                                          " elements");
        return;
      }
      for (ExprPtr& e : d.list) {
        Location at = e->at;
        assign(ElementRef(v, at, given++), std::move(e));
      }
    } else if (d.init) {
      if (!v.extents.empty()) {
        Error(d.init->at, "an array takes its initial values as a list [a, b, ...]");
        return;
      }
      Location at = d.init->at;
      assign(ElementRef(v, at, 0), std::move(d.init));
      given = 1;
    }
    if (zeroRest) {
      for (int64_t i = given; i < total; ++i) assign(ElementRef(v, d.at, i), ZeroOf(v.kind, d.at));
    }
  }

  // The variable an assignment or a reference argument names.
  bool Target(Expr& e) {
    if (e.what != ExprKind::Name && e.what != ExprKind::Index) return false;
    CheckExpr(e);
    return e.var != nullptr;
  }

  void Assign(Stmt& s) {
    Expr& t = *s.target;
    if (t.what == ExprKind::Name && !t.var && !Lookup(t.name) && consts_.count(t.name)) {
      Error(t.at, "cannot assign to the constant " + Quote(t.name));
      CheckExpr(*s.value);
      return;
    }
    CheckExpr(t);
    if (!t.var) {
      CheckExpr(*s.value);
      return;
    }
    Kind tk = t.var->kind;
    CheckExpr(*s.value);
    if (tk == Kind::String) {
      if (!tok::FindAssignment(tok::kStringAssignments, s.op)) {
        Error(s.at, "operator " + Quote(s.op) + " needs a numeric variable");
        return;
      }
      NeedString(*s.value);
      return;
    }
    Kind vk = NeedNumber(*s.value);
    const tok::AssignmentRow& row = *tok::FindAssignment(tok::kNumericAssignments, s.op);
    if (row.binary == tok::kNoOperator || vk == Kind::None) return;
    const bool exact = CompoundIsExact(row, tk, vk);
    if (exact && (row.binary == tok::kDiv || row.binary == tok::kMod)) {
      ConstantDivisor(row.binary, *s.value, tk);
    }
    if (!exact) {
      // x op= e means x = x op e; where the format's compound statement
      // would compute something else (unsigned division, real operands),
      // it is written out.
      auto e = std::make_unique<Expr>();
      e->what = ExprKind::Binary;
      e->at = s.at;
      e->op = row.binary;
      e->kids.push_back(CloneExpr(t));
      e->kids.push_back(std::move(s.value));
      s.value = std::move(e);
      s.op = "=";
      TypeBinary(*s.value);
    }
  }

  // Whether the compound statement computes exactly var = var op value: a
  // real variable takes the rows marked real, and an integer one integers,
  // the signed operators only for an int variable (the statement counts the
  // variable as signed).
  static bool CompoundIsExact(const tok::AssignmentRow& row, Kind target, Kind value) {
    if (target == Kind::Real) return row.real;
    if (!IsInteger(value)) return false;
    if (row.binary == tok::kDiv || row.binary == tok::kMod || row.binary == tok::kShr)
      return target == Kind::Int;
    return true;
  }

  void For(Stmt& s) {
    Expr& t = *s.target;
    if (t.what == ExprKind::Name && !Lookup(t.name) && !consts_.count(t.name)) {
      // Other languages declare the counter in the loop; here it is a
      // variable declared before.
      Error(t.at, "the loop counter " + Quote(t.name) + " is not declared: declare it before the " +
                      "loop with 'var " + t.name + ": int'");
      // Taken as declared, so that its uses in the loop report nothing more.
      auto v = std::make_unique<Variable>();
      v->name = t.name;
      v->at = t.at;
      v->kind = Kind::Int;
      v->storage = Storage::Local;
      scopes_.back()[t.name] = v.get();
      cur_->variables.push_back(std::move(v));
    }
    CheckExpr(t);
    CheckExpr(*s.value);
    CheckExpr(*s.limit);
    NeedNumber(*s.value);
    NeedNumber(*s.limit);
    bool ok = t.var != nullptr;
    if (ok && !IsNumeric(t.var->kind)) {
      Error(t.at, "the loop counter must be a number");
      ok = false;
    }
    ConstValue step = ConstValue::Integer(Kind::Int, 1);
    if (s.step) {
      if (!Constant(*s.step, step)) {
        ok = false;
      } else if (step.kind == Kind::String) {
        Error(s.step->at, "the step must be a number");
        ok = false;
      } else if (ok && step.kind == Kind::Real && t.var->kind != Kind::Real) {
        Error(s.step->at, "an integer counter needs an integer step");
        ok = false;
      } else if (step.AsDouble() == 0) {
        Error(s.step->at, "the step must not be zero");
        ok = false;
      }
    }
    if (ok) {
      // The step becomes a literal of the counter's arithmetic; the limit
      // becomes the loop's condition, counter <= limit (>= going down).
      auto lit = std::make_unique<Expr>();
      lit->at = s.step ? s.step->at : s.at;
      if (step.kind == Kind::Real) {
        lit->what = ExprKind::RealLit;
        lit->real = step.real;
      } else if (t.var->kind == Kind::Real) {
        lit->what = ExprKind::RealLit;
        lit->real = static_cast<float>(step.AsDouble());
      } else {
        lit->integer = step.bits;
      }
      bool down = step.AsDouble() < 0;
      CheckExpr(*lit);
      s.step = std::move(lit);
      auto cond = std::make_unique<Expr>();
      cond->what = ExprKind::Binary;
      cond->at = s.limit->at;
      cond->op = down ? tok::kGe : tok::kLe;
      cond->kids.push_back(CloneExpr(t));
      cond->kids.push_back(std::move(s.limit));
      TypeBinary(*cond);
      s.limit = std::move(cond);
    }
    Loop(s.body);
  }

  void Return(Stmt& s) {
    Kind want = cur_->result;
    if (!s.value) {
      if (want != Kind::None) {
        Error(s.at, std::string("return needs a value: ") + Quote(cur_->name) + " returns " +
                        (IsInteger(want) ? "an " : "a ") + KindName(want));
      }
      return;
    }
    CheckExpr(*s.value);
    if (want == Kind::None) {
      Error(s.value->at, Quote(cur_->name) + " returns no value");
    } else if (want == Kind::String) {
      NeedString(*s.value);
    } else {
      NeedNumber(*s.value);
    }
  }

  // ---- Expressions ----

  // The kind an expression has where a number is wanted; None after an
  // error. A truth string counts as an int.
  Kind NeedNumber(Expr& e) {
    if (IsNumeric(e.kind)) return e.kind;
    if (e.kind == Kind::String && e.truth) return Kind::Int;
    Bad(e, "a number");
    return Kind::None;
  }

  // Where a truth value is wanted, any text serves: true when not empty.
  Kind NeedCondition(Expr& e) {
    if (IsNumeric(e.kind)) return e.kind;
    if (e.kind == Kind::String) return Kind::Int;
    Bad(e, "a condition");
    return Kind::None;
  }

  void NeedString(Expr& e) {
    if (e.kind != Kind::String) Bad(e, "a text");
  }

  void Bad(Expr& e, const std::string& wanted) {
    if (e.kind == Kind::None) {
      // Either an error was already reported, or a call that has no value.
      if (e.what == ExprKind::Call && (e.proc || e.native)) {
        Error(e.at, Quote(e.name) + " gives no value");
      }
      return;
    }
    Error(e.at, "expected " + wanted + ", found " +
                    (e.kind == Kind::String ? std::string("a text") : std::string("a number")));
  }

  void Condition(Expr& e) {
    CheckExpr(e);
    NeedCondition(e);
  }

  void CheckSubscripts(Expr& e) {
    Variable& v = *e.var;
    if (e.what == ExprKind::Name) {
      if (!v.extents.empty()) {
        Error(e.at, "the array " + Quote(v.name) + " needs " + std::to_string(v.extents.size()) +
                        (v.extents.size() == 1 ? " subscript" : " subscripts"));
      }
      return;
    }
    if (e.kids.size() != v.extents.size()) {
      Error(e.at, v.extents.empty() ? Quote(v.name) + " is not an array"
                                    : Quote(v.name) + " takes " + std::to_string(v.extents.size()) +
                                          (v.extents.size() == 1 ? " subscript" : " subscripts"));
      return;
    }
    for (size_t i = 0; i < e.kids.size(); ++i) {
      Expr& k = *e.kids[i];
      NeedNumber(k);
      if (k.what == ExprKind::IntLit) {
        int64_t sub = k.unsignedLit ? static_cast<int64_t>(k.integer)
                                    : static_cast<int64_t>(static_cast<int32_t>(k.integer));
        if (sub < 0 || sub >= v.extents[i]) {
          Error(k.at, "subscript " + std::to_string(sub) + " is outside " + Quote(v.name) +
                          " (0 .. " + std::to_string(v.extents[i] - 1) + ")");
        }
      }
    }
  }

  void ReplaceByConstant(Expr& e, const ConstValue& c) {
    e.kids.clear();
    switch (c.kind) {
      case Kind::String:
        e.what = ExprKind::StrLit;
        e.text = c.text;
        break;
      case Kind::Real:
        e.what = ExprKind::RealLit;
        e.real = c.real;
        break;
      default:
        e.what = ExprKind::IntLit;
        e.integer = c.bits;
        e.unsignedLit = c.kind == Kind::UInt;
        break;
    }
    e.kind = c.kind;
    e.truth = c.truth;
  }

  // Children first, then the node: the recursion passes only through this
  // function and CheckChain, whose frames stay small however much the
  // typing of one node needs, so nesting as deep as the engine evaluates
  // fits any stack the compiler runs on (sanitizer builds included).
  void CheckExpr(Expr& e) {
    if (e.what == ExprKind::Binary) return CheckChain(e);
    for (ExprPtr& k : e.kids) CheckExpr(*k);
    TypeNode(e);
    if (e.what == ExprKind::Prefix || e.what == ExprKind::Range) Fold(e);
  }

  static bool IsLiteral(const Expr& e) {
    return e.what == ExprKind::IntLit || e.what == ExprKind::RealLit || e.what == ExprKind::StrLit;
  }

  // An operator on literals (constants' names are literals by now) becomes
  // the literal of its value, computed by the engine's own operators as the
  // constants are, so the module holds what the run would compute. What
  // cannot be computed (a zero divisor) and a text longer than a run may
  // build are left to the run.
  void Fold(Expr& e) {
    if (e.kind == Kind::None) return;
    for (const ExprPtr& k : e.kids) {
      if (!IsLiteral(*k)) return;
    }
    ConstValue v;
    if (!TryConstant(e, consts_, v)) return;
    if (v.kind == Kind::String && v.text.size() > kMaxStringLength) return;
    ReplaceByConstant(e, v);
  }

  // A left-grouped chain (a + b + c ...) is walked as a loop: it may be
  // longer than the stack is deep.
  [[gnu::noinline]] void CheckChain(Expr& e) {
    std::vector<Expr*> chain;
    for (Expr* n = &e; n->what == ExprKind::Binary; n = n->kids[0].get()) chain.push_back(n);
    CheckExpr(*chain.back()->kids[0]);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      (*it)->truth = false;
      CheckExpr(*(*it)->kids[1]);
      TypeBinary(**it);
      Fold(**it);
    }
  }

  // The node's kind, its children already checked.
  [[gnu::noinline]] void TypeNode(Expr& e) {
    e.truth = false;
    switch (e.what) {
      case ExprKind::IntLit:
        e.kind = e.unsignedLit ? Kind::UInt : Kind::Int;
        return;
      case ExprKind::RealLit:
        e.kind = Kind::Real;
        return;
      case ExprKind::StrLit:
        e.kind = Kind::String;
        return;
      case ExprKind::Name:
      case ExprKind::Index: {
        e.kind = Kind::None;
        Variable* v = e.var ? e.var : Lookup(e.name);
        if (!v) {
          auto c = consts_.find(e.name);
          if (c != consts_.end() && e.what == ExprKind::Name) {
            ReplaceByConstant(e, c->second);
            return;
          }
          if (c != consts_.end()) {
            Error(e.at, Quote(e.name) + " is a constant, not an array");
          } else if (procs_.count(e.name) || FindNativeByName(e.name)) {
            Error(e.at, Quote(e.name) + " is a procedure; call it with (...)");
          } else {
            Error(e.at, "unknown name " + Quote(e.name) + NearName(e.name));
          }
          return;
        }
        e.var = v;
        e.kind = v->kind;
        CheckSubscripts(e);
        return;
      }
      case ExprKind::Call:
        Call(e);
        return;
      case ExprKind::Prefix:
        TypePrefix(e);
        return;
      case ExprKind::Binary:
        TypeBinary(e);
        return;
      case ExprKind::Range:
        TypeRange(e);
        return;
    }
  }

  void TypePrefix(Expr& e) {
    Expr& a = *e.kids[0];
    e.kind = Kind::None;
    if (e.op == tok::kNot) {
      Kind k = NeedCondition(a);
      e.kind = k;
      return;
    }
    if (a.kind == Kind::String && !a.truth) {
      Error(a.at, std::string("operator ") + Quote(Spelling(e.op)) +
                      (e.op == tok::kToInt || e.op == tok::kToUInt || e.op == tok::kToReal
                           ? " converts numbers; a text is read as a number by a native such as "
                             "ParseDecimal"
                           : " needs a number"));
      return;
    }
    Kind k = NeedNumber(a);
    if (k == Kind::None) return;
    switch (e.op) {
      case tok::kToInt:
      case tok::kAsInt:
        e.kind = Kind::Int;
        break;
      case tok::kToUInt:
      case tok::kAsUInt:
        e.kind = Kind::UInt;
        break;
      case tok::kToReal:
        e.kind = Kind::Real;
        break;
      default:
        e.kind = k;
        break;
    }
  }

  void TypeBinary(Expr& e) {
    Expr& a = *e.kids[0];
    Expr& b = *e.kids[1];
    e.kind = Kind::None;
    e.truth = false;
    if (a.kind == Kind::None || b.kind == Kind::None) {
      if (a.kind == Kind::None) Bad(a, "a value");
      if (b.kind == Kind::None) Bad(b, "a value");
      return;
    }
    if (e.op == tok::kLogAnd || e.op == tok::kLogOr) {
      Kind ka = NeedCondition(a), kb = NeedCondition(b);
      if (ka == Kind::None || kb == Kind::None) return;
      e.kind = (ka == Kind::Real || kb == Kind::Real) ? Kind::Int : ka;
      return;
    }
    bool sa = a.kind == Kind::String, sb = b.kind == Kind::String;
    if (sa && sb && (IsComparison(e.op) || e.op == tok::kAdd)) {
      e.kind = Kind::String;
      e.truth = IsComparison(e.op);
      return;
    }
    if ((sa && !a.truth) || (sb && !b.truth)) {
      Error(e.at, MixedOperandsMessage(e.op, sa && sb));
      return;
    }
    Kind ka = NeedNumber(a), kb = NeedNumber(b);
    if (ka == Kind::None || kb == Kind::None) return;
    bool real = ka == Kind::Real || kb == Kind::Real;
    if (e.op == tok::kDiv || e.op == tok::kMod) ConstantDivisor(e.op, b, ka);
    switch (e.op) {
      case tok::kAdd:
      case tok::kSub:
      case tok::kMul:
      case tok::kDiv:
        e.kind = real ? Kind::Real : ka;
        break;
      case tok::kEq:
      case tok::kNe:
      case tok::kLt:
      case tok::kGt:
      case tok::kLe:
      case tok::kGe:
        e.kind = real ? Kind::Int : ka;
        break;
      default:
        e.kind = ka;
        break;  // %, bit operators and shifts keep the left kind
    }
  }

  // A divisor that is a constant zero divides by zero every time the code
  // runs: an error here rather than a failed run. A left operand of any
  // kind will do for the test; only the divisor decides.
  void ConstantDivisor(uint16_t op, const Expr& divisor, Kind left) {
    ConstValue v;
    if (!TryConstant(divisor, consts_, v)) return;
    NumericValue ignored;
    const NumericValue probe = left == Kind::Real ? NumericValue::Real(1) : NumericValue::Int(1);
    if (arith::Binary(op, probe, v.Numeric(), ignored) == arith::Status::DivisionByZero)
      Error(divisor.at, "division by zero");
  }

  void TypeRange(Expr& e) {
    e.kind = Kind::None;
    bool allText = true, anyText = false;
    for (ExprPtr& k : e.kids) {
      if (k->kind == Kind::None) return Bad(*k, "a value");
      allText = allText && k->kind == Kind::String;
      anyText = anyText || (k->kind == Kind::String && !k->truth);
    }
    if (allText) {
      e.kind = Kind::String;
      e.truth = true;
      return;
    }
    if (anyText) {
      Error(e.at, "a range test compares three numbers or three texts");
      return;
    }
    bool real = false;
    for (ExprPtr& k : e.kids) real = NeedNumber(*k) == Kind::Real || real;
    Kind ka = NeedNumber(*e.kids[0]);
    e.kind = real ? Kind::Int : ka;
  }

  void Call(Expr& e) {
    e.kind = Kind::None;
    auto pit = procs_.find(e.name);
    size_t want = 0;
    if (pit != procs_.end()) {
      e.proc = pit->second;
      want = e.proc->params.size();
    } else if ((e.native = FindNativeByName(e.name)) != nullptr) {
      want = e.native->ArgumentCount();
    } else {
      Suggestion near(e.name);
      for (const auto& [name, p] : procs_) near.Consider(name);
      for (const NativeInfo& n : AllNatives()) near.Consider(std::string(n.name));
      Error(e.at, "unknown procedure or native " + Quote(e.name) + near.Text());
      return;
    }
    if (e.kids.size() != want) {
      Error(e.at, Quote(e.name) + " takes " + std::to_string(want) +
                      (want == 1 ? " argument, " : " arguments, ") + std::to_string(e.kids.size()) +
                      " given");
      // The call still has its result kind, so that the expression around
      // it reports nothing more of it.
      e.kind = ResultKind(e);
      return;
    }
    for (size_t i = 0; i < want; ++i) {
      Expr& arg = *e.kids[i];
      if (e.proc) {
        const Param& prm = e.proc->params[i];
        if (prm.byRef) {
          RefArgument(e, i, arg, prm.kind, prm.kind);
        } else if (prm.kind == Kind::String) {
          NeedString(arg);
        } else {
          NeedNumber(arg);
        }
        continue;
      }
      switch (e.native->ArgumentAt(i)) {
        case NativeArg::IntExpr:
        case NativeArg::RealExpr:
          NeedNumber(arg);
          break;
        case NativeArg::StringExpr:
          NeedString(arg);
          break;
        case NativeArg::IntVar:
          RefArgument(e, i, arg, Kind::Int, Kind::UInt);
          break;
        case NativeArg::RealVar:
          RefArgument(e, i, arg, Kind::Real, Kind::Real);
          break;
        case NativeArg::StringVar:
          RefArgument(e, i, arg, Kind::String, Kind::String);
          break;
      }
    }
    if (e.native) NoteResourceUse(e);
    e.kind = ResultKind(e);
  }

  static Kind ResultKind(const Expr& call) {
    if (call.proc) return call.proc->result;
    switch (call.native->result) {
      case NativeResult::Int:
        return Kind::Int;
      case NativeResult::UInt:
        return Kind::UInt;
      case NativeResult::String:
        return Kind::String;
      case NativeResult::Real:
        return Kind::Real;
      case NativeResult::None:
        break;
    }
    return Kind::None;
  }

  void RefArgument(const Expr& call, size_t i, Expr& arg, Kind want, Kind alsoOk) {
    std::string which = "argument " + std::to_string(i + 1) + " of " + Quote(call.name);
    if (arg.what != ExprKind::Name && arg.what != ExprKind::Index) {
      Error(arg.at, which + " must be a variable: it is passed by reference");
      return;
    }
    if (!arg.var) return;  // an unknown name, already reported
    Kind k = arg.var->kind;
    if (k != want && k != alsoOk) {
      std::string kinds =
          want == alsoOk ? KindName(want) : std::string(KindName(want)) + " or " + KindName(alsoOk);
      Error(arg.at, which + " must be " + (IsInteger(want) ? "an " : "a ") + kinds +
                        " variable, not " + KindName(k));
    }
  }

  // ---- Resources named in calls ----

  enum class Resource : uint8_t { Image, Sound, Menu, MenuItem };

  // The natives that take an id of the module's resources, and where.
  struct ResourceArgument {
    const char* native;
    size_t argument;
    Resource kind;
  };
  static constexpr ResourceArgument kResourceArguments[] = {
      {"AddPlacement", 0, Resource::Image},       {"InsertPlacement", 1, Resource::Image},
      {"SetPlacement", 1, Resource::Image},       {"GetImageSize", 0, Resource::Image},
      {"PlayModuleSound", 0, Resource::Sound},    {"ShowPopupMenu", 0, Resource::Menu},
      {"SetMenuItemEnabled", 0, Resource::Menu},  {"SetMenuItemEnabled", 1, Resource::MenuItem},
      {"SetMenuItemChecked", 0, Resource::Menu},  {"SetMenuItemChecked", 1, Resource::MenuItem},
      {"GetMenuItemFlagsVar", 0, Resource::Menu}, {"GetMenuItemFlagsVar", 1, Resource::MenuItem},
      {"GetMenuItemFlags", 0, Resource::Menu},    {"GetMenuItemFlags", 1, Resource::MenuItem},
  };

  void NoteResourceUse(const Expr& call) {
    if (call.native->name == "LoadImageFile") loadsImages_ = true;
    for (const ResourceArgument& r : kResourceArguments) {
      if (call.native->name == r.native) {
        resourceCalls_.push_back(&call);
        return;
      }
    }
  }

  static void MenuItems(const std::vector<ModuleWriter::MenuNode>& nodes, std::set<int16_t>& out) {
    for (const ModuleWriter::MenuNode& n : nodes) {
      if (n.submenu) {
        MenuItems(n.children, out);
      } else if ((n.flags & kMenuSeparator) == 0) {
        out.insert(n.id);
      }
    }
  }

  // An id given as a constant that the module does not define is an error:
  // the call would find nothing. Images are left alone when the module
  // loads images at run time, which take ids the module does not declare.
  void ResourceUses() {
    const std::set<int32_t> images(out_.imageIds.begin(), out_.imageIds.end());
    const std::set<int32_t> sounds(out_.soundIds.begin(), out_.soundIds.end());
    std::map<int16_t, std::set<int16_t>> menus;
    std::set<int16_t> anyItem;
    for (const ModuleWriter::Menu& m : out_.menus) {
      MenuItems(m.entries, menus[m.id]);
      MenuItems(m.entries, anyItem);
    }
    auto constant = [&](const Expr& arg, int32_t& out) {
      ConstValue v;
      if (!TryConstant(arg, consts_, v) || !IsInteger(v.kind)) return false;
      out = static_cast<int32_t>(v.bits);
      return true;
    };
    for (const Expr* call : resourceCalls_) {
      int32_t menu = 0;
      bool menuKnown = false;
      for (const ResourceArgument& r : kResourceArguments) {
        if (call->native->name != r.native || r.argument >= call->kids.size()) continue;
        const Expr& arg = *call->kids[r.argument];
        int32_t id = 0;
        if (!constant(arg, id)) continue;
        const int16_t id16 = static_cast<int16_t>(id);
        switch (r.kind) {
          case Resource::Image:
            // -1 is the placement of no image (GetPlacement's id for one),
            // meant where it is written.
            if (images.count(id) || id == kNoImageId) break;
            if (!loadsImages_) {
              Error(arg.at, "the module has no image " + std::to_string(id));
            } else {
              // Loaded images take the ids that declared ones leave free,
              // which the compiler cannot follow.
              Warn(arg.at, "the module declares no image " + std::to_string(id) +
                               "; only an image that LoadImageFile loads can have this id");
            }
            break;
          case Resource::Sound:
            if (!sounds.count(id)) Error(arg.at, "the module has no sound " + std::to_string(id));
            break;
          case Resource::Menu:
            menuKnown = menus.count(id16) != 0;
            menu = id;
            if (!menuKnown) Error(arg.at, "the module has no menu " + std::to_string(id));
            break;
          case Resource::MenuItem:
            if (menuKnown && !menus[static_cast<int16_t>(menu)].count(id16)) {
              Error(arg.at,
                    "the menu " + std::to_string(menu) + " has no item " + std::to_string(id));
            } else if (!menuKnown && !anyItem.count(id16)) {
              Error(arg.at, "no menu of the module has an item " + std::to_string(id));
            }
            break;
        }
      }
    }
  }

  // ---- Module initial values (event 0) ----

  void Initializer() {
    auto init = std::make_unique<Procedure>();
    init->name = "module initial values";
    init->synthetic = true;
    for (auto& d : src_.globals) {
      if (d->var && (d->init || d->hasList)) InitialValues(*d, *d->var, false, init->body);
    }
    if (init->body.empty()) {
      if (userInit_) SetEvent(fmt::kEventInit, userInit_->index);
      return;
    }
    cur_ = init.get();
    scopes_.assign(1, {});
    loopDepth_ = 0;
    Statements(init->body);
    if (userInit_) {
      auto call = std::make_unique<Stmt>();
      call->what = StmtKind::Call;
      call->value = std::make_unique<Expr>();
      call->value->what = ExprKind::Call;
      call->value->name = userInit_->name;
      call->value->proc = userInit_;
      init->body.push_back(std::move(call));
    }
    cur_ = nullptr;
    init->index = static_cast<int32_t>(out_.procedures.size());
    out_.procedures.push_back(init.get());
    SetEvent(fmt::kEventInit, init->index);
    out_.initializer = std::move(init);
  }

  // ---- Resources ----

  void UniqueIds(const std::vector<ExprPtr*>& ids, const char* what, std::vector<int32_t>& out) {
    std::map<int32_t, bool> seen;
    for (ExprPtr* id : ids) {
      int64_t v = 0;
      if (!IntConstant(**id, INT32_MIN, INT32_MAX, what, v)) v = 0;
      int32_t n = static_cast<int32_t>(v);
      if (seen.count(n))
        Error((*id)->at, std::string("the ") + what + " " + std::to_string(n) + " is used twice");
      seen[n] = true;
      out.push_back(n);
    }
  }

  bool MenuEntries(std::vector<MenuEntry>& in, std::vector<ModuleWriter::MenuNode>& out) {
    for (MenuEntry& e : in) {
      ModuleWriter::MenuNode node;
      node.text = e.text;
      if (e.type == MenuEntry::Type::Submenu) {
        node.submenu = true;
        MenuEntries(e.children, node.children);
      } else if (e.type == MenuEntry::Type::Separator) {
        node.flags = kMenuSeparator;
      } else {
        int64_t id = 0;
        if (IntConstant(*e.id, kMin16, kMax16Unsigned, "a command id", id)) {
          node.id = static_cast<int16_t>(static_cast<uint16_t>(id));
        }
        if (e.flags) {
          int64_t f = 0;
          if (IntConstant(*e.flags, INT32_MIN, UINT32_MAX, "the item flags", f)) {
            node.flags = static_cast<uint32_t>(f);
          }
        }
        if (e.grayed) node.flags |= fmt::kMenuGrayed;
        if (e.checked) node.flags |= fmt::kMenuChecked;
      }
      out.push_back(std::move(node));
    }
    return true;
  }

  void Resources() {
    std::vector<ExprPtr*> ids;
    for (ImageDecl& d : src_.images) ids.push_back(&d.id);
    UniqueIds(ids, "image id", out_.imageIds);
    ids.clear();
    // A mirror is made of a picture read from a file, not of another mirror.
    for (const ImageDecl& d : src_.images) {
      int32_t of = -1;
      int64_t id = 0;
      if (d.mirrorOf && IntConstant(*d.mirrorOf, INT32_MIN, INT32_MAX, "an image id", id)) {
        for (size_t k = 0; k < src_.images.size() && k < out_.imageIds.size(); ++k) {
          if (out_.imageIds[k] == id && !src_.images[k].mirrorOf) of = static_cast<int32_t>(k);
        }
        if (of < 0) {
          Error(d.mirrorOf->at,
                "the module has no image " + std::to_string(id) + " read from a file to mirror");
        }
      }
      out_.imageMirrors.push_back(of);
    }
    for (SoundDecl& d : src_.sounds) ids.push_back(&d.id);
    UniqueIds(ids, "sound id", out_.soundIds);
    std::map<int16_t, bool> seen;
    for (MenuDecl& d : src_.menus) {
      ModuleWriter::Menu menu;
      int64_t id = 0;
      if (IntConstant(*d.id, kMin16, kMax16Unsigned, "a menu id", id)) {
        menu.id = static_cast<int16_t>(static_cast<uint16_t>(id));
        if (seen.count(menu.id))
          Error(d.id->at, "the menu id " + std::to_string(id) + " is used twice");
        seen[menu.id] = true;
      }
      MenuEntries(d.entries, menu.entries);
      out_.menus.push_back(std::move(menu));
    }
    std::map<std::string, bool> icons;
    for (const IconDecl& d : src_.icons) {
      if (icons.count(d.slot)) Error(d.at, "the icon " + Quote(d.slot) + " is given twice");
      icons[d.slot] = true;
    }
    out_.moduleVariables = std::move(moduleVariables_);
  }

  ModuleSource& src_;
  CheckedProgram& out_;
  Diagnostics& diag_;
  ConstantTable consts_;
  std::map<std::string, Variable*> globals_;
  std::vector<std::unique_ptr<Variable>> moduleVariables_;
  std::map<std::string, Procedure*> procs_;
  Procedure* userInit_ = nullptr;
  std::set<std::string> boundProcedures_;
  std::vector<const Expr*> resourceCalls_;
  bool loadsImages_ = false;

  Procedure* cur_ = nullptr;
  std::vector<std::map<std::string, Variable*>> scopes_;
  int loopDepth_ = 0;
};

}  // namespace

const fmt::EventRow* FindEvent(const std::string& name) {
  for (const fmt::EventRow& e : fmt::kEvents) {
    if (name == e.name) return &e;
  }
  return nullptr;
}

bool Check(ModuleSource& source, CheckedProgram& out, Diagnostics& diag) {
  return Checker(source, out, diag).Run();
}

}  // namespace pellamy::lang
