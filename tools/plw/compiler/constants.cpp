/*
 * Folds a constant expression tree to a single value by walking it recursively. Both entry points
 * run the same evaluator and differ only in where its errors go: to the caller's diagnostics or to
 * a set that is thrown away. Literals and table lookups supply the leaves; numeric operators
 * convert their operands to NumericValue, compute and convert back, while joining and comparing
 * texts works on the strings themselves. The first failure ends the evaluation, and out is written
 * only on success.
 */
#include "tools/plw/compiler/constants.h"

#include <vector>

#include "engine/arithmetic.h"
#include "tools/plw/compiler/operators.h"

namespace pellamy::lang {

// The kind decides how the bits are read later: 0xFFFFFFFF is -1 as Int and 4294967295 as UInt.
ConstValue ConstValue::Integer(Kind kind, uint32_t bits) {
  ConstValue v;
  v.kind = kind;
  v.bits = bits;
  return v;
}

ConstValue ConstValue::Real(float r) {
  ConstValue v;
  v.kind = Kind::Real;
  v.real = r;
  return v;
}

ConstValue ConstValue::Text(std::string text, bool truth) {
  ConstValue v;
  v.kind = Kind::String;
  v.text = std::move(text);
  v.truth = truth;
  return v;
}

double ConstValue::AsDouble() const { return NumericToDouble(Numeric()); }

NumericValue ConstValue::Numeric() const {
  switch (kind) {
    case Kind::Real:
      return NumericValue::Real(real);
    case Kind::UInt:
      return NumericValue::UInt(bits);
    case Kind::String:
      // Only emptiness counts, not the content, so the text "0" gives 1.
      return NumericValue::Int(text.empty() ? 0 : 1);
    default:
      return NumericValue::Int(static_cast<int32_t>(bits));
  }
}

namespace {

// The result takes the kind the engine gave it, so a chain of operators may change kind from one
// step to the next.
ConstValue FromNumeric(NumericValue v) {
  switch (v.kind) {
    case ValueKind::Real:
      return ConstValue::Real(v.AsFloat());
    case ValueKind::UInt:
      return ConstValue::Integer(Kind::UInt, v.bits);
    default:
      return ConstValue::Integer(Kind::Int, v.bits);
  }
}

// Where the operands' kinds allow what the checker allows of the same
// expression at run time: numbers, texts joined and compared, and the
// truth value of a comparison of texts standing for 1 or 0.
class ConstEvaluator {
 public:
  ConstEvaluator(const ConstantTable& consts, Diagnostics& diag) : consts_(consts), diag_(diag) {}

  bool Eval(const Expr& e, ConstValue& out) {
    switch (e.what) {
      case ExprKind::IntLit:
        out = ConstValue::Integer(e.unsignedLit ? Kind::UInt : Kind::Int, e.integer);
        return true;
      case ExprKind::RealLit:
        out = ConstValue::Real(e.real);
        return true;
      case ExprKind::StrLit:
        // A folded text comparison keeps its truth (set by the checker).
        out = ConstValue::Text(e.text, e.truth);
        return true;
      case ExprKind::Name: {
        auto it = consts_.find(e.name);
        // Only names already in the table resolve, so a constant has to be entered before another
        // expression can use it.
        if (it == consts_.end()) return Fail(e, Quote(e.name) + " is not a constant");
        out = it->second;
        return true;
      }
      case ExprKind::Prefix:
        return Prefix(e, out);
      case ExprKind::Binary:
        return Binary(e, out);
      case ExprKind::Range:
        return Range(e, out);
      default:
        return Fail(e, "expected a constant value");
    }
  }

 private:
  bool Fail(const Expr& e, const std::string& message) {
    diag_.Error(e.at, message);
    return false;
  }

  // A number where one is wanted: a truth text is 1 or 0, other texts are
  // numbers only where a condition is wanted (anyText).
  bool Number(const Expr& e, const ConstValue& v, bool anyText, uint16_t op, NumericValue& out) {
    if (v.kind == Kind::String && !v.truth && !anyText)
      return Fail(e, "operator " + Quote(OperatorSpelling(op)) + " needs a number");
    out = v.Numeric();
    return true;
  }

  bool Prefix(const Expr& e, ConstValue& out) {
    ConstValue a;
    if (!Eval(*e.kids[0], a)) return false;
    NumericValue v, r;
    // The logical not accepts any text, since it asks for a condition; the other prefix operators
    // take a text only when it is a truth value.
    if (!Number(e, a, e.op == tok::kNot, e.op, v)) return false;
    if (arith::Prefix(e.op, v, r) != arith::Status::Ok) return Fail(e, "expected a constant value");
    out = FromNumeric(r);
    return true;
  }

