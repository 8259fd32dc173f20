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

namespace {
void CopyNode(const Expr& e, Expr& c) {
  c.what = e.what;
  c.at = e.at;
  c.name = e.name;
  c.text = e.text;
  c.integer = e.integer;
  c.unsignedLit = e.unsignedLit;
  c.real = e.real;
  c.op = e.op;
  c.kind = e.kind;
  c.truth = e.truth;
  c.var = e.var;
  c.proc = e.proc;
  c.native = e.native;
}
}  // namespace

// With a stack of its own: a flat chain of 50,000 terms is a tree that
// deep, more than the thread's stack holds in recursion.
ExprPtr CloneExpr(const Expr& e) {
  auto root = std::make_unique<Expr>();
  std::vector<std::pair<const Expr*, Expr*>> todo{{&e, root.get()}};
  while (!todo.empty()) {
    auto [from, to] = todo.back();
    todo.pop_back();
    CopyNode(*from, *to);
    for (const ExprPtr& k : from->kids) {
      to->kids.push_back(std::make_unique<Expr>());
      todo.push_back({k.get(), to->kids.back().get()});
    }
  }
  return root;
}

Expr::~Expr() {
  // The kids are taken apart here, each before it is destroyed, so no
  // destructor recurses however deep the tree.
  std::vector<ExprPtr> pending = std::move(kids);
  while (!pending.empty()) {
    ExprPtr k = std::move(pending.back());
    pending.pop_back();
    for (ExprPtr& g : k->kids) pending.push_back(std::move(g));
    k->kids.clear();
  }
}

}  // namespace pellamy::lang
