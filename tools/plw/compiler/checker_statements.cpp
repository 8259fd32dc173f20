// The checker on statements: blocks and their scopes, loops, local declarations,
// for loops written out, returns.
#include <cstdint>
#include <vector>

#include "engine/script_engine.h"
#include "tools/plw/compiler/checker_passes.h"
#include "tools/plw/compiler/operators.h"

namespace pellamy::lang::checking {

void Checker::Statements(std::vector<StmtPtr>& list) {
  for (StmtPtr& s : list) Statement(*s);
}

void Checker::Block(std::vector<StmtPtr>& list) {
  scopes_.emplace_back();
  Statements(list);
  scopes_.pop_back();
}

void Checker::Statement(Stmt& s) {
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

void Checker::Loop(std::vector<StmtPtr>& body) {
  ++loopDepth_;
  Block(body);
  --loopDepth_;
}

// Element assignments for a declaration's initial values; inside a loop
// also the zeros of the elements without one, since the declaration runs
// again on every pass.
void Checker::LocalDecl(Stmt& s, VarDecl& d) {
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

void Checker::For(Stmt& s) {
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

void Checker::Return(Stmt& s) {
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

}  // namespace pellamy::lang::checking
