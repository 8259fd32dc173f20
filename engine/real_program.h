#pragma once
// Decoded real statements (the engine's own; see ScriptEngine::FastStatement).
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
  uint32_t target = 0;         // an assignment's variable index
  uint32_t realLocals = 0;     // locals the statement needs
  uint32_t moduleReals = 0;    // module reals it needs
  int32_t nesting = 0;         // expression nesting the general path would count, at most
};

}  // namespace pellamy
