#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "engine/value.h"
#include "tools/plw/compiler/ast.h"
#include "tools/plw/compiler/diagnostics.h"

namespace pellamy::lang {

// A compile-time value: of a constant, an id, an extent, a step.
struct ConstValue {
  Kind kind = Kind::Int;
  uint32_t bits = 0;  // Int and UInt
  float real = 0;
  std::string text;  // String (cp932)
  // A text that is the truth value of a text comparison (the one byte 0x01
  // or empty): it may stand where a number is wanted, as 1 or 0.
  bool truth = false;

  static ConstValue Integer(Kind kind, uint32_t bits);
  static ConstValue Real(float r);
  static ConstValue Text(std::string text, bool truth = false);
  double AsDouble() const;
  // The value as the engine holds a number; a text counts as 1 or 0.
  NumericValue Numeric() const;
};

using ConstantTable = std::map<std::string, ConstValue>;

// The value of a constant expression, computed by the engine's own
// operators (engine/arithmetic.h), so that a folded constant is what the
// same expression gives at run time. False, with the errors in diag, when
// the expression is not constant or cannot be computed (a zero divisor).
// Names refer to the module's constants.
bool EvaluateConstant(const Expr& e, const ConstantTable& consts, ConstValue& out,
                      Diagnostics& diag);

// The same without reporting anything: false when e is not a constant
// expression or its value cannot be computed.
bool TryConstant(const Expr& e, const ConstantTable& consts, ConstValue& out);

}  // namespace pellamy::lang
