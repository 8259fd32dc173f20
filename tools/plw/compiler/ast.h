#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/plw/compiler/diagnostics.h"
#include "tools/plw/compiler/operators.h"

namespace pellamy {
struct NativeInfo;
}

namespace pellamy::lang {

// Value kinds, numbered as in the token stream; None is "no value".
enum class Kind : uint8_t { None = 0, Int = 1, UInt = 2, String = 3, Real = 4 };
inline constexpr size_t kKindSlots = 5;  // indexable by Kind
const char* KindName(Kind k);
inline bool IsNumeric(Kind k) { return k == Kind::Int || k == Kind::UInt || k == Kind::Real; }
inline bool IsInteger(Kind k) { return k == Kind::Int || k == Kind::UInt; }

struct Variable;
struct Procedure;

enum class ExprKind : uint8_t {
  IntLit,   // integer (bit pattern); unsignedLit: a UInt literal
  RealLit,  // real
  StrLit,   // text (cp932)
  Name,     // a variable or constant by name
  Index,    // name[subscript, ...] (kids: subscripts)
  Call,     // name(args) (kids: arguments)
  Prefix,   // prefix operator op (kids[0]): unary, cast or bit relabel
  Binary,   // kids[0] op kids[1]
  Range,    // kids[0] in kids[1] .. kids[2]
};

struct Expr {
  Expr() = default;
  Expr(const Expr&) = delete;
  Expr& operator=(const Expr&) = delete;
  ~Expr();

  ExprKind what = ExprKind::IntLit;
  Location at;
  std::string name;
  std::string text;
  uint32_t integer = 0;
  bool unsignedLit = false;
  float real = 0;
  uint16_t op = tok::kAdd;  // Prefix, Binary: the operator token
  std::vector<std::unique_ptr<Expr>> kids;

  // Set by the checker.
  Kind kind = Kind::None;
  // A string comparison or string range test: its string is the one-byte
  // true string or empty, so it may stand where a number is wanted (1 or 0).
  bool truth = false;
  Variable* var = nullptr;
  Procedure* proc = nullptr;
  const NativeInfo* native = nullptr;
};
using ExprPtr = std::unique_ptr<Expr>;
ExprPtr CloneExpr(const Expr& e);

struct TypeSpec {
  Kind kind = Kind::None;
  Location at;
  std::vector<ExprPtr> extents;  // constant expressions, outermost first
};

struct VarDecl {
  std::string name;
  Location at;
  TypeSpec type;
  ExprPtr init;               // a single initial value
  std::vector<ExprPtr> list;  // [a, b, ...]: array elements in row-major order
  bool hasList = false;
  Variable* var = nullptr;  // set by the checker
};

enum class StmtKind : uint8_t {
  Var,
  Assign,
  Call,
  If,
  While,
  DoWhile,
  Loop,
  For,
  Break,
  Continue,
  Return,
  Block,
};

struct Stmt {
  StmtKind what = StmtKind::Block;
  Location at;
  std::vector<std::unique_ptr<VarDecl>> decls;  // Var (one per name)
  std::string op;                               // Assign: "=", "+=", ...
  ExprPtr target;                               // Assign, For: the variable
  ExprPtr value;  // Assign: source; Call: the call; If/While/DoWhile: condition;
                  // For: start; Return: result (may be null)
  ExprPtr limit;  // For: "to" bound
  ExprPtr step;   // For: constant step (may be null: 1)
  std::vector<std::unique_ptr<Stmt>> body;
  std::vector<std::unique_ptr<Stmt>> elseBody;
  bool hasElse = false;
  int32_t stepValue = 1;  // For: set by the checker
};
using StmtPtr = std::unique_ptr<Stmt>;

struct Param {
  std::string name;  // "_" drops the argument
  Location at;
  Kind kind = Kind::None;
  bool byRef = false;
  Variable* var = nullptr;
};

enum class Storage : uint8_t { Module, Local, Ref };

struct Variable {
  std::string name;
  Location at;
  Kind kind = Kind::None;
  Storage storage = Storage::Module;
  std::vector<int32_t> extents;  // empty for a scalar
  int32_t slot = 0;              // first element
  int32_t Elements() const {
    int64_t n = 1;
    for (int32_t e : extents) n *= e;
    return static_cast<int32_t>(n);
  }
};

struct Procedure {
  std::string name;
  Location at;
  std::vector<Param> params;
  Kind result = Kind::None;
  std::vector<StmtPtr> body;
  bool isEvent = false;
  bool synthetic = false;  // the module initialiser

  // Set by the checker.
  int32_t index = 0;
  std::array<int32_t, kKindSlots> locals{};
  std::array<int32_t, kKindSlots> refs{};
  std::vector<std::unique_ptr<Variable>> variables;  // parameters and locals
};

struct ConstDecl {
  std::string name;
  Location at;
  ExprPtr value;
};

struct EventBinding {
  std::string event;  // "OnClick" ...
  Location at;
  std::string procedure;
  Location procedureAt;
};

struct ImageDecl {
  ExprPtr id;
  std::string path;  // UTF-8, relative to the source's folder
  Location at;
  std::optional<uint32_t> key;  // 0xRRGGBB
  ExprPtr mirrorOf;             // `image ID = mirror OTHER`: OTHER's id; path empty
};

struct SoundDecl {
  ExprPtr id;
  std::string path;  // UTF-8, relative to the source's folder
  Location at;
};

struct IconDecl {
  std::string slot;  // small, small2, large, large2
  std::string path;  // UTF-8, relative to the source's folder
  Location at;
};

struct MenuEntry {
  enum class Type : uint8_t { Item, Separator, Submenu } type = Type::Item;
  Location at;
  ExprPtr id;
  std::string text;  // cp932
  bool grayed = false;
  bool checked = false;
  ExprPtr flags;  // raw item flags, or null
  std::vector<MenuEntry> children;
};

struct MenuDecl {
  ExprPtr id;
  Location at;
  std::vector<MenuEntry> entries;
};

struct HeaderText {
  std::string text;  // cp932
  Location at;
  bool set = false;
};

struct ModuleSource {
  HeaderText name, credit, version, comment;
  Location nameAt;  // of the "module" declaration
  bool console = false;
  bool trueColor = false;
  std::optional<int32_t> formatVersion;
  std::vector<ConstDecl> consts;
  std::vector<std::unique_ptr<VarDecl>> globals;
  std::vector<std::unique_ptr<Procedure>> procedures;
  std::vector<EventBinding> bindings;
  std::vector<ImageDecl> images;
  std::vector<SoundDecl> sounds;
  std::vector<IconDecl> icons;
  std::vector<MenuDecl> menus;
  // By file number (Location::file): the folder each file's names are
  // relative to; empty for a build of text alone.
  std::vector<std::string> folders;
};

}  // namespace pellamy::lang
