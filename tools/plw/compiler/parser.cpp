#include "tools/plw/compiler/parser.h"

#include <cstring>

namespace pellamy::lang {

namespace {

const char* const kReserved[] = {
    "var",    "const", "proc",  "event",    "if",     "else",  "while",  "do",
    "loop",   "for",   "break", "continue", "return", "ref",   "int",    "uint",
    "string", "real",  "true",  "false",    "in",     "asint", "asuint",
};

constexpr int kLoosestLevel = 1;
constexpr int kTightestBinaryLevel = 11;

bool IsAssignOp(const Token& t) {
  static const char* const ops[] = {
      "=", "+=", "-=", "*=", "/=", "%=", "<<=", ">>=", "&=", "^=", "|="};
  if (t.kind != Tok::Punct) return false;
  for (const char* op : ops) {
    if (t.text == op) return true;
  }
  return false;
}

class Parser {
 public:
  Parser(const std::vector<Token>& tokens, Diagnostics& diag) : toks_(tokens), diag_(diag) {}

  bool Module(ModuleSource& m) {
    while (!failed_ && Peek().kind != Tok::End) {
      if (IsPunct(";")) {
        Take();
        continue;
      }
      Top(m);
    }
    return !failed_;
  }

 private:
  const Token& Peek(size_t ahead = 0) const {
    size_t i = std::min(pos_ + ahead, toks_.size() - 1);
    return toks_[i];
  }
  const Token& Take() {
    const Token& t = Peek();
    if (pos_ < toks_.size() - 1) ++pos_;
    return t;
  }
  bool IsPunct(const char* p, size_t ahead = 0) const {
    return Peek(ahead).kind == Tok::Punct && Peek(ahead).text == p;
  }
  bool IsWord(const char* w, size_t ahead = 0) const {
    return Peek(ahead).kind == Tok::Name && Peek(ahead).text == w;
  }
  static std::string Describe(const Token& t) {
    switch (t.kind) {
      case Tok::End:
        return "the end of the file";
      case Tok::Name:
        return "'" + t.text + "'";
      case Tok::Integer:
      case Tok::Real:
        return "a number";
      case Tok::String:
        return "a text";
      case Tok::Color:
        return "a colour";
      case Tok::Punct:
        return "'" + t.text + "'";
    }
    return "?";
  }
  void Fail(Location at, const std::string& message) {
    if (!failed_) diag_.Error(at, message);
    failed_ = true;
  }
  void Expected(const std::string& what) {
    Fail(Peek().at, "expected " + what + ", found " + Describe(Peek()));
  }
  bool Expect(const char* punct) {
    if (IsPunct(punct)) {
      Take();
      return true;
    }
    Expected(std::string("'") + punct + "'");
    return false;
  }
  bool ExpectWord(const char* word) {
    if (IsWord(word)) {
      Take();
      return true;
    }
    Expected(std::string("'") + word + "'");
    return false;
  }
  bool Name(std::string& out, Location& at, const char* what) {
    if (Peek().kind != Tok::Name) {
      Expected(what);
      return false;
    }
    if (IsReservedWord(Peek().text)) {
      Fail(Peek().at, "'" + Peek().text + "' is a reserved word");
      return false;
    }
    at = Peek().at;
    out = Take().text;
    return true;
  }
  bool Text(std::string& out, Location* at = nullptr) {
    if (Peek().kind != Tok::String) {
      Expected("a text in double quotes");
      return false;
    }
    if (at) *at = Peek().at;
    out = Take().text;
    return true;
  }

  // ---- Top level ----

  void HeaderTextDecl(HeaderText& h) {
    Location at = Take().at;
    if (h.set) {
      Fail(at, "'" + toks_[pos_ - 1].text + "' is given twice");
      return;
    }
    h.set = true;
    Text(h.text, &h.at);
  }

