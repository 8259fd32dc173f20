#include "tools/plw/compiler/parser.h"

#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/limits.h"
#include "host/text.h"

namespace pellamy::lang {

namespace {

constexpr std::string_view kReserved[] = {
    "var",    "const", "proc",  "event",    "if",     "else",  "while",  "do",
    "loop",   "for",   "break", "continue", "return", "ref",   "int",    "uint",
    "string", "real",  "true",  "false",    "in",     "asint", "asuint",
};

constexpr int kLoosestLevel = 1;
constexpr int kTightestBinaryLevel = 11;

// Written nesting: expressions as deep as the engine evaluates them (each
// level costs it at least one unit of its nesting budget), and blocks and
// submenus to a depth no program needs.
constexpr int kMaxExpressionNesting = kMaxExpressionDepth;
constexpr int kMaxBlockDepth = 1000;

bool IsAssignOp(const Token& t) {
  return t.kind == Tok::Punct && tok::FindAssignment(tok::kNumericAssignments, t.text) != nullptr;
}

class Parser {
 public:
  Parser(const std::vector<Token>& tokens, Diagnostics& diag, const IncludeLoader* include)
      : toks_(tokens), diag_(diag), include_(include) {}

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
  bool IsPunct(std::string_view p, size_t ahead = 0) const {
    return Peek(ahead).kind == Tok::Punct && Peek(ahead).text == p;
  }
  bool IsWord(std::string_view w, size_t ahead = 0) const {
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
    if (!failed_) {
      // An operator that ends a line joins the next line to the
      // expression, so what is wrong there is often the line before.
      if (runOn_ && at.line == runOn_->nextLine) {
        diag_.Error(at, message + " (the expression runs on from line " +
                            std::to_string(runOn_->at.line) + ", which ends with '" +
                            runOn_->spelling + "')");
      } else {
        diag_.Error(at, message);
      }
    }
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

  // A resource's file name: a text, named as the source wrote it (UTF-8, the
  // file names' own encoding), not in the module's cp932.
  bool FileName(std::string& out) {
    if (!Text(out)) return false;
    out = Cp932ToUtf8(out);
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

  // ---- Nesting ----

  // Counts one level of nesting (a parenthesis, a prefix operator, a call's
  // or a subscript's expression, a range bound, a block, a submenu) while it
  // lives; past the cap the parse fails there. Written nesting is capped at
  // what the engine can evaluate, which also keeps every pass of the
  // compiler within its stack.
  class Nesting {
   public:
    Nesting(Parser& p, int& depth, int cap, Location at, const char* what)
        : depth_(depth), ok_(++depth <= cap) {
      if (!ok_) {
        p.Fail(at, std::string(what) + " nested too deeply (at most " + std::to_string(cap) +
                       " levels)");
      }
    }
    ~Nesting() { --depth_; }
    explicit operator bool() const { return ok_; }

   private:
    int& depth_;
    bool ok_;
  };

  // ---- Declarations ----

  // declaration = header | resource | const-decl | var-decl | proc-decl | event-decl
  void Top(ModuleSource& m) {
    const Token& t = Peek();
    if (t.kind != Tok::Name) {
      Expected("a declaration");
      return;
    }
    using Rule = void (Parser::*)(ModuleSource&);
    static const struct {
      const char* word;
      Rule rule;
    } kRules[] = {
        {"include", &Parser::Include}, {"module", &Parser::ModuleName},
        {"credit", &Parser::Credit},   {"version", &Parser::Version},
        {"comment", &Parser::Comment}, {"console", &Parser::Console},
        {"colors", &Parser::Colors},   {"formatversion", &Parser::FormatVersion},
        {"image", &Parser::Image},     {"sound", &Parser::Sound},
        {"icon", &Parser::Icon},       {"menu", &Parser::Menu},
        {"const", &Parser::Const},     {"var", &Parser::GlobalVar},
        {"proc", &Parser::Proc},       {"event", &Parser::Event},
    };
    for (const auto& r : kRules) {
      if (t.text == r.word) return (this->*r.rule)(m);
    }
    Fail(t.at, "unknown declaration '" + t.text + "'");
  }

  // declaration = "include" text
  void Include(ModuleSource& m) {
    const Location at = Take().at;
    std::string file;
    if (!FileName(file)) return;
    const std::vector<Token>* tokens = nullptr;
    if (include_ == nullptr) {
      Fail(at, "'include' needs a source file to be relative to");
      return;
    }
    if (!(*include_)(file, at, tokens)) {
      failed_ = true;
      return;
    }
    if (tokens == nullptr) return;
    // Its first syntax error is its own, and ends the build as any other.
    Parser inner(*tokens, diag_, include_);
    if (!inner.Module(m)) failed_ = true;
  }

  void HeaderTextDecl(HeaderText& h) {
    Location at = Take().at;
    if (h.set) {
      Fail(at, "'" + toks_[pos_ - 1].text + "' is given twice");
      return;
    }
    h.set = true;
    Text(h.text, &h.at);
  }

  // header = "module" text
  void ModuleName(ModuleSource& m) {
    m.nameAt = Peek().at;
    HeaderTextDecl(m.name);
  }
  // header = "credit" text
  void Credit(ModuleSource& m) { HeaderTextDecl(m.credit); }
  // header = "version" text
  void Version(ModuleSource& m) { HeaderTextDecl(m.version); }
  // header = "comment" text
  void Comment(ModuleSource& m) { HeaderTextDecl(m.comment); }

  // header = "console"
  void Console(ModuleSource& m) {
    Take();
    m.console = true;
  }

  // header = "colors" ( "palette" | "truecolor" )
  void Colors(ModuleSource& m) {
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
  }

  // header = "formatversion" [ "-" ] integer
  void FormatVersion(ModuleSource& m) {
    Take();
    bool negative = IsPunct("-");
    if (negative) Take();
    if (Peek().kind != Tok::Integer) {
      Expected("a number");
      return;
    }
    uint32_t v = static_cast<uint32_t>(Take().integer);
    m.formatVersion = static_cast<int32_t>(negative ? 0u - v : v);
  }

  // resource = "image" expression ( text [ "key" colour ] | "=" "mirror" expression )
  void Image(ModuleSource& m) {
    ImageDecl d;
    d.at = Take().at;
    d.id = Expression();
    if (!d.id) return;
    if (IsPunct("=")) {
      Take();
      if (!ExpectWord("mirror")) return;
      d.mirrorOf = Expression();
      if (d.mirrorOf) m.images.push_back(std::move(d));
      return;
    }
    if (!FileName(d.path)) return;
    if (IsWord("key")) {
      Take();
      if (Peek().kind != Tok::Color) {
        Expected("a colour #RRGGBB");
        return;
      }
      d.key = static_cast<uint32_t>(Take().integer);
    }
    m.images.push_back(std::move(d));
  }

  // resource = "sound" expression text
  void Sound(ModuleSource& m) {
    SoundDecl d;
    d.at = Take().at;
    d.id = Expression();
    if (!d.id || !FileName(d.path)) return;
    m.sounds.push_back(std::move(d));
  }

  // resource = "icon" ( "small" | "small2" | "large" | "large2" ) text
  void Icon(ModuleSource& m) {
    IconDecl d;
    d.at = Take().at;
    if (!(IsWord("small") || IsWord("small2") || IsWord("large") || IsWord("large2"))) {
      Expected("'small', 'small2', 'large' or 'large2'");
      return;
    }
    d.slot = Take().text;
    if (!FileName(d.path)) return;
    m.icons.push_back(std::move(d));
  }

  // resource = "menu" expression menu-body
  void Menu(ModuleSource& m) {
    MenuDecl d;
    d.at = Take().at;
    d.id = Expression();
    if (!d.id || !MenuBody(d.entries)) return;
    m.menus.push_back(std::move(d));
  }

  // menu-body = "{" { menu-entry } "}"
  // menu-entry = "item" expression text { "grayed" | "checked" | "flags" expression }
  //            | "separator" | "submenu" text menu-body
  bool MenuBody(std::vector<MenuEntry>& out) {
    const Location open = Peek().at;
    Nesting nest(*this, blockDepth_, kMaxBlockDepth, open, "menus");
    if (!nest || !Expect("{")) return false;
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
      } else if (Peek().kind == Tok::End) {
        Unclosed(open);
        return false;
      } else {
        Expected("'item', 'separator', 'submenu' or '}'");
        return false;
      }
      out.push_back(std::move(e));
    }
    return Expect("}");
  }

