#include "tools/plw/compiler/ast.h"

namespace pellamy::lang {

const char* KindName(Kind k) {
  switch (k) {
    case Kind::Int:
      return "int";
    case Kind::UInt:
      return "uint";
    case Kind::String:
      return "string";
    case Kind::Real:
      return "real";
    case Kind::None:
      break;
  }
  return "no value";
}

ExprPtr CloneExpr(const Expr& e) {
  auto c = std::make_unique<Expr>();
  c->what = e.what;
  c->at = e.at;
  c->name = e.name;
  c->text = e.text;
  c->integer = e.integer;
  c->unsignedLit = e.unsignedLit;
  c->real = e.real;
  c->op = e.op;
  c->kind = e.kind;
  c->truth = e.truth;
  c->var = e.var;
  c->proc = e.proc;
  c->native = e.native;
  for (const ExprPtr& k : e.kids) c->kids.push_back(CloneExpr(*k));
  return c;
}

}  // namespace pellamy::lang