  void Top(ModuleSource& m) {
    const Token& t = Peek();
    if (t.kind != Tok::Name) {
      Expected("a declaration");
      return;
    }
    const std::string& w = t.text;
    if (w == "module") return HeaderTextDecl(m.name);
    if (w == "credit") return HeaderTextDecl(m.credit);
    if (w == "version") return HeaderTextDecl(m.version);
    if (w == "comment") return HeaderTextDecl(m.comment);
    if (w == "console") {
      Take();
      m.console = true;
      return;
    }
    if (w == "colors") {
      Take();
      if (IsWord("palette")) {
        m.trueColor = false;
      } else if (IsWord("truecolor")) {
        m.trueColor = true;
      } else {
        Expected("'palette' or 'truecolor'");
        return;
      }
      Take();
      return;
    }
    if (w == "formatversion") {
      Take();
      bool negative = IsPunct("-");
      if (negative) Take();
      if (Peek().kind != Tok::Integer) {
        Expected("a number");
        return;
      }
      uint32_t v = static_cast<uint32_t>(Take().integer);
      m.formatVersion = static_cast<int32_t>(negative ? 0u - v : v);
      return;
    }
    if (w == "image") {
      ImageDecl d;
      d.at = Take().at;
      d.id = Expression();
      if (!d.id || !Text(d.path)) return;
      if (IsWord("key")) {
        Take();
        if (Peek().kind != Tok::Color) {
          Expected("a colour #RRGGBB");
          return;
        }
        d.key = static_cast<uint32_t>(Take().integer);
      }
      m.images.push_back(std::move(d));
      return;
    }
    if (w == "sound") {
      SoundDecl d;
      d.at = Take().at;
      d.id = Expression();
      if (!d.id || !Text(d.path)) return;
      m.sounds.push_back(std::move(d));
      return;
    }
    if (w == "icon") {
      IconDecl d;
      d.at = Take().at;
      if (!(IsWord("small") || IsWord("small2") || IsWord("large") || IsWord("large2"))) {
        Expected("'small', 'small2', 'large' or 'large2'");
        return;
      }
      d.slot = Take().text;
      if (!Text(d.path)) return;
      m.icons.push_back(std::move(d));
      return;
    }
    if (w == "menu") {
      MenuDecl d;
      d.at = Take().at;
      d.id = Expression();
      if (!d.id || !MenuBody(d.entries)) return;
      m.menus.push_back(std::move(d));
      return;
    }
    if (w == "const") {
      Take();
      ConstDecl c;
      if (!Name(c.name, c.at, "a constant name") || !Expect("=")) return;
      c.value = Expression();
      if (c.value) m.consts.push_back(std::move(c));
      return;
    }
    if (w == "var") {
      Take();
      std::vector<std::unique_ptr<VarDecl>> decls;
      if (VarDecls(decls)) {
        for (auto& d : decls) m.globals.push_back(std::move(d));
      }
      return;
    }
    if (w == "proc") {
      Take();
      auto p = std::make_unique<Procedure>();
      if (!Name(p->name, p->at, "a procedure name")) return;
      if (!ProcedureRest(*p)) return;
      m.procedures.push_back(std::move(p));
      return;
    }
    if (w == "event") {
      Take();
      EventBinding b;
      b.at = Peek().at;
      if (Peek().kind != Tok::Name) {
        Expected("an event name");
        return;
      }
      b.event = Take().text;
      if (IsPunct("=")) {
        Take();
        Location at;
        if (!Name(b.procedure, at, "a procedure name")) return;
        m.bindings.push_back(b);
        return;
      }
      auto p = std::make_unique<Procedure>();
      p->name = b.event;
      p->at = b.at;
      p->isEvent = true;
      b.procedure = b.event;
      if (!ProcedureRest(*p)) return;
      m.procedures.push_back(std::move(p));
      m.bindings.push_back(b);
      return;
    }
    Fail(t.at, "unknown declaration '" + w + "'");
  }

  bool MenuBody(std::vector<MenuEntry>& out) {
    if (!Expect("{")) return false;
    while (!failed_ && !IsPunct("}")) {
      MenuEntry e;
      e.at = Peek().at;
      if (IsWord("item")) {
        Take();
        e.type = MenuEntry::Type::Item;
        e.id = Expression();
        if (!e.id || !Text(e.text)) return false;
        while (true) {
          if (IsWord("grayed")) {
            Take();
            e.grayed = true;
          } else if (IsWord("checked")) {
            Take();
            e.checked = true;
          } else if (IsWord("flags")) {
            Take();
            e.flags = Expression();
            if (!e.flags) return false;
          } else {
            break;
          }
        }
      } else if (IsWord("separator")) {
        Take();
        e.type = MenuEntry::Type::Separator;
      } else if (IsWord("submenu")) {
        Take();
        e.type = MenuEntry::Type::Submenu;
        if (!Text(e.text) || !MenuBody(e.children)) return false;
      } else {
        Expected("'item', 'separator', 'submenu' or '}'");
        return false;
      }
      out.push_back(std::move(e));
    }
    return Expect("}");
  }