  // A left-grouped chain (a + b + c ...) as a loop: it may be longer than
  // the stack is deep.
  bool Binary(const Expr& e, ConstValue& out) {
    std::vector<const Expr*> chain;
    // Collects the operators from the outermost inwards along the left operands. For 10 - 3 - 2
    // the chain holds the "- 2" node, then the "- 3" node; read backwards from 10 it gives 7, then
    // 5.
    for (const Expr* n = &e; n->what == ExprKind::Binary; n = n->kids[0].get()) chain.push_back(n);
    ConstValue a;
    if (!Eval(*chain.back()->kids[0], a)) return false;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      ConstValue b, r;
      // The right operand is evaluated even when the left one already decides an && or ||, so 0 &&
      // (1 / 0) is an error here. Nesting on the right still recurses.
      if (!Eval(*(*it)->kids[1], b) || !Combine(**it, a, b, r)) return false;
      a = std::move(r);
    }
    out = std::move(a);
    return true;
  }

  bool Combine(const Expr& e, const ConstValue& a, const ConstValue& b, ConstValue& out) {
    const bool logical = e.op == tok::kLogAnd || e.op == tok::kLogOr;
    const bool sa = a.kind == Kind::String, sb = b.kind == Kind::String;
    // This comes before the numeric path, so two truth texts under + are joined, not added: ("a"
    // == "a") + ("b" == "b") is a text of two 0x01 bytes that no longer counts as a truth value.
    // With a number on one side, ("a" == "a") + 1 goes on to the arithmetic and gives 2.
    if (sa && sb && !logical) {
      if (e.op == tok::kAdd) {
        out = ConstValue::Text(a.text + b.text);
        return true;
      }
      if (IsComparison(e.op)) {
        bool v = false;
        arith::TextComparison(StringOperator(e.op), a.text, b.text, v);
        out = ConstValue::Text(TruthString(v), true);
        return true;
      }
    }
    // Past this point a text operand is either a truth value or stands under && or ||, where any
    // text is a condition.
    if (!logical && ((sa && !a.truth) || (sb && !b.truth))) {
      return Fail(e, MixedOperandsMessage(e.op, sa && sb));
    }
    NumericValue x, y, r;
    if (!Number(e, a, logical, e.op, x) || !Number(e, b, logical, e.op, y)) return false;
    switch (arith::Binary(e.op, x, y, r)) {
      case arith::Status::Ok:
        out = FromNumeric(r);
        return true;
      case arith::Status::DivisionByZero:
        // Reported at the divisor, not at the operator.
        return Fail(*e.kids[1], "division by zero in a constant");
      default:
        return Fail(e, "expected a constant value");
    }
  }

  bool Range(const Expr& e, ConstValue& out) {
    ConstValue v[3];
    bool allText = true, anyText = false;
    for (size_t i = 0; i < 3; ++i) {
      if (!Eval(*e.kids[i], v[i])) return false;
      allText = allText && v[i].kind == Kind::String;
      anyText = anyText || (v[i].kind == Kind::String && !v[i].truth);
    }
    // Three texts are compared as texts even if some are truth values. In a mix with numbers,
    // truth values count as 1 or 0, and any other text is refused.
    if (allText) {
      out =
          ConstValue::Text(TruthString(arith::TextInRange(v[0].text, v[1].text, v[2].text)), true);
      return true;
    }
    if (anyText) return Fail(e, "a range test compares three numbers or three texts");
    out = FromNumeric(arith::InRange(v[0].Numeric(), v[1].Numeric(), v[2].Numeric()));
    return true;
  }

  const ConstantTable& consts_;
  Diagnostics& diag_;
};

}  // namespace

bool EvaluateConstant(const Expr& e, const ConstantTable& consts, ConstValue& out,
                      Diagnostics& diag) {
  return ConstEvaluator(consts, diag).Eval(e, out);
}

bool TryConstant(const Expr& e, const ConstantTable& consts, ConstValue& out) {
  // Collects the errors of the attempt and is dropped on return, so a caller can probe an
  // expression without failing the build.
  Diagnostics quiet("");
  return ConstEvaluator(consts, quiet).Eval(e, out);
}

}  // namespace pellamy::lang
