#pragma once
// Decoded statements' expressions (the engine's own; see
// ScriptEngine::FastStatement).
#include <cstdint>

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

}  // namespace pellamy
