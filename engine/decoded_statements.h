#pragma once
// Decoded statements, by code offset: the commonest shapes of integer
// statement (an integer local or element assigned one operand or one
// operator on two; a conditional jump on such a value; an operand is a
// literal, a plain integer local, or an element of a module or local
// integer array with one subscript, a local or literal plus or minus a
// literal), read once from the stream and run without reading it again.
// Statements of other shapes whose expression is pure (integer or real
// variables, literals and operators) or a call's value are decoded whole,
// as the programs below; the rest are kept as General so they are not
// looked at again. The interpreter fills the table as statements first run
// and drops it when the image is written. Private to engine/.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/native_table.h"

namespace pellamy {

// A real statement decoded: an expression of plain real variables and
// real literals under + - * / and a prefix minus, kept in postfix order,
// for an assignment (=, +=, -=, *=) to a plain real or for a conditional
// jump on one ordering of two such expressions. Every operation of two
// singles is the double result rounded to single, as the evaluator
// computes it. The program reads and writes nothing until its last step,
// so anything out of the ordinary (a zero divisor, a local the frame
// lacks) leaves the statement to the general path, which reports it.
struct RealStep {
  enum Op : uint8_t { Local, Module, Literal, Add, Sub, Mul, Div, Neg };
  Op op = Literal;
  uint32_t value = 0;  // the variable's index or the literal's bits
};
inline constexpr uint32_t kMaxRealSteps = 24;
inline constexpr uint32_t kMaxRealStack = 8;
struct RealProgram {
  RealStep steps[kMaxRealSteps];
  uint8_t count = 0;
  uint8_t compare = 0;    // a branch's ordering token
  uint8_t statement = 0;  // an assignment's token
  bool moduleTarget = false;
  uint32_t target = 0;       // an assignment's variable index
  uint32_t realLocals = 0;   // locals the statement needs
  uint32_t moduleReals = 0;  // module reals it needs
  int32_t nesting = 0;       // expression nesting the general path would count, at most
};

// An integer statement decoded whole when it is no simpler shape: an
// assignment, a conditional jump or a return of an expression of plain
// integer locals, module integers, integer literals and elements of integer
// arrays with one subscript, under the integer operators (no range), the
// prefix operators + - ! ~ and parentheses, kept in postfix steps. As for
// reals, nothing is written before the last step, and a zero divisor or an
// element outside its array leaves the statement to the general path.
struct IntStep {
  enum Op : uint8_t { Local, Module, Literal, ModuleElement, LocalElement, Binary, Prefix };
  // What the runner's one switch dispatches on: a binary operator's token
  // (all below 0x100), else kOperandCode + op, so an operator costs one
  // dispatch, not two.
  static constexpr uint16_t kOperandCode = 0x100;
  static constexpr uint16_t CodeOf(Op op, uint16_t token) {
    return op == Binary ? token : static_cast<uint16_t>(kOperandCode + op);
  }
  Op op = Literal;
  uint16_t token = 0;  // Binary, Prefix: the operator's token
  uint16_t code = 0;   // CodeOf(op, token)
  uint32_t value = 0;  // the variable's index, the literal, or an element's base
};
inline constexpr uint32_t kMaxIntSteps = 32;
inline constexpr uint32_t kMaxIntStack = 8;
struct IntProgram {
  IntStep steps[kMaxIntSteps];
  uint8_t count = 0;
  uint32_t intLocals = 0;   // locals the statement needs
  uint32_t moduleInts = 0;  // plain module integers it needs
  int32_t nesting = 0;      // expression nesting the general path would count, at most
};

// A statement whose expression is a call of a procedure with plain
// integer parameters alone, or one binary operator between two operands of
// which at least one is such a call and the other a call, an integer
// literal or a plain integer local. The calls run as the general path runs
// them (Run reads the arguments from the stream); the operator applies to
// the values with their kinds (a procedure may return any), and a call that
// halts the run ends the expression with its value, as the general path,
// which reads no further once halted, does.
struct CallOperand {
  enum Kind : uint8_t { Literal, Local, Call };
  Kind kind = Literal;
  uint32_t value = 0;      // the literal, the local's index, or the procedure
  uint32_t arguments = 0;  // a call: the cursor after its selector
};
struct CallExpression {
  CallOperand a, b;
  uint16_t binary = 0;  // 0: a alone
};

struct FastValue {
  enum Kind : uint8_t { Literal, Local, ModuleElement, LocalElement };
  Kind kind = Literal;
  int32_t value = 0;  // the literal, the local's index, or an element's base
  int32_t sub = -1;   // an element's subscript local, -1 for none
  uint32_t add = 0;   // added to an element's subscript
};

struct FastStatement {
  // IntAssign, IntBranch and IntReturn run intPrograms[program] (an
  // IntAssign's target is `target`); CallAssign, CallBranch and CallReturn
  // run callExpressions[program]; RealAssign and RealBranch run
  // realPrograms[program].
  enum Shape : uint8_t {
    General,
    Assign,
    Branch,
    IntAssign,
    IntBranch,
    IntReturn,
    CallAssign,
    CallBranch,
    CallReturn,
    RealAssign,
    RealBranch
  };
  uint32_t key = 0;  // code offset + 1; 0: an empty slot
  Shape shape = General;
  uint8_t statement = 0;  // the statement token
  uint8_t binary = 0;     // the operator's token, 0 for a lone operand
  bool elements = false;  // an operand or the target is an element
  uint32_t locals = 0;    // integer locals the statement needs
  FastValue a, b;
  FastValue target;
  uint32_t next = 0;  // the cursor after the statement
  uint32_t jump = 0;  // a branch's target
  uint32_t program = 0;
};

// The most statements the table keeps, and the most programs of each kind:
// past them a statement runs the general way.
inline constexpr uint32_t kMaxFastStatements = 1u << 20;

// The table of decoded statements (open addressing on the code offset) and
// the programs they run. Entries hold no addresses, so the table may grow
// and move; a statement found is valid until the next Add or Clear.
class DecodedStatements {
 public:
  // The statement decoded at pc; nullptr when it has not been.
  const FastStatement* Find(Cursor pc) const {
    if (mask_ != 0) [[likely]] {
      for (uint32_t i = (pc >> 1) & mask_;; i = (i + 1) & mask_) {
        const FastStatement& s = table_[i];
        if (s.key == pc + 1) return &s;
        if (s.key == 0) break;
      }
    }
    return nullptr;
  }
  bool Full() const { return count_ + 1 > kMaxFastStatements; }
  // Keeps s (not yet in the table, and not Full); returns the kept copy.
  const FastStatement& Add(const FastStatement& s) {
    if ((count_ + 1) * 2 > table_.size()) {
      // Grown and filled again: entries hold no addresses.
      std::vector<FastStatement> old = std::move(table_);
      table_.assign(std::max<size_t>(64, old.size() * 2), FastStatement{});
      mask_ = static_cast<uint32_t>(table_.size() - 1);
      for (const FastStatement& e : old) {
        if (e.key == 0) continue;
        uint32_t i = ((e.key - 1) >> 1) & mask_;
        while (table_[i].key != 0) i = (i + 1) & mask_;
        table_[i] = e;
      }
    }
    uint32_t i = ((s.key - 1) >> 1) & mask_;
    while (table_[i].key != 0) i = (i + 1) & mask_;
    table_[i] = s;
    ++count_;
    return table_[i];
  }
  // Drops every statement and program; imageWrites is the image's write
  // count they are then good for.
  void Clear(uint64_t imageWrites) {
    table_.clear();
    intPrograms.clear();
    callExpressions.clear();
    realPrograms.clear();
    mask_ = 0;
    count_ = 0;
    imageWrites_ = imageWrites;
  }
  // Whether the image was written since the last Clear.
  bool Stale(uint64_t imageWrites) const { return imageWrites != imageWrites_; }

  std::vector<CallExpression> callExpressions;
  std::vector<IntProgram> intPrograms;
  std::vector<RealProgram> realPrograms;

 private:
  std::vector<FastStatement> table_;
  uint32_t mask_ = 0;  // table_.size() - 1, 0 while empty
  uint32_t count_ = 0;
  uint64_t imageWrites_ = 0;
};

}  // namespace pellamy
