// The checker: the passes in order, the procedures and the events bound to them, and
// assignments, whose compound operators the format computes only for some kinds.
#include "tools/plw/compiler/checker.h"

#include <cstdint>
#include <map>
#include <string>

#include "module/format.h"
#include "natives/native_catalog.h"
#include "tools/plw/compiler/checker_passes.h"
#include "tools/plw/compiler/operators.h"

namespace pellamy::lang {

namespace checking {

namespace {

std::string NearEvent(const std::string& name) {
  Suggestion near(name);
  for (const fmt::EventRow& e : fmt::kEvents) near.Consider(std::string(e.name));
  return near.Text();
}

// Whether the compound statement computes exactly var = var op value: a
// real variable takes the rows marked real, and an integer one integers,
// the signed operators only for an int variable (the statement counts the
// variable as signed).
bool CompoundIsExact(const tok::AssignmentRow& row, Kind target, Kind value) {
  if (target == Kind::Real) return row.real;
  if (!IsInteger(value)) return false;
  if (row.binary == tok::kDiv || row.binary == tok::kMod || row.binary == tok::kShr)
    return target == Kind::Int;
  return true;
}

}  // namespace

bool Checker::Run() {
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

void Checker::DeclareProcedures() {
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

void Checker::Bindings() {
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
void Checker::UnboundEventNames() {
  for (const auto& p : src_.procedures) {
    if (p->isEvent || !FindEvent(p->name) || boundProcedures_.count(p->name)) continue;
    Warn(p->at, "the procedure " + Quote(p->name) +
                    " is named like an event, but the host never calls it: declare it with "
                    "'event', not 'proc'");
  }
}

void Checker::SetEvent(int32_t number, int32_t index) {
  size_t n = static_cast<size_t>(number);
  if (out_.eventTable.size() <= n) out_.eventTable.resize(n + 1, -1);
  out_.eventTable[n] = index;
}

void Checker::Assign(Stmt& s) {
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

}  // namespace checking

const fmt::EventRow* FindEvent(const std::string& name) {
  for (const fmt::EventRow& e : fmt::kEvents) {
    if (name == e.name) return &e;
  }
  return nullptr;
}

bool Check(ModuleSource& source, CheckedProgram& out, Diagnostics& diag) {
  return checking::Checker(source, out, diag).Run();
}

}  // namespace pellamy::lang