  // const-decl = "const" name "=" expression
  void Const(ModuleSource& m) {
    Take();
    ConstDecl c;
    if (!Name(c.name, c.at, "a constant name") || !Expect("=")) return;
    c.value = Expression();
    if (c.value) m.consts.push_back(std::move(c));
  }

  // var-decl = "var" var-names ":" type [ "=" initial-value ]
  void GlobalVar(ModuleSource& m) {
    Take();
    std::vector<std::unique_ptr<VarDecl>> decls;
    if (VarDecls(decls)) {
      for (auto& d : decls) m.globals.push_back(std::move(d));
    }
  }

  // proc-decl = "proc" name parameters [ ":" type ] block
  void Proc(ModuleSource& m) {
    Take();
    auto p = std::make_unique<Procedure>();
    if (!Name(p->name, p->at, "a procedure name")) return;
    if (!ProcedureRest(*p)) return;
    m.procedures.push_back(std::move(p));
  }

  // event-decl = "event" name ( "=" name | parameters block )
  void Event(ModuleSource& m) {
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
      b.procedureAt = at;
      m.bindings.push_back(b);
      return;
    }
    auto p = std::make_unique<Procedure>();
    p->name = b.event;
    p->at = b.at;
    p->isEvent = true;
    b.procedure = b.event;
    b.procedureAt = b.at;
    if (!ProcedureRest(*p)) return;
    m.procedures.push_back(std::move(p));
    m.bindings.push_back(b);
  }