  bool Type(TypeSpec& t) {
    t.at = Peek().at;
    static const struct {
      const char* word;
      Kind kind;
    } kinds[] = {
        {"int", Kind::Int}, {"uint", Kind::UInt}, {"string", Kind::String}, {"real", Kind::Real}};
    for (const auto& k : kinds) {
      if (IsWord(k.word)) {
        Take();
        t.kind = k.kind;
        while (IsPunct("[")) {
          Take();
          while (true) {
            ExprPtr e = Expression();
            if (!e) return false;
            t.extents.push_back(std::move(e));
            if (!IsPunct(",")) break;
            Take();
          }
          if (!Expect("]")) return false;
        }
        return true;
      }
    }
    Expected("a type (int, uint, string or real)");
    return false;
  }

  // After "var": names, a type, an optional initial value.
  bool VarDecls(std::vector<std::unique_ptr<VarDecl>>& out) {
    std::vector<std::pair<std::string, Location>> names;
    while (true) {
      std::string n;
      Location nat;
      if (!Name(n, nat, "a variable name")) return false;
      names.push_back({n, nat});
      if (!IsPunct(",")) break;
      Take();
    }
    if (!Expect(":")) return false;
    TypeSpec type;
    if (!Type(type)) return false;
    ExprPtr init;
    std::vector<ExprPtr> list;
    bool hasList = false;
    if (IsPunct("=")) {
      Take();
      if (names.size() > 1) {
        Fail(Peek().at, "an initial value needs one variable per 'var'");
        return false;
      }
      if (IsPunct("[")) {
        Take();
        hasList = true;
        while (!IsPunct("]")) {
          ExprPtr e = Expression();
          if (!e) return false;
          list.push_back(std::move(e));
          if (!IsPunct(",")) break;
          Take();
        }
        if (!Expect("]")) return false;
      } else {
        init = Expression();
        if (!init) return false;
      }
    }
    for (size_t i = 0; i < names.size(); ++i) {
      auto d = std::make_unique<VarDecl>();
      d->name = names[i].first;
      d->at = names[i].second;
      d->type.kind = type.kind;
      d->type.at = type.at;
      for (const ExprPtr& e : type.extents) d->type.extents.push_back(CloneExpr(*e));
      d->init = std::move(init);
      d->list = std::move(list);
      d->hasList = hasList;
      out.push_back(std::move(d));
    }
    return true;
  }

  // After a procedure's name: parameters, result kind, body.
  bool ProcedureRest(Procedure& p) {
    if (!Expect("(")) return false;
    while (!IsPunct(")")) {
      Param prm;
      if (IsWord("ref")) {
        Take();
        prm.byRef = true;
      }
      if (IsWord("_")) {
        prm.at = Peek().at;
        prm.name = Take().text;
      } else if (!Name(prm.name, prm.at, "a parameter name")) {
        return false;
      }
      if (!Expect(":")) return false;
      TypeSpec t;
      if (!Type(t)) return false;
      if (!t.extents.empty()) {
        Fail(t.at, "a parameter is a single value, not an array");
        return false;
      }
      prm.kind = t.kind;
      p.params.push_back(std::move(prm));
      if (!IsPunct(",")) break;
      Take();
    }
    if (!Expect(")")) return false;
    if (IsPunct(":")) {
      Take();
      TypeSpec t;
      if (!Type(t)) return false;
      if (!t.extents.empty()) {
        Fail(t.at, "a procedure returns a single value");
        return false;
      }
      p.result = t.kind;
    }
    return Block(p.body);
  }

  // ---- Statements ----

  bool Block(std::vector<StmtPtr>& out) {
    if (!Expect("{")) return false;
    while (!failed_ && !IsPunct("}")) {
      if (Peek().kind == Tok::End) {
        Expected("'}'");
        return false;
      }
      if (IsPunct(";")) {
        Take();
        continue;
      }
      StmtPtr s = Statement();
      if (!s) return false;
      out.push_back(std::move(s));
    }
    return Expect("}");
  }

