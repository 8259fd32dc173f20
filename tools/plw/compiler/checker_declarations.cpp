// The checker on declarations: the header, constants, module variables, parameters
// and initial values; the names in sight and the nearest one to a misspelt name.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "module/format.h"
#include "tools/plw/compiler/checker_passes.h"
#include "tools/plw/compiler/operators.h"

namespace pellamy::lang::checking {

namespace {

// Slots and counts are kept in int32_t, so this one limit bounds a single extent, a whole array
// and the running total of each kind.
constexpr int64_t kMaxElements = 0x7FFFFFFF;

// Turns a flat element number into subscripts, the last one varying fastest. With extents 2 and 3,
// flat 4 gives 4 % 3 = 1 for the last subscript, then 4 / 3 = 1 and 1 % 2 = 1 for the first: [1,
// 1]. A plain variable has no extents and becomes a bare name.
ExprPtr ElementRef(const Variable& v, Location at, int64_t flat) {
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

// Only the literal's type is chosen here; the value itself stays as Expr constructs it.
ExprPtr ZeroOf(Kind kind, Location at) {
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

}  // namespace

// Edit distance, ignoring ASCII case, where swapping two neighbouring characters costs one step:
// "Cuont" against "count" gives 1. The limit only cuts off by length, so the result can still
// exceed it and the caller has to compare.
size_t Distance(const std::string& a, const std::string& b, size_t limit) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const size_t n = a.size(), m = b.size();
  // The distance is at least the difference in length, so the table can be skipped. The larger
  // size comes first because an unsigned subtraction would wrap.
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

// One byte of the field is not available to the text, so a field of 64 takes 63. The field size
// must be at least 1, or the subtraction wraps.
void Checker::HeaderText(const lang::HeaderText& h, size_t field, const char* what) {
  if (h.set && h.text.size() > field - 1) {
    Error(h.at, std::string("the ") + what + " holds at most " + std::to_string(field - 1) +
                    " bytes in cp932 (this one has " + std::to_string(h.text.size()) + ")");
  }
}

void Checker::Header() {
  if (!src_.name.set) {
    // The name is the module's settings section and its tray tip.
    Error({1, 1}, "the module has no name: declare one with module \"Name\"");
  }
  HeaderText(src_.name, fmt::kModuleNameSize, "module name");
  HeaderText(src_.credit, fmt::kCreditTextSize, "credit");
  HeaderText(src_.version, fmt::kVersionTextSize, "version text");
  HeaderText(src_.comment, fmt::kCommentSize, "comment");
}

// An integer constant within [low, high].
bool Checker::IntConstant(const Expr& e, int64_t low, int64_t high, const char* what,
                          int64_t& out) {
  ConstValue v;
  if (!Constant(e, v)) return false;
  if (v.kind != Kind::Int && v.kind != Kind::UInt) {
    Error(e.at, std::string(what) + " must be an integer");
    return false;
  }
  // The same bits are read by kind: 0xFFFFFFFF is -1 as an int and 4294967295 as a uint. Widening
  // to 64 bits lets both be compared with the same limits.
  out = v.kind == Kind::Int ? static_cast<int64_t>(static_cast<int32_t>(v.bits))
                            : static_cast<int64_t>(v.bits);
  if (out < low || out > high) {
    Error(e.at, std::string(what) + " must lie in " + std::to_string(low) + " .. " +
                    std::to_string(high));
    return false;
  }
  return true;
}

// A name is entered only once its value is known, and a repeated declaration leaves the first
// value in place.
void Checker::Constants() {
  for (ConstDecl& c : src_.consts) {
    if (consts_.count(c.name)) {
      Error(c.at, Quote(c.name) + " is already declared");
      continue;
    }
    ConstValue v;
    if (Constant(*c.value, v)) consts_[c.name] = v;
  }
}

// Each kind has its own slot numbering, and an array takes a consecutive block: with 5 int slots
// used, an int array of 2 by 3 starts at slot 5 and moves the count to 11. The owner vector keeps
// the variable alive; the declaration holds a plain pointer to it.
Variable* Checker::NewVariable(VarDecl& d, Storage storage, std::array<int32_t, kKindSlots>& counts,
                               std::vector<std::unique_ptr<Variable>>& owner) {
  auto v = std::make_unique<Variable>();
  v->name = d.name;
  v->at = d.at;
  v->kind = d.type.kind;
  v->storage = storage;
  int64_t elements = 1;
  for (const ExprPtr& e : d.type.extents) {
    int64_t n = 0;
    // A bad extent counts as 1 so that checking can go on after the error.
    if (!IntConstant(*e, 1, kMaxElements, "an array extent", n)) n = 1;
    v->extents.push_back(static_cast<int32_t>(n));
    elements *= n;
    // Tested after every extent: both factors are then below 2^31, so the 64-bit product cannot
    // overflow.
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

// A rejected declaration gets no variable, and Initializer skips declarations without one.
void Checker::DeclareGlobal(VarDecl& d) {
  if (globals_.count(d.name) || consts_.count(d.name)) {
    Error(d.at, Quote(d.name) + " is already declared");
    return;
  }
  globals_[d.name] = NewVariable(d, Storage::Module, out_.moduleCounts, moduleVariables_);
}

// The nearest variable or constant in sight, as a suggestion.
std::string Checker::NearName(const std::string& name) {
  Suggestion near(name);
  for (const auto& scope : scopes_) {
    for (const auto& [n, v] : scope) near.Consider(n);
  }
  for (const auto& [n, v] : globals_) near.Consider(n);
  for (const auto& [n, c] : consts_) near.Consider(n);
  return near.Text();
}

// Searches from the innermost scope outwards, then the module variables. Constants are not
// covered: TypeNode turns to them only when this returns null, so a variable wins over a constant
// of the same name.
Variable* Checker::Lookup(const std::string& name) {
  for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
    auto f = it->find(name);
    if (f != it->end()) return f->second;
  }
  auto g = globals_.find(name);
  return g == globals_.end() ? nullptr : g->second;
}

// A parameter or a local named like a module variable or a constant
// makes that one unreachable in its scope.
void Checker::WarnIfHiding(Location at, const std::string& name, const char* what) {
  // DeclareGlobal refuses a name that is already a constant, so at most one of the two branches
  // can apply.
  if (globals_.count(name)) {
    Warn(at, std::string("the ") + what + " " + Quote(name) + " hides the module variable " +
                 Quote(name));
  } else if (consts_.count(name)) {
    Warn(at, std::string("the ") + what + " " + Quote(name) + " hides the constant " + Quote(name));
  }
}

// Reference parameters and locals are numbered apart, again by kind. From zero counts, (a: int,
// ref b: int, c: int) gives a local slot 0, b reference slot 0 and c local slot 1.
void Checker::Body(Procedure& p) {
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
    // "_" never enters the scope, so it may be repeated and cannot be read by name.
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

// Builds "element = value" statements for the declaration. The variable
// pointer is bound directly, so the statements do not depend on scope.
void Checker::InitialValues(VarDecl& d, Variable& v, bool zeroRest, std::vector<StmtPtr>& out) {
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
    // The error points at the first surplus value, whose index equals the element count.
    if (static_cast<int64_t>(d.list.size()) > total) {
      Error(d.list[static_cast<size_t>(total)]->at, "too many initial values: " + Quote(d.name) +
                                                        " has " + std::to_string(total) +
                                                        " elements");
      return;
    }
    for (ExprPtr& e : d.list) {
      // The location is copied first because the value is moved away in the same call.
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
  // With 5 elements and 2 given values, elements 2, 3 and 4 are set to zero here.
  if (zeroRest) {
    for (int64_t i = given; i < total; ++i) assign(ElementRef(v, d.at, i), ZeroOf(v.kind, d.at));
  }
}

// Gathers the module's initial values into one synthetic procedure bound to the init event. It
// moves the values out of the declarations, so it can run only once. Without any values, the
// user's own init procedure is bound directly.
void Checker::Initializer() {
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
    // The user's init procedure is called last, so it sees the initial values. The call is added
    // after Statements has run, which is why its procedure is filled in by hand.
    auto call = std::make_unique<Stmt>();
    call->what = StmtKind::Call;
    call->value = std::make_unique<Expr>();
    call->value->what = ExprKind::Call;
    call->value->name = userInit_->name;
    call->value->proc = userInit_;
    init->body.push_back(std::move(call));
  }
  cur_ = nullptr;
  // Takes the next index after the declared procedures, the one DeclareProcedures keeps free.
  init->index = static_cast<int32_t>(out_.procedures.size());
  out_.procedures.push_back(init.get());
  SetEvent(fmt::kEventInit, init->index);
  out_.initializer = std::move(init);
}

}  // namespace pellamy::lang::checking