  // type = ( "int" | "uint" | "string" | "real" ) { "[" expression { "," expression } "]" }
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

  // After "var": var-names ":" type [ "=" initial-value ]
  // var-names = name { "," name }
  // initial-value = expression | "[" [ expression { "," expression } ] "]"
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

  // parameters = "(" [ parameter { "," parameter } ] ")"
  // parameter = [ "ref" ] ( name | "_" ) ":" type
  // then [ ":" type ] block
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

  // The column of the first token on a line: its indentation.
  int Indentation(int line) {
    if (indentation_.empty()) {
      for (const Token& t : toks_) {
        const size_t l = static_cast<size_t>(t.at.line);
        if (l >= indentation_.size()) indentation_.resize(l + 1, 0);
        if (indentation_[l] == 0) indentation_[l] = t.at.column;
      }
    }
    const size_t l = static_cast<size_t>(line);
    return l < indentation_.size() && indentation_[l] != 0 ? indentation_[l] : 1;
  }

  // A '}' less indented than the line of the '{' it closes most likely
  // belongs to an outer block: the inner brace is the one left open, which
  // is said in place of the outer one when the file ends unclosed.
  void Closed(Location open, Location close) {
    if (!suspect_ && close.column < Indentation(open.line)) suspect_ = open;
  }

  void Unclosed(Location open) { Fail(suspect_ ? *suspect_ : open, "this '{' is never closed"); }