  StmtPtr Statement() {
    auto s = std::make_unique<Stmt>();
    s->at = Peek().at;
    if (IsWord("var")) {
      Take();
      s->what = StmtKind::Var;
      if (!VarDecls(s->decls)) return nullptr;
      return s;
    }
    if (IsWord("if")) return If();
    if (IsWord("while")) {
      Take();
      s->what = StmtKind::While;
      s->value = Expression();
      if (!s->value || !Block(s->body)) return nullptr;
      return s;
    }
    if (IsWord("do")) {
      Take();
      s->what = StmtKind::DoWhile;
      if (!Block(s->body) || !ExpectWord("while")) return nullptr;
      s->value = Expression();
      if (!s->value) return nullptr;
      return s;
    }
    if (IsWord("loop")) {
      Take();
      s->what = StmtKind::Loop;
      if (!Block(s->body)) return nullptr;
      return s;
    }
    if (IsWord("for")) {
      Take();
      s->what = StmtKind::For;
      s->target = Postfix();
      if (!s->target) return nullptr;
      if (s->target->what != ExprKind::Name && s->target->what != ExprKind::Index) {
        Fail(s->target->at, "the loop counter must be a variable");
        return nullptr;
      }
      if (!Expect("=")) return nullptr;
      s->value = Expression();
      if (!s->value || !ExpectWord("to")) return nullptr;
      s->limit = Expression();
      if (!s->limit) return nullptr;
      if (IsWord("step")) {
        Take();
        s->step = Expression();
        if (!s->step) return nullptr;
      }
      if (!Block(s->body)) return nullptr;
      return s;
    }
    if (IsWord("break") || IsWord("continue")) {
      s->what = Take().text == "break" ? StmtKind::Break : StmtKind::Continue;
      return s;
    }
    if (IsWord("return")) {
      const Token& r = Take();
      s->what = StmtKind::Return;
      // The value must start on the return's own line.
      if (Peek().at.line == r.at.line && !IsPunct("}") && !IsPunct(";") &&
          Peek().kind != Tok::End) {
        s->value = Expression();
        if (!s->value) return nullptr;
      }
      return s;
    }
    if (Peek().kind != Tok::Name || IsReservedWord(Peek().text)) {
      Expected("a statement");
      return nullptr;
    }
    ExprPtr e = Postfix();
    if (!e) return nullptr;
    if (e->what == ExprKind::Call && !IsAssignOp(Peek())) {
      s->what = StmtKind::Call;
      s->value = std::move(e);
      return s;
    }
    if (!IsAssignOp(Peek())) {
      Expected("'=' or a call");
      return nullptr;
    }
    if (e->what == ExprKind::Call) {
      Fail(e->at, "cannot assign to a call");
      return nullptr;
    }
    s->what = StmtKind::Assign;
    s->op = Take().text;
    s->target = std::move(e);
    s->value = Expression();
    if (!s->value) return nullptr;
    return s;
  }

  StmtPtr If() {
    auto s = std::make_unique<Stmt>();
    s->at = Take().at;
    s->what = StmtKind::If;
    s->value = Expression();
    if (!s->value || !Block(s->body)) return nullptr;
    if (IsWord("else")) {
      Take();
      s->hasElse = true;
      if (IsWord("if")) {
        StmtPtr inner = If();
        if (!inner) return nullptr;
        s->elseBody.push_back(std::move(inner));
      } else if (!Block(s->elseBody)) {
        return nullptr;
      }
    }
    return s;
  }

  // ---- Expressions ----

  ExprPtr Expression() { return Level(kLoosestLevel); }

  ExprPtr Level(int level) {
    if (failed_) return nullptr;
    if (level > kTightestBinaryLevel) return Unary();
    if (level == kRangeLevel) return Range();
    ExprPtr left = Level(level + 1);
    while (left) {
      uint16_t op = 0;
      if (Peek().kind != Tok::Punct || !FindBinaryOperator(Peek().text, level, op)) {
        break;
      }
      auto e = std::make_unique<Expr>();
      e->what = ExprKind::Binary;
      e->at = left->at;
      Take();
      e->op = op;
      ExprPtr right = Level(level + 1);
      if (!right) return nullptr;
      e->kids.push_back(std::move(left));
      e->kids.push_back(std::move(right));
      left = std::move(e);
    }
    return left;
  }

  // a in b .. c, with b and c at this level again (so it groups rightwards).
  ExprPtr Range() {
    ExprPtr a = Level(kRangeLevel + 1);
    if (!a || !IsWord("in")) return a;
    auto e = std::make_unique<Expr>();
    e->what = ExprKind::Range;
    e->at = a->at;
    Take();
    e->op = tok::kInRange;
    ExprPtr b = Range();
    if (!b || !Expect("..")) return nullptr;
    ExprPtr c = Range();
    if (!c) return nullptr;
    e->kids.push_back(std::move(a));
    e->kids.push_back(std::move(b));
    e->kids.push_back(std::move(c));
    return e;
  }

