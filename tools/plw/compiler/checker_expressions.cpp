// The checker on expressions: names resolved, kinds given bottom up, operators on
// literals folded, calls checked against the procedure or the native list.
#include <cstdint>
#include <vector>

#include "engine/arithmetic.h"
#include "engine/script_engine.h"
#include "natives/native_catalog.h"
#include "tools/plw/compiler/checker_passes.h"
#include "tools/plw/compiler/operators.h"

namespace pellamy::lang::checking {

namespace {

const char* Spelling(uint16_t op) { return OperatorSpelling(op); }

bool IsLiteral(const Expr& e) {
  return e.what == ExprKind::IntLit || e.what == ExprKind::RealLit || e.what == ExprKind::StrLit;
}

Kind ResultKind(const Expr& call) {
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

}  // namespace

// The kind an expression has where a number is wanted; None after an
// error. A truth string counts as an int.
Kind Checker::NeedNumber(Expr& e) {
  if (IsNumeric(e.kind)) return e.kind;
  if (e.kind == Kind::String && e.truth) return Kind::Int;
  Bad(e, "a number");
  return Kind::None;
}

// Where a truth value is wanted, any text serves: true when not empty.
Kind Checker::NeedCondition(Expr& e) {
  if (IsNumeric(e.kind)) return e.kind;
  if (e.kind == Kind::String) return Kind::Int;
  Bad(e, "a condition");
  return Kind::None;
}

void Checker::NeedString(Expr& e) {
  if (e.kind != Kind::String) Bad(e, "a text");
}

void Checker::Bad(Expr& e, const std::string& wanted) {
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

void Checker::Condition(Expr& e) {
  CheckExpr(e);
  NeedCondition(e);
}

void Checker::CheckSubscripts(Expr& e) {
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

void Checker::ReplaceByConstant(Expr& e, const ConstValue& c) {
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
void Checker::CheckExpr(Expr& e) {
  if (e.what == ExprKind::Binary) return CheckChain(e);
  for (ExprPtr& k : e.kids) CheckExpr(*k);
  TypeNode(e);
  if (e.what == ExprKind::Prefix || e.what == ExprKind::Range) Fold(e);
}

// An operator on literals (constants' names are literals by now) becomes
// the literal of its value, computed by the engine's own operators as the
// constants are, so the module holds what the run would compute. What
// cannot be computed (a zero divisor) and a text longer than a run may
// build are left to the run.
void Checker::Fold(Expr& e) {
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
[[gnu::noinline]] void Checker::CheckChain(Expr& e) {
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
[[gnu::noinline]] void Checker::TypeNode(Expr& e) {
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

void Checker::TypePrefix(Expr& e) {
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

void Checker::TypeBinary(Expr& e) {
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
void Checker::ConstantDivisor(uint16_t op, const Expr& divisor, Kind left) {
  ConstValue v;
  if (!TryConstant(divisor, consts_, v)) return;
  NumericValue ignored;
  const NumericValue probe = left == Kind::Real ? NumericValue::Real(1) : NumericValue::Int(1);
  if (arith::Binary(op, probe, v.Numeric(), ignored) == arith::Status::DivisionByZero)
    Error(divisor.at, "division by zero");
}

void Checker::TypeRange(Expr& e) {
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

void Checker::Call(Expr& e) {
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

void Checker::RefArgument(const Expr& call, size_t i, Expr& arg, Kind want, Kind alsoOk) {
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

}  // namespace pellamy::lang::checking