  // block = "{" { statement | ";" } "}"
  bool Block(std::vector<StmtPtr>& out) {
    const Location open = Peek().at;
    Nesting nest(*this, blockDepth_, kMaxBlockDepth, open, "blocks");
    if (!nest || !Expect("{")) return false;
    while (!failed_ && !IsPunct("}")) {
      // The end of the file, or a declaration that no statement starts
      // with: the brace left open is this one.
      if (Peek().kind == Tok::End || IsWord("proc") || IsWord("event")) {
        Unclosed(open);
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
    const Location close = Peek().at;
    if (!Expect("}")) return false;
    Closed(open, close);
    return true;
  }

  // statement = var-statement | if-statement | while-statement | do-statement
  //           | loop-statement | for-statement | "break" | "continue"
  //           | return-statement | assignment | call
  StmtPtr Statement() {
    using Rule = StmtPtr (Parser::*)();
    static const struct {
      const char* word;
      Rule rule;
    } kRules[] = {
        {"var", &Parser::VarStatement},    {"if", &Parser::If},
        {"while", &Parser::While},         {"do", &Parser::DoWhile},
        {"loop", &Parser::Loop},           {"for", &Parser::For},
        {"break", &Parser::BreakContinue}, {"continue", &Parser::BreakContinue},
        {"return", &Parser::Return},
    };
    for (const auto& r : kRules) {
      if (IsWord(r.word)) return (this->*r.rule)();
    }
    return AssignmentOrCall();
  }

  StmtPtr NewStatement(StmtKind what) {
    auto s = std::make_unique<Stmt>();
    s->at = Peek().at;
    s->what = what;
    return s;
  }

  // var-statement = "var" var-names ":" type [ "=" initial-value ]
  StmtPtr VarStatement() {
    StmtPtr s = NewStatement(StmtKind::Var);
    Take();
    if (!VarDecls(s->decls)) return nullptr;
    return s;
  }

  // A condition: "=" where "==" was meant is the commonest slip.
  ExprPtr Condition() {
    ExprPtr e = Expression();
    if (e && IsPunct("=")) {
      Fail(Peek().at, "expected a block, found '='; a comparison is written '=='");
      return nullptr;
    }
    return e;
  }

  // if-statement = "if" expression block [ "else" ( if-statement | block ) ]
  StmtPtr If() {
    StmtPtr s = NewStatement(StmtKind::If);
    Take();
    s->value = Condition();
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

  // while-statement = "while" expression block
  StmtPtr While() {
    StmtPtr s = NewStatement(StmtKind::While);
    Take();
    s->value = Condition();
    if (!s->value || !Block(s->body)) return nullptr;
    return s;
  }

  // do-statement = "do" block "while" expression
  StmtPtr DoWhile() {
    StmtPtr s = NewStatement(StmtKind::DoWhile);
    Take();
    if (!Block(s->body) || !ExpectWord("while")) return nullptr;
    s->value = Condition();
    if (!s->value) return nullptr;
    return s;
  }

  // loop-statement = "loop" block
  StmtPtr Loop() {
    StmtPtr s = NewStatement(StmtKind::Loop);
    Take();
    if (!Block(s->body)) return nullptr;
    return s;
  }

  // for-statement = "for" variable "=" expression "to" expression [ "step" expression ] block
  StmtPtr For() {
    StmtPtr s = NewStatement(StmtKind::For);
    Take();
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

  // statement = "break" | "continue"
  StmtPtr BreakContinue() {
    StmtPtr s = NewStatement(IsWord("break") ? StmtKind::Break : StmtKind::Continue);
    Take();
    return s;
  }

  // return-statement = "return" [ expression ], the value on the return's own line
  StmtPtr Return() {
    StmtPtr s = NewStatement(StmtKind::Return);
    const Token& r = Take();
    if (Peek().at.line == r.at.line && !IsPunct("}") && !IsPunct(";") && Peek().kind != Tok::End) {
      s->value = Expression();
      if (!s->value) return nullptr;
    }
    return s;
  }

  // assignment = variable assign-op expression
  // call = name "(" [ expression { "," expression } ] ")"
  StmtPtr AssignmentOrCall() {
    StmtPtr s = NewStatement(StmtKind::Assign);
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
      NotAStatement(*e);
      return nullptr;
    }
    if (e->what == ExprKind::Call) {
      Fail(e->at, "cannot assign to a call");
      return nullptr;
    }
    s->op = Take().text;
    s->target = std::move(e);
    s->value = Expression();
    if (!s->value) return nullptr;
    return s;
  }

  // A name that is no statement, with the hint for what other languages
  // write here: "elif", "x++", "x--".
  void NotAStatement(const Expr& e) {
    static const char* const kElse[] = {"elif", "elsif", "elseif"};
    for (const char* word : kElse) {
      if (e.what == ExprKind::Name && e.name == word) {
        Fail(e.at, "'" + e.name + "' is not a statement: write 'else if'");
        return;
      }
    }
    for (const char* sign : {"+", "-"}) {
      const Token& t = Peek();
      if (IsPunct(sign) && IsPunct(sign, 1) && Peek(1).at.line == t.at.line &&
          Peek(1).at.column == t.at.column + 1) {
        const std::string target = e.name + (e.what == ExprKind::Index ? "[...]" : "");
        Fail(t.at, std::string("expected '=' or a call, found '") + sign + sign + "'; write '" +
                       target + " " + sign + "= 1'");
        return;
      }
    }
    Expected("'=' or a call");
  }

  // ---- Expressions ----

  // expression = unary { binary-op unary }, binary operators grouped to the
  // left by the levels of the precedence table (level 1 loosest):
  //   1 "||"  2 "&&"  3 "|"  4 "^"  5 "&"  6 "==" "!="  7 "<" ">" "<=" ">="
  //   8 range  9 "<<" ">>"  10 "+" "-"  11 "*" "/" "%"
  ExprPtr Expression() { return Binary(kLoosestLevel); }

  // The binary operator at the current token, if it binds at least as
  // tightly as minLevel ("in" starts the range test; ".." belongs to it).
  bool BinaryOperatorHere(int minLevel, int& level, uint16_t& op) const {
    const Token& t = Peek();
    if (t.kind == Tok::Name && t.text == "in") {
      level = tok::kRangeLevel;
      op = tok::kInRange;
      return level >= minLevel;
    }
    if (t.kind != Tok::Punct || t.binaryOp == 0 || t.binaryOp == tok::kRangeTo) return false;
    level = NumericLevel(t.binaryOp);
    op = t.binaryOp;
    return level >= minLevel && level <= kTightestBinaryLevel;
  }

  // Precedence climbing: a flat chain of one level is a loop, and only an
  // operator that binds more tightly on the right recurses.
  ExprPtr Binary(int minLevel) {
    if (failed_) return nullptr;
    ExprPtr left = Unary();
    bool ranged = false;  // one range test per operand: "a in b .. c in d .. e" is no chain
    int level = 0;
    uint16_t op = 0;
    while (left && BinaryOperatorHere(minLevel, level, op)) {
      if (level == tok::kRangeLevel) {
        if (ranged) break;
        ranged = true;
        left = RangeRest(std::move(left));
        continue;
      }
      auto e = std::make_unique<Expr>();
      e->what = ExprKind::Binary;
      e->at = left->at;
      e->op = op;
      const Token& t = Take();
      if (Peek().at.line > t.at.line) runOn_ = RunOn{t.at, t.text, Peek().at.line};
      ExprPtr right = Binary(level + 1);
      if (!right) return nullptr;
      e->kids.push_back(std::move(left));
      e->kids.push_back(std::move(right));
      left = std::move(e);
    }
    return left;
  }

  // range = operand "in" bound ".." bound, a bound an expression of the
  // range level or tighter (so a range in a bound groups to the right)
  ExprPtr RangeRest(ExprPtr a) {
    auto e = std::make_unique<Expr>();
    e->what = ExprKind::Range;
    e->at = a->at;
    e->op = tok::kInRange;
    Nesting nest(*this, exprDepth_, kMaxExpressionNesting, Peek().at, "expressions");
    if (!nest) return nullptr;
    Take();
    ExprPtr b = Binary(tok::kRangeLevel);
    if (!b || !Expect("..")) return nullptr;
    ExprPtr c = Binary(tok::kRangeLevel);
    if (!c) return nullptr;
    e->kids.push_back(std::move(a));
    e->kids.push_back(std::move(b));
    e->kids.push_back(std::move(c));
    return e;
  }

  // unary = ( "+" | "-" | "!" | "~" ) unary | primary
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
      Nesting nest(*this, exprDepth_, kMaxExpressionNesting, at, "expressions");
      if (!nest) return nullptr;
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

  // An expression inside brackets of some kind, one level deeper.
  ExprPtr Nested(Location at) {
    Nesting nest(*this, exprDepth_, kMaxExpressionNesting, at, "expressions");
    if (!nest) return nullptr;
    return Expression();
  }

  // primary = literal | "true" | "false" | "(" expression ")"
  //         | ( "int" | "uint" | "real" | "asint" | "asuint" ) "(" expression ")"
  //         | variable | call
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
      Location at = Take().at;
      ExprPtr e = Nested(at);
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
        ExprPtr operand = Nested(e->at);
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

  // variable = name { "[" expression { "," expression } "]" }
  // call = name "(" [ expression { "," expression } ] ")"
  ExprPtr Postfix() {
    auto e = std::make_unique<Expr>();
    e->at = Peek().at;
    if (!Name(e->name, e->at, "a name")) return nullptr;
    e->what = ExprKind::Name;
    if (IsPunct("(")) {
      Location at = Take().at;
      e->what = ExprKind::Call;
      while (!IsPunct(")")) {
        ExprPtr a = Nested(at);
        if (!a) return nullptr;
        e->kids.push_back(std::move(a));
        if (!IsPunct(",")) break;
        Take();
      }
      if (!Expect(")")) return nullptr;
      return e;
    }
    while (IsPunct("[")) {
      Location at = Take().at;
      e->what = ExprKind::Index;
      while (true) {
        ExprPtr a = Nested(at);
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
  const IncludeLoader* include_;
  size_t pos_ = 0;
  bool failed_ = false;
  int exprDepth_ = 0;
  int blockDepth_ = 0;
  std::optional<Location> suspect_;
  // The last binary operator that ended its line, and the line the
  // expression went on to.
  struct RunOn {
    Location at;
    std::string spelling;
    int nextLine = 0;
  };
  std::optional<RunOn> runOn_;
  std::vector<int> indentation_;  // by line, filled when first asked
};

}  // namespace

bool IsReservedWord(const std::string& word) {
  for (std::string_view r : kReserved) {
    if (word == r) return true;
  }
  return false;
}

bool Parse(const std::vector<Token>& tokens, ModuleSource& out, Diagnostics& diag,
           const IncludeLoader* include) {
  return Parser(tokens, diag, include).Module(out);
}

}  // namespace pellamy::lang