  ExprPtr Unary() {
    static const struct {
      const char* spelling;
      uint16_t op;
    } ops[] = {{"+", tok::kPlus}, {"-", tok::kNeg}, {"!", tok::kNot}, {"~", tok::kBitNot}};
    for (const auto& o : ops) {
      if (!IsPunct(o.spelling)) continue;
      Location at = Take().at;
      // A negative literal is one literal.
      if (o.op == tok::kNeg && (Peek().kind == Tok::Integer || Peek().kind == Tok::Real)) {
        ExprPtr lit = Literal(true);
        if (lit) lit->at = at;
        return lit;
      }
      auto e = std::make_unique<Expr>();
      e->what = ExprKind::Prefix;
      e->at = at;
      e->op = o.op;
      ExprPtr operand = Unary();
      if (!operand) return nullptr;
      e->kids.push_back(std::move(operand));
      return e;
    }
    return Primary();
  }

  ExprPtr Literal(bool negated) {
    const Token& t = Take();
    auto e = std::make_unique<Expr>();
    e->at = t.at;
    if (t.kind == Tok::Real) {
      e->what = ExprKind::RealLit;
      e->real = negated ? -t.real : t.real;
      return e;
    }
    e->what = ExprKind::IntLit;
    e->unsignedLit = t.unsignedSuffix;
    uint64_t v = t.integer;
    // Decimal literals are signed unless marked "u"; hexadecimal and binary
    // ones are bit patterns.
    if (t.radix == 10 && !t.unsignedSuffix && v > (negated ? 0x80000000ull : 0x7FFFFFFFull)) {
      Fail(t.at, "integer literal out of range (write it with the 'u' suffix for uint)");
      return nullptr;
    }
    uint32_t bits = static_cast<uint32_t>(v);
    e->integer = negated ? 0u - bits : bits;
    return e;
  }

  ExprPtr Primary() {
    const Token& t = Peek();
    if (t.kind == Tok::Integer || t.kind == Tok::Real) return Literal(false);
    if (t.kind == Tok::String) {
      auto e = std::make_unique<Expr>();
      e->what = ExprKind::StrLit;
      e->at = t.at;
      e->text = Take().text;
      return e;
    }
    if (IsPunct("(")) {
      Take();
      ExprPtr e = Expression();
      if (!e || !Expect(")")) return nullptr;
      return e;
    }
    if (t.kind == Tok::Name) {
      if (t.text == "true" || t.text == "false") {
        auto e = std::make_unique<Expr>();
        e->what = ExprKind::IntLit;
        e->at = t.at;
        e->integer = Take().text == "true" ? 1 : 0;
        return e;
      }
      static const struct {
        const char* word;
        uint16_t op;
      } casts[] = {{"int", tok::kToInt},
                   {"uint", tok::kToUInt},
                   {"real", tok::kToReal},
                   {"asint", tok::kAsInt},
                   {"asuint", tok::kAsUInt}};
      for (const auto& c : casts) {
        if (t.text != c.word) continue;
        auto e = std::make_unique<Expr>();
        e->what = ExprKind::Prefix;
        e->at = Take().at;
        e->op = c.op;
        if (!Expect("(")) return nullptr;
        ExprPtr operand = Expression();
        if (!operand || !Expect(")")) return nullptr;
        e->kids.push_back(std::move(operand));
        return e;
      }
      if (IsReservedWord(t.text)) {
        Fail(t.at, "expected a value, found '" + t.text + "'");
        return nullptr;
      }
      return Postfix();
    }
    Expected("a value");
    return nullptr;
  }

  // name, name[i, j], name[i][j] or name(args).
  ExprPtr Postfix() {
    auto e = std::make_unique<Expr>();
    e->at = Peek().at;
    if (!Name(e->name, e->at, "a name")) return nullptr;
    e->what = ExprKind::Name;
    if (IsPunct("(")) {
      Take();
      e->what = ExprKind::Call;
      while (!IsPunct(")")) {
        ExprPtr a = Expression();
        if (!a) return nullptr;
        e->kids.push_back(std::move(a));
        if (!IsPunct(",")) break;
        Take();
      }
      if (!Expect(")")) return nullptr;
      return e;
    }
    while (IsPunct("[")) {
      Take();
      e->what = ExprKind::Index;
      while (true) {
        ExprPtr a = Expression();
        if (!a) return nullptr;
        e->kids.push_back(std::move(a));
        if (!IsPunct(",")) break;
        Take();
      }
      if (!Expect("]")) return nullptr;
    }
    return e;
  }

  const std::vector<Token>& toks_;
  Diagnostics& diag_;
  size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace

bool IsReservedWord(const std::string& word) {
  for (const char* r : kReserved) {
    if (word == r) return true;
  }
  return false;
}

bool Parse(const std::vector<Token>& tokens, ModuleSource& out, Diagnostics& diag) {
  return Parser(tokens, diag).Module(out);
}

}  // namespace pellamy::lang
