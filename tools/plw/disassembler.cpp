/*
 * Decodes the token stream of a module's procedures into readable lines, following the engine's
 * way of reading so that damaged code shows what the engine would make of it. Disassembler keeps
 * the sorted code starts and makes a new Reader for each Decode. Reader::Run takes one Statement
 * after another, and these descend through Expression, StringOperand, Variable and Call, all
 * moving one shared cursor. Problems found on the way are counted and gathered for the line in
 * progress; a halt makes further reads fail, so the calls unwind and Run stops after that line.
 * QuoteText and ParameterText give the text of literals and parameter declarations.
 */
#include "tools/plw/disassembler.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "engine/arithmetic.h"
#include "engine/tokens.h"
#include "host/text.h"
#include "natives/native_catalog.h"
#include "tools/plw/compiler/operators.h"

namespace pellamy::plw {
namespace {

// Expressions nested deeper than this are not followed (a damaged stream
// could nest without end); the engine has its own, lower, cap.
constexpr int kMaxDepth = 400;

// The low three bits of a variable token's kind. Several tables below are indexed by kind - 1, so
// they must list int, uint, string, real in this order.
constexpr uint16_t kKindInt = 1, kKindUInt = 2, kKindString = 3, kKindReal = 4;
constexpr uint16_t kStorageMask = 0xFFF8;
constexpr uint16_t kModulePlain = 0x00, kModuleIndexed = 0x40, kLocalPlain = 0x100,
                   kLocalIndexed = 0x140, kRefPlain = 0x180;

// Binary level of a numeric operator token, as the evaluator groups them:
// levels 6, 7 and 9-11 by the token with its low four bits cleared, the
// others exactly; 0 for a token that is no binary operator.
int BinaryLevel(uint16_t t) {
  switch (t) {
    case tok::kLogOr:
      return 1;
    case tok::kLogAnd:
      return 2;
    case tok::kBitOr:
      return 3;
    case tok::kBitXor:
      return 4;
    case tok::kBitAnd:
      return 5;
    case tok::kInRange:
      return 8;
    default:
      break;
  }
  switch (t & tok::kGroupMask) {
    case tok::kEq:
      return 6;
    case tok::kLt:
      return 7;
    case tok::kShl:
      return 9;
    case tok::kAdd:
      return 10;
    case tok::kMul:
      return 11;
    default:
      // The closing word, '..' and the 0 that Peek gives at the end of the image have no level,
      // which is what ends the loop in Expression.
      return 0;
  }
}

// The defined token that an undefined member of a group acts as; the
// ordering group has no such stand-in (0).
uint16_t ActsAs(uint16_t t) {
  // In a group of two, whatever is not the first acts as the second; in the larger groups a token
  // past the last one acts as the last. With the words of token_table.h, 0x85 reads as != and 0x47
  // as %.
  switch (t & tok::kGroupMask) {
    case tok::kEq:
      return t == tok::kEq ? tok::kEq : tok::kNe;
    case tok::kLt:
      return t <= tok::kGe ? t : 0;
    case tok::kShl:
      return t == tok::kShl ? tok::kShl : tok::kShr;
    case tok::kAdd:
      return t == tok::kAdd ? tok::kAdd : tok::kSub;
    case tok::kMul:
      return t <= tok::kMod ? t : tok::kMod;
    case tok::kPlus:
      return t <= tok::kBitNot ? t : tok::kBitNot;
    case tok::kAsInt:
      return t == tok::kAsInt ? tok::kAsInt : tok::kAsUInt;
    default:
      return t;
  }
}

// Takes the fewest digits, from 6 to 9, that read back as the same float; 9 are enough for any
// finite one. 16777216 fails with 6 and 7 digits, passes with 8 and prints as 16777216.0, the
// ending added so that it does not look like an integer. Infinities and NaNs have no literal and
// print as their bits.
std::string RealText(uint32_t bits) {
  const float f = std::bit_cast<float>(bits);
  if (!std::isfinite(f)) return "{real bits " + Hex(bits, 8) + "}";
  char b[40];
  for (int precision = 6; precision <= 9; ++precision) {
    std::snprintf(b, sizeof b, "%.*g", precision, static_cast<double>(f));
    if (std::strtof(b, nullptr) == f) break;
  }
  std::string s = b;
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// Letters A to D stand for int, uint, string and real. The kind must have been checked first, as
// the low bits may not exceed the string's length; Variable and ParameterText do so before they
// call this.
char KindLetter(uint16_t kind) { return "?ABCD"[kind & tok::kKindMask]; }
const char* KindName(uint16_t kind) {
  switch (kind & tok::kKindMask) {
    case kKindInt:
      return "int";
    case kKindUInt:
      return "uint";
    case kKindString:
      return "string";
    case kKindReal:
      return "real";
    default:
      return "?";
  }
}

// Which element references a resolver accepts.
enum class Resolver { Int, Real, String, Numeric };

const char* ResolverName(Resolver r) {
  switch (r) {
    case Resolver::Int:
      return "integer";
    case Resolver::Real:
      return "real";
    case Resolver::String:
      return "string";
    default:
      return "numeric";
  }
}

// Tells whether a variable token may stand where resolver r reads it, and through indexed whether
// subscripts follow. Int takes uint elements as well, but not real ones. Reference slots have no
// indexed form.
bool Accepts(Resolver r, uint16_t kind, bool& indexed) {
  const uint16_t storage = kind & kStorageMask;
  const uint16_t value = kind & tok::kKindMask;
  if ((kind & ~(kStorageMask | tok::kKindMask)) != 0) return false;
  indexed = storage == kModuleIndexed || storage == kLocalIndexed;
  if (storage != kModulePlain && storage != kModuleIndexed && storage != kLocalPlain &&
      storage != kLocalIndexed && storage != kRefPlain) {
    return false;
  }
  switch (r) {
    case Resolver::Int:
      return value == kKindInt || value == kKindUInt;
    case Resolver::Real:
      return value == kKindReal;
    case Resolver::String:
      return value == kKindString;
    default:
      return value == kKindInt || value == kKindUInt || value == kKindReal;
  }
}

// One procedure's decoding: a cursor over the image and what it found.
class Reader {
 public:
  // The image, table, code starts and entry are held by reference and must outlive the Reader.
  Reader(const ModuleImage& image, const ProcedureTable& table,
         const std::vector<uint32_t>& codeStarts, const ProcedureEntry& p)
      : view_(image.View()), image_(image), table_(table), codeStarts_(codeStarts), proc_(p) {}

  ProcedureCode Run();

 private:
  // ---- reading --------------------------------------------------------
  bool Word(uint16_t& w) {
    // Truncated returns false, so a failed read reports itself and passes the failure on; the
    // cursor stays and w may be unset.
    if (halted_ || !view_.ReadU16(pos_, w)) return Truncated();
    pos_ += 2;
    return true;
  }
  bool Dword(uint32_t& d) {
    if (halted_ || !view_.ReadU32(pos_, d)) return Truncated();
    pos_ += 4;
    return true;
  }
  // The word at the cursor; 0 when there is none, so that expressions end
  // there and the next read reports the end of the image.
  uint16_t Peek() const {
    uint16_t w = 0;
    if (halted_ || !view_.ReadU16(pos_, w)) return 0;
    return w;
  }
  bool Truncated() {
    // After a halt nothing more is reported, or one cut stream would add a mark for each read
    // still on the call stack.
    if (!halted_) {
      Problem("the stream runs past the end of the image at " + Hex(pos_));
      Halt("the stream ends with the image");
    }
    return false;
  }

  // ---- reports --------------------------------------------------------
  void Problem(const std::string& what) {
    // The mark waits in pending_ until Statement appends it to the line. Run, which works outside
    // a statement, counts its own problems directly.
    ++problems_;
    pending_ += " <!" + what + ">";
  }
  void Halt(const std::string& why) {
    // The first reason is kept, since later ones only follow from it. Halting does not leave the
    // callers: each has to return or test halted_.
    if (!halted_) stop_ = why;
    halted_ = true;
  }
  std::string Undefined(uint16_t t, uint64_t at, const char* where) {
    // The returned "?" takes the place of the operand or operator in the text.
    Problem("undefined token " + Hex(t, 4) + " at " + Hex(at) + " " + where);
    Halt("the engine halts at an undefined token");
    return "?";
  }

  bool Enter() {
    // Each Enter that succeeds needs its Leave. One that fails has halted the reading, so the
    // count no longer matters.
    if (++depth_ > kMaxDepth) {
      Problem("expressions nested deeper than " + std::to_string(kMaxDepth) + " at " + Hex(pos_));
      Halt("the nesting is not followed further");
      return false;
    }
    return true;
  }
  void Leave() { --depth_; }

  // ---- expressions ----------------------------------------------------
  std::string Terminator() {
    uint16_t w = 1;
    if (!halted_ && view_.ReadU16(pos_, w) && w == tok::kTerminator) {
      pos_ += 2;
      return "";
    }
    // A missing end word is noted in the text without counting as a problem. The cursor stays, so
    // the next item is read from the word found here.
    return halted_ ? "" : " {no end word}";
  }
  std::string IntExpression() {
    std::string e = Expression(1);
    return e + Terminator();
  }
  std::string Expression(int minLevel);
  std::string Operand();
  std::string Relabel(uint16_t t);
  std::string Primary(uint16_t t, uint64_t at);
  std::string StringOperand();
  std::string StringExpression(int level);
  std::string Variable(Resolver r);
  std::string Call(uint32_t selector, uint64_t at);

  // ---- statements -----------------------------------------------------
  CodeLine Statement(bool& isReturn);

  static std::string Paren(const std::string& v) {
    // Text that starts with '(' comes from a bracketed primary and already has its pair, so int of
    // (A0 + 1) does not get a second one.
    return !v.empty() && v.front() == '(' ? v : "(" + v + ")";
  }
  void CheckElement(const std::string& name, char letter, uint16_t storage, int64_t index);

  const ByteView view_;
  const ModuleImage& image_;
  const ProcedureTable& table_;
  const std::vector<uint32_t>& codeStarts_;  // every procedure's, sorted, once each
  const ProcedureEntry& proc_;
  // Wider than the 32-bit offsets in the image, so stepping past a high offset does not wrap.
  int64_t pos_ = 0;
  bool halted_ = false;
  int depth_ = 0;
  int problems_ = 0;
  // Why decoding ended early; empty after a normal end. Run's loop goes on only while it is empty.
  std::string stop_;
  std::string pending_;  // problem marks of the statement being read
  std::string literal_;  // the last string literal read
  // Native calls only, each added after its arguments are read, so a call inside an argument comes
  // before the one around it.
  std::vector<NativeCall> calls_;
};

// Reads an operand, then folds in operators of at least minLevel. In A0 - 1 * 2 the '-' has level
// 10 and reads its right side from level 11, which takes in 1 * 2; in A0 - 1 - 2 the second '-' is
// too loose for that and comes back to this loop, giving left association. The text needs no
// brackets of its own, because the stream marks looser operands with kOpen.
std::string Reader::Expression(int minLevel) {
  if (!Enter()) return "?";
  std::string s = Operand();
  while (!halted_) {
    const uint64_t at = static_cast<uint64_t>(pos_);
    const uint16_t t = Peek();
    const int level = BinaryLevel(t);
    if (level == 0 || level < minLevel) break;
    // Stepped over only once its level fits; otherwise the operator is left for the caller's loop.
    pos_ += 2;
    if (level == tok::kRangeLevel) {
      // Both bounds are read at the range's own level, not one above, so a bound may hold a range
      // itself.
      const std::string low = Expression(level);
      // Without '..' the word stays unread and the loop goes on with it; s keeps the note that the
      // test has no effect.
      if (Peek() != tok::kRangeTo || halted_) {
        s += " in " + low + " {no '..': the test is dropped}";
        continue;
      }
      pos_ += 2;
      const std::string high = Expression(level);
      s += " in " + low + " .. " + high;
      continue;
    }
    const std::string rhs = Expression(level + 1);
    const uint16_t as = ActsAs(t);
    if (as == 0) {
      // The right side has been read by now, so the line still shows it before the halt.
      s += " " + Undefined(t, at, "(no ordering operator)") + " " + rhs;
      break;
    }
    s += ' ';
    s += lang::OperatorSpelling(as);
    // The operator is printed as the engine takes it, with the word really in the stream in braces
    // after it.
    if (as != t) {
      s += '{';
      s += Hex(t, 4);
      s += '}';
    }
    s += " " + rhs;
  }
  Leave();
  return s;
}

std::string Reader::Operand() {
  const uint64_t at = static_cast<uint64_t>(pos_);
  uint16_t t = 0;
  if (!Word(t)) return "?";
  switch (t & tok::kGroupMask) {
    case 0x00:
    case tok::kOpen:
      return Primary(t, at);
    case tok::kToInt: {
      if (t > tok::kToReal) return Undefined(t, at, "(no conversion)");
      if (!Enter()) return "?";
      // Reads another Operand, so a cast may apply to a cast or to a signed value. Enter bounds a
      // long chain of them.
      const std::string v = Operand();
      Leave();
      return lang::OperatorSpelling(t) + Paren(v);
    }
    case tok::kPlus: {
      const uint64_t uat = static_cast<uint64_t>(pos_);
      uint16_t u = 0;
      if (!Word(u)) return "?";
      // A sign takes a relabel or a primary but not another sign; two in a row need kOpen between
      // them, else Primary halts on the second.
      const std::string v = (u & tok::kGroupMask) == tok::kAsInt ? Relabel(u) : Primary(u, uat);
      const uint16_t as = ActsAs(t);
      std::string s = lang::OperatorSpelling(as);
      if (as != t) s += "{" + Hex(t, 4) + "}";
      return s + v;
    }
    case tok::kAsInt:
      return Relabel(t);
    default:
      return Undefined(t, at, "(no operand)");
  }
}

std::string Reader::Relabel(uint16_t t) {
  const uint64_t at = static_cast<uint64_t>(pos_);
  uint16_t u = 0;
  if (!Word(u)) return "?";
  const uint16_t as = ActsAs(t);
  // The language writes an unsigned literal for this pair.
  uint32_t d = 0;
  // The bits are printed unsigned: 0xFFFFFFFF gives 4294967295u, where the bare literal would
  // print -1.
  if (t == tok::kAsUInt && u == tok::kIntLiteral) return Dword(d) ? std::to_string(d) + "u" : "?";
  const std::string v = Primary(u, at);
  std::string s = lang::OperatorSpelling(as);
  if (as != t) s += "{" + Hex(t, 4) + "}";
  return s + Paren(v);
}

// The token t has been read already, and at is its offset for the reports; the cursor stands on
// what follows it.
std::string Reader::Primary(uint16_t t, uint64_t at) {
  uint32_t d = 0;
  switch (t) {
    case tok::kIntLiteral:
      if (!Dword(d)) return "?";
      return std::to_string(static_cast<int32_t>(d));
    case tok::kRealLiteral:
      if (!Dword(d)) return "?";
      return RealText(d);
    case tok::kVarRef:
      return Variable(Resolver::Numeric);
    case tok::kStringTest:
      return "nonempty" + Paren(StringOperand());
    case tok::kOpen: {
      if (!Enter()) return "?";
      // Inside the brackets the levels start again from 1, so the loosest operators are allowed.
      const std::string inner = Expression(1);
      Leave();
      if (!halted_ && Peek() == tok::kClose) {
        pos_ += 2;
        return "(" + inner + ")";
      }
      // A missing closing word is only noted, and the cursor stays on the word found instead.
      return "(" + inner + (halted_ ? ")" : " {no ')'})");
    }
    case tok::kCallValue:
      if (!Dword(d)) return "?";
      return Call(d, at);
    default:
      return Undefined(t, at, "(no primary)");
  }
}

std::string Reader::StringOperand() {
  const uint64_t at = static_cast<uint64_t>(pos_);
  uint32_t d = 0;
  // Only looked at, not read: a word that starts no string operand must stay in the stream, since
  // it counts as an empty text of no length.
  switch (Peek()) {
    case tok::kStrLiteral: {
      pos_ += 2;
      std::string bytes;
      for (;;) {
        uint16_t w = 0;
        if (!Word(w)) return "?";
        bytes += static_cast<char>(w & 0xFF);
        bytes += static_cast<char>(w >> 8);
        // Testing the high byte is enough, as the NUL is padded to a whole word: "abc" is the
        // words 'ab' and 'c' NUL, and "ab" is 'ab' and NUL NUL.
        if ((w >> 8) == 0) break;
      }
      // The last byte read is a NUL, so the search finds one; the padding is cut off with it.
      bytes.resize(bytes.find('\0'));
      literal_ = bytes;
      return QuoteText(bytes);
    }
    case tok::kStrVar:
      pos_ += 2;
      return Variable(Resolver::String);
    case tok::kStrOpen: {
      pos_ += 2;
      if (!Enter()) return "?";
      const std::string inner = StringExpression(1);
      Leave();
      if (!halted_ && Peek() == tok::kStrClose) {
        pos_ += 2;
        return "(" + inner + ")";
      }
      return "(" + inner + (halted_ ? ")" : " {no ')'})");
    }
    case tok::kStrCall:
      pos_ += 2;
      if (!Dword(d)) return "?";
      return Call(d, at);
    default:
      if (halted_) return "?";
      // Peek gives 0 at the end of the image as well, so the end has to be told apart from a real
      // word here.
      if (!view_.Contains(pos_, 2)) {
        Truncated();
        return "?";
      }
      Problem("no text operand at " + Hex(at) + " (word " + Hex(Peek(), 4) +
              "; it reads as the empty text)");
      return "\"\"";
  }
}

// Each level reads its operands through the next one: 1 equality, 2 ordering, 3 range, 4 joining.
// Unlike Expression it descends through the levels one call at a time.
std::string Reader::StringExpression(int level) {
  if (level >= 4) {
    std::string a = StringOperand();
    while (!halted_ && (Peek() & tok::kGroupMask) == tok::kStrConcat) {
      const uint16_t t = Peek();
      pos_ += 2;
      // Any word of the group joins the texts; one other than the defined word is shown in braces.
      a += t == tok::kStrConcat ? " + " : " +{" + Hex(t, 4) + "} ";
      a += StringOperand();
    }
    return a;
  }
  if (level == 3) {
    std::string a = StringExpression(4);
    if (halted_ || Peek() != tok::kStrInRange) return a;
    pos_ += 2;
    // The bounds come back to level 3 and could nest ranges without end, so the depth is counted
    // here.
    if (!Enter()) return a;
    const std::string low = StringExpression(3);
    if (halted_ || Peek() != tok::kStrRangeTo) {
      Leave();
      return a + " in " + low + " {no '..': the test is dropped}";
    }
    pos_ += 2;
    const std::string high = StringExpression(3);
    Leave();
    return a + " in " + low + " .. " + high;
  }
  const uint16_t group = level == 1 ? tok::kStrEq : tok::kStrLt;
  std::string a = StringExpression(level + 1);
  // Chained comparisons associate to the left, each right side being read one level tighter.
  while (!halted_ && (Peek() & tok::kGroupMask) == group) {
    const uint64_t at = static_cast<uint64_t>(pos_);
    const uint16_t t = Peek();
    pos_ += 2;
    const std::string b = StringExpression(level + 1);
    if (level == 2 && t > tok::kStrGe) {
      a += " " + Undefined(t, at, "(no ordering operator)") + " " + b;
      break;
    }
    // The string comparisons share their words with the numeric ones.
    const uint16_t as = level == 1 ? (t == tok::kStrEq ? tok::kStrEq : tok::kStrNe) : t;
    a += ' ';
    a += lang::OperatorSpelling(as);
    if (as != t) {
      a += '{';
      a += Hex(t, 4);
      a += '}';
    }
    a += " " + b;
  }
  return a;
}

// Reports an element outside the counts the image or the procedure declares; valid indices run
// from 0 to count - 1. It does not halt, because the stream can still be read past it.
void Reader::CheckElement(const std::string& name, char letter, uint16_t storage, int64_t index) {
  int64_t count = 0;
  const char* what = "";
  const int kind = letter - 'A' + 1;
  if (storage == kModulePlain || storage == kModuleIndexed) {
    const size_t words[] = {fmt::kProgIntCount, fmt::kProgUIntCount, fmt::kProgStringCount};
    // The count of real variables comes from the image by its own call, so words has three entries
    // and is not indexed for kind 4.
    count = kind == kKindReal ? image_.RealVariableCount() : image_.ProgramWord(words[kind - 1]);
    what = "module";
  } else if (storage == kLocalPlain || storage == kLocalIndexed) {
    const int32_t counts[] = {proc_.intLocals, proc_.uintLocals, proc_.stringLocals,
                              proc_.realLocals};
    count = counts[kind - 1];
    what = "local";
  } else {
    const int32_t counts[] = {proc_.intRefs, proc_.uintRefs, proc_.stringRefs, proc_.realRefs};
    count = counts[kind - 1];
    what = "reference";
  }
  if (index < 0 || index >= count) {
    Problem(name + " is outside the " + std::to_string(count) + " " + what + " " + KindName(kind) +
            (storage == kRefPlain ? " slots" : " variables"));
  }
}

// Reads a variable token and, for an indexed one, its subscripts. The low half is the kind and the
// high half a signed n: 0x00030101 is local int 3 and prints as a3, 0x00000182 is uint reference 0
// and prints as rb0. Module variables have capital letters, locals small ones, and references an r
// in front.
std::string Reader::Variable(Resolver r) {
  const uint64_t at = static_cast<uint64_t>(pos_);
  uint32_t token = 0;
  if (!Dword(token)) return "?";
  const uint16_t kind = static_cast<uint16_t>(token);
  const int16_t n = static_cast<int16_t>(token >> 16);
  bool indexed = false;
  if (!Accepts(r, kind, indexed)) {
    Problem("variable token " + Hex(token, 8) + " at " + Hex(at) + " names no " + ResolverName(r) +
            " element");
    // Whether subscripts follow depends on the kind, so after a bad token there is no telling
    // where the next item starts.
    Halt("the engine halts at a variable it cannot resolve");
    return "?";
  }
  const uint16_t storage = kind & kStorageMask;
  const char letter = KindLetter(kind);
  std::string name;
  if (storage == kModulePlain || storage == kModuleIndexed) {
    name = std::string(1, letter);
  } else {
    name = std::string(storage == kRefPlain ? "r" : "") + static_cast<char>(letter - 'A' + 'a');
  }
  if (!indexed) {
    name += std::to_string(n);
    CheckElement(name, letter, storage, n);
    return name;
  }
  std::string subscripts, extents;
  // Here n is the number of subscripts, each an extent followed by an int expression with its end
  // word; the base comes after all of them. With base 5 and extents 10 and 4 a module int array
  // prints as A5[a0, a1 | 10x4].
  for (int i = 0; i < n && !halted_; ++i) {
    uint32_t extent = 0;
    if (!Dword(extent)) return "?";
    if (!Enter()) return "?";
    const std::string sub = IntExpression();
    Leave();
    if (i) {
      subscripts += ", ";
      extents += 'x';
    }
    subscripts += sub;
    extents += std::to_string(static_cast<int32_t>(extent));
  }
  uint32_t base = 0;
  if (!Dword(base)) return "?";
  name += std::to_string(static_cast<int32_t>(base));
  // Without subscripts the base is the element itself and can be checked. Otherwise the element
  // depends on values known only at run time.
  if (n <= 0) {
    CheckElement(name, letter, storage, static_cast<int32_t>(base));
    return name + "[]";
  }
  return name + "[" + subscripts + " | " + extents + "]";
}

// Reads a call's arguments and returns its text. The high half of the selector is the id:
// 0x00020000 calls procedure 2 and 0x00020001 native 2. The stream does not say what the arguments
// are, so their forms come from the callee's parameter words or from the native list.
std::string Reader::Call(uint32_t selector, uint64_t at) {
  const int32_t id = static_cast<int16_t>(selector >> 16);
  std::vector<std::string> args;
  std::string name;
  if ((selector & 0xFFFF) == 0) {
    name = "proc" + std::to_string(id);
    if (id < 0 || static_cast<size_t>(id) >= table_.entries.size()) {
      Problem("a call at " + Hex(at) + " of procedure " + std::to_string(id) +
              ", which is not in the procedure table");
      // Without the callee's parameters the length of the arguments is unknown, so decoding cannot
      // go on.
      Halt("the engine halts at a call of a procedure it cannot find");
      return name + "(?)";
    }
    const ProcedureEntry& callee = table_.entries[static_cast<size_t>(id)];
    for (uint32_t word : callee.parameters) {
      if (halted_) break;
      // Only the kind half matters here, so the argument of a dropped parameter is still read from
      // the stream.
      switch (word & 0xFFFF) {
        case tok::kLocalInt:
        case tok::kLocalUInt:
        case tok::kLocalReal:
          args.push_back(IntExpression());
          break;
        case tok::kLocalString:
          args.push_back(StringOperand());
          break;
        case tok::kRefInt:
        case tok::kRefUInt:
          args.push_back(Variable(Resolver::Int));
          break;
        case tok::kRefString:
          args.push_back(Variable(Resolver::String));
          break;
        case tok::kRefReal:
          args.push_back(Variable(Resolver::Real));
          break;
        default:
          // Such a parameter takes nothing from the stream; the placeholder keeps the later
          // arguments in their places.
          args.push_back("{nothing}");
          break;
      }
    }
  } else {
    const NativeInfo* native = FindNativeById(id);
    if (native == nullptr) {
      Problem("native " + std::to_string(id) + " at " + Hex(at) +
              " is not in the native list (the engine calls nothing and reads no arguments)");
      return "native" + std::to_string(id) + "()";
    }
    name = std::string(native->name);
    NativeCall call;
    call.id = id;
    call.offset = static_cast<uint32_t>(at);
    for (size_t k = 0; k < native->ArgumentCount() && !halted_; ++k) {
      // One entry for each argument read, so that literals[k] belongs to argument k; it is filled
      // in only when that argument is a plain literal.
      call.literals.emplace_back();
      switch (native->ArgumentAt(k)) {
        case NativeArg::IntExpr:
        case NativeArg::RealExpr:
          args.push_back(IntExpression());
          break;
        case NativeArg::StringExpr: {
          // Looked up before StringOperand moves the cursor. literal_ alone would not do, since a
          // literal inside a longer expression sets it too.
          const bool literal = Peek() == tok::kStrLiteral;
          args.push_back(StringOperand());
          if (literal) call.literals.back() = literal_;
          break;
        }
        case NativeArg::IntVar:
          args.push_back(Variable(Resolver::Int));
          break;
        case NativeArg::RealVar:
          args.push_back(Variable(Resolver::Real));
          break;
        case NativeArg::StringVar:
          args.push_back(Variable(Resolver::String));
          break;
      }
    }
    calls_.push_back(std::move(call));
  }
  std::string s = name + "(";
  for (size_t k = 0; k < args.size(); ++k) s += (k ? ", " : "") + args[k];
  return s + ")";
}

// Decodes the statement at the cursor into one line, with its problem marks at the end, and sets
// isReturn for the return forms. A jump fills in target only when its offset could be read.
CodeLine Reader::Statement(bool& isReturn) {
  CodeLine line;
  line.offset = static_cast<uint32_t>(pos_);
  isReturn = false;
  pending_.clear();
  uint16_t op = 0;
  uint32_t d = 0;
  std::string text;
  if (Word(op)) {
    switch (op) {
#define PELLAMY_DUMP_CASE(name, ...) case tok::k##name:
      // The list expands to one case label for each assignment. The row found below is used
      // without a test, so this list and the table must hold the same words.
      PELLAMY_NUMERIC_ASSIGNMENTS(PELLAMY_DUMP_CASE) {
        const tok::AssignmentRow& row = *tok::FindAssignment(tok::kNumericAssignments, op);
        uint32_t token = 0;
        // Looks at the variable token without moving the cursor, as the variable's own kind
        // decides between the real and the integer form; Variable then reads the same token again.
        const bool real =
            row.real && view_.ReadU32(pos_, token) && (token & tok::kKindMask) == kKindReal;
        const std::string var = Variable(real ? Resolver::Real : Resolver::Int);
        text = var + " " + std::string(row.spelling) + " " + (halted_ ? "?" : IntExpression());
        break;
      }
      PELLAMY_STRING_ASSIGNMENTS(PELLAMY_DUMP_CASE) {
        const tok::AssignmentRow& row = *tok::FindAssignment(tok::kStringAssignments, op);
        const std::string var = Variable(Resolver::String);
        text = var + " " + std::string(row.spelling) + " " + (halted_ ? "?" : StringOperand());
        break;
      }
#undef PELLAMY_DUMP_CASE
      case tok::kJump:
        if (Dword(d)) {
          line.jumps = true;
          line.target = d;
        }
        text = "goto " + Hex(d);
        break;
      case tok::kJumpIfTrue:
      case tok::kJumpIfFalse: {
        // The condition stands before the target in the stream, so it must be read first.
        const std::string condition = IntExpression();
        if (Dword(d)) {
          line.jumps = true;
          line.target = d;
        }
        text = (op == tok::kJumpIfTrue ? "if " : "ifnot ") + condition + " goto " + Hex(d);
        break;
      }
      case tok::kCall:
        text = Dword(d) ? Call(d, line.offset) : "?";
        break;
      case tok::kReturn:
        text = "return";
        isReturn = true;
        break;
      case tok::kReturnInt:
      case tok::kReturnUInt:
      case tok::kReturnReal:
        text = std::string("return ") +
               (op == tok::kReturnInt    ? "int"
                : op == tok::kReturnUInt ? "uint"
                                         : "real") +
               ": " + IntExpression();
        isReturn = true;
        break;
      case tok::kReturnString:
        text = "return string: " + StringOperand();
        isReturn = true;
        break;
      default:
        // Only this word is consumed and nothing halts, so the next statement starts two bytes
        // further on.
        text = "nop";
        Problem("word " + Hex(op, 4) + " is no statement (the engine steps over it)");
        break;
    }
  }
  line.text = text + pending_;
  pending_.clear();
  return line;
}

// Decodes statements from the procedure's code offset to its end, then checks the jumps against
// the statement starts found. The image stores no code length here, so the end is worked out from
// returns and forward jumps.
ProcedureCode Reader::Run() {
  ProcedureCode out;
  pos_ = proc_.codeOffset;
  if (!view_.Contains(pos_, 2)) {
    // Setting stop_ keeps the loop below from starting, so the result has no lines.
    ++problems_;
    stop_ = "<!the code offset " + Hex(proc_.codeOffset) + " lies outside the image>";
  }
  uint64_t furthest = 0;  // the furthest forward jump target so far
  while (stop_.empty()) {
    if (out.lines.size() >= kMaxStatements) {
      stop_ =
          "{more than " + std::to_string(kMaxStatements) + " statements; the rest is not shown}";
      break;
    }
    // Another procedure's first statement ends the decoding unless an earlier jump leads to it or
    // beyond. The procedure's own start is exempt, or nothing would be decoded.
    if (pos_ != proc_.codeOffset && pos_ <= UINT32_MAX &&
        std::binary_search(codeStarts_.begin(), codeStarts_.end(), static_cast<uint32_t>(pos_)) &&
        static_cast<uint64_t>(pos_) > furthest) {
      ++problems_;
      stop_ = "<!the code runs into another procedure's first statement without a return>";
      break;
    }
    bool isReturn = false;
    CodeLine line = Statement(isReturn);
    // A jump forward keeps the code going at least to its target; one that
    // leaves the image is reported below and extends nothing.
    if (line.jumps && line.target > static_cast<uint64_t>(pos_) && view_.Contains(line.target, 2)) {
      furthest = std::max<uint64_t>(furthest, line.target);
    }
    out.lines.push_back(std::move(line));
    // Tested after the line is stored, so that the statement which caused the halt is shown with
    // its mark.
    if (halted_) break;
    // A return ends the code only when no jump leads to what follows. With a jump to 0x40, a plain
    // return at 0x30 leaves the cursor at 0x32 and decoding goes on; one at 0x40 leaves it at 0x42
    // and ends it.
    if (isReturn && static_cast<uint64_t>(pos_) > furthest) break;
  }
  // The offset just after the last word read, so it is not itself part of the procedure.
  out.end = static_cast<uint32_t>(pos_);

  // Statement starts and jump targets sorted once: a procedure of many
  // statements and jumps stays O(n log n).
  std::vector<uint32_t> starts, targets;
  for (const CodeLine& l : out.lines) {
    starts.push_back(l.offset);
    if (l.jumps) targets.push_back(l.target);
  }
  std::sort(starts.begin(), starts.end());
  std::sort(targets.begin(), targets.end());
  // Jumps can be judged only now, since a forward target is not known to be a statement start
  // until the code there is decoded. The marks go straight onto the finished lines.
  for (CodeLine& l : out.lines) {
    if (!l.jumps) continue;
    if (!view_.Contains(l.target, 2)) {
      ++problems_;
      l.text += " <!the target lies outside the image>";
    } else if (!std::binary_search(starts.begin(), starts.end(), l.target)) {
      ++problems_;
      const bool inside = l.target >= proc_.codeOffset && l.target < out.end;
      l.text += inside ? " <!the target is inside a statement>"
                       : " <!the target lies outside this procedure>";
    }
  }
  for (CodeLine& l : out.lines) {
    if (std::binary_search(targets.begin(), targets.end(), l.offset)) l.isTarget = true;
  }
  out.problems = problems_;
  out.stop = stop_;
  out.calls = std::move(calls_);
  return out;
}

}  // namespace

Disassembler::Disassembler(const ModuleImage& image, const ProcedureTable& table)
    : image_(image), table_(table) {
  // Sorted for the binary search in Reader::Run; procedures that share a code offset leave one
  // entry.
  for (const ProcedureEntry& e : table.entries) codeStarts_.push_back(e.codeOffset);
  std::sort(codeStarts_.begin(), codeStarts_.end());
  codeStarts_.erase(std::unique(codeStarts_.begin(), codeStarts_.end()), codeStarts_.end());
}

ProcedureCode Disassembler::Decode(const ProcedureEntry& procedure) const {
  // A new Reader each time, so no cursor, halt or problem count passes from one procedure to the
  // next.
  return Reader(image_, table_, codeStarts_, procedure).Run();
}

std::string Disassembler::ParameterText(const ProcedureEntry& p, uint32_t word,
                                        bool& problem) const {
  problem = false;
  const uint16_t kind = static_cast<uint16_t>(word);
  const int16_t n = static_cast<int16_t>(word >> 16);
  const uint16_t storage = kind & kStorageMask;
  const uint16_t value = kind & tok::kKindMask;
  // Only plain locals and reference slots can receive an argument; module variables and indexed
  // forms are refused.
  if ((storage != kLocalPlain && storage != kRefPlain) || value < kKindInt || value > kKindReal ||
      (kind & ~(kStorageMask | tok::kKindMask)) != 0) {
    problem = true;
    return "<!" + Hex(word, 8) + " declares no parameter: the argument is not read>";
  }
  const bool ref = storage == kRefPlain;
  const std::string type = KindName(kind);
  // Must come before the range test, which would report a dropped parameter as an index outside
  // the slots.
  if (static_cast<uint16_t>(n) == tok::kDropParameter)
    return std::string(ref ? "ref " : "") + "_: " + type;
  const std::string name = std::string(ref ? "r" : "") +
                           static_cast<char>(KindLetter(kind) - 'A' + 'a') + std::to_string(n);
  const int32_t locals[] = {p.intLocals, p.uintLocals, p.stringLocals, p.realLocals};
  const int32_t refs[] = {p.intRefs, p.uintRefs, p.stringRefs, p.realRefs};
  const int32_t count = (ref ? refs : locals)[value - 1];
  // As examples, 0x00020101 gives "a2: int" and 0x00000182 gives "ref rb0: uint".
  std::string text = std::string(ref ? "ref " : "") + name + ": " + type;
  if (n < 0 || n >= count) {
    problem = true;
    text += " <!outside the " + std::to_string(count) + (ref ? " reference slots>" : " locals>");
  }
  return text;
}

// Turns cp932 bytes into quoted UTF-8 text. Bytes that form no character come out as \xNN, so that
// they can still be told apart in the listing.
std::string QuoteText(const std::string& s) {
  std::string out = "\"";
  auto escapeByte = [&out](uint8_t b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02X", b);
    out += buf;
  };
  for (size_t i = 0; i < s.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(s[i]);
    switch (b) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (b < 0x20 || b == 0x7F) {
      escapeByte(b);
      continue;
    }
    if (b < 0x80) {
      out += static_cast<char>(b);
      continue;
    }
    // A cp932 lead byte takes the next byte with it; single-byte katakana
    // stand alone; any other byte is no character (whatever a platform's
    // table makes of it).
    const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    const bool katakana = b >= 0xA1 && b <= 0xDF;
    // This leaves 0x80, 0xA0 and 0xFD to 0xFF.
    if (!lead && !katakana) {
      escapeByte(b);
      continue;
    }
    // A lead byte that ends the string has no partner; n is then 1 and the byte is escaped below.
    const size_t n = lead && i + 1 < s.size() ? 2 : 1;
    const std::string utf8 = Cp932ToUtf8(s.substr(i, n));
    // The three bytes are U+FFFD in UTF-8, the mark of a failed conversion; the original bytes are
    // shown instead of it.
    if ((lead && n == 1) || utf8.find("\xEF\xBF\xBD") != std::string::npos) {
      for (size_t k = 0; k < n; ++k) escapeByte(static_cast<uint8_t>(s[i + k]));
    } else {
      out += utf8;
    }
    // Steps over the second byte of a pair, which may have the value of a backslash, as in 0x83
    // 0x5C, and must not be escaped as one.
    i += n - 1;
  }
  return out + "\"";
}

}  // namespace pellamy::plw
