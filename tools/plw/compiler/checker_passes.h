#pragma once
// The checker's one class. Its passes are defined by file; checker.cpp runs
// them in order. Only the checker's own sources include this.
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "module/module_writer.h"
#include "tools/plw/compiler/ast.h"
#include "tools/plw/compiler/checker.h"
#include "tools/plw/compiler/constants.h"
#include "tools/plw/compiler/diagnostics.h"

namespace pellamy::lang::checking {

// Edits (insert, delete, change, swap of neighbours) from a to b, ignoring
// case, stopping early past limit.
size_t Distance(const std::string& a, const std::string& b, size_t limit);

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

class Checker {
 public:
  Checker(ModuleSource& src, CheckedProgram& out, Diagnostics& diag)
      : src_(src), out_(out), diag_(diag) {}

  bool Run();

 private:
  void Error(Location at, const std::string& message) { diag_.Error(at, message); }
  void Warn(Location at, const std::string& message) { diag_.Warning(at, message); }
  bool Constant(const Expr& e, ConstValue& v) { return EvaluateConstant(e, consts_, v, diag_); }

  // checker.cpp: the passes in order; procedures and the events bound to them; assignments.
  void DeclareProcedures();
  void Bindings();
  void UnboundEventNames();
  void SetEvent(int32_t number, int32_t index);
  void Assign(Stmt& s);

  // checker_declarations.cpp: the header, constants, variables and parameters; names in sight.
  void HeaderText(const lang::HeaderText& h, size_t field, const char* what);
  void Header();
  bool IntConstant(const Expr& e, int64_t low, int64_t high, const char* what, int64_t& out);
  void Constants();
  Variable* NewVariable(VarDecl& d, Storage storage, std::array<int32_t, kKindSlots>& counts,
                        std::vector<std::unique_ptr<Variable>>& owner);
  void DeclareGlobal(VarDecl& d);
  std::string NearName(const std::string& name);
  Variable* Lookup(const std::string& name);
  void WarnIfHiding(Location at, const std::string& name, const char* what);
  void Body(Procedure& p);
  void InitialValues(VarDecl& d, Variable& v, bool zeroRest, std::vector<StmtPtr>& out);
  void Initializer();

  // checker_statements.cpp: statements, blocks and loops.
  void Statements(std::vector<StmtPtr>& list);
  void Block(std::vector<StmtPtr>& list);
  void Statement(Stmt& s);
  void Loop(std::vector<StmtPtr>& body);
  void LocalDecl(Stmt& s, VarDecl& d);
  void For(Stmt& s);
  void Return(Stmt& s);

  // checker_expressions.cpp: names resolved, kinds, constant folding, calls.
  Kind NeedNumber(Expr& e);
  Kind NeedCondition(Expr& e);
  void NeedString(Expr& e);
  void Bad(Expr& e, const std::string& wanted);
  void Condition(Expr& e);
  void CheckSubscripts(Expr& e);
  void ReplaceByConstant(Expr& e, const ConstValue& c);
  void CheckExpr(Expr& e);
  void Fold(Expr& e);
  [[gnu::noinline]] void CheckChain(Expr& e);
  [[gnu::noinline]] void TypeNode(Expr& e);
  void TypePrefix(Expr& e);
  void TypeBinary(Expr& e);
  void ConstantDivisor(uint16_t op, const Expr& divisor, Kind left);
  void TypeRange(Expr& e);
  void Call(Expr& e);
  void RefArgument(const Expr& call, size_t i, Expr& arg, Kind want, Kind alsoOk);

  // checker_resources.cpp: the resources, and the ids that calls give of them.
  void NoteResourceUse(const Expr& call);
  void ResourceUses();
  void UniqueIds(const std::vector<ExprPtr*>& ids, const char* what, std::vector<int32_t>& out);
  bool MenuEntries(std::vector<MenuEntry>& in, std::vector<ModuleWriter::MenuNode>& out);
  void Resources();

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

}  // namespace pellamy::lang::checking
