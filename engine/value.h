#pragma once
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

namespace pellamy {

// Kinds of value, numbered as the token stream and the result register
// number them. The low three bits of every variable token kind are one of
// these.
enum class ValueKind : uint32_t { Int = 1, UInt = 2, String = 3, Real = 4 };

// A number inside the evaluator: a kind (Int, UInt or Real) and the raw 32
// bits. Several operators act on the bits whatever the kind, so the payload
// is kept as bits, never as a union that forgets which member was written.
struct NumericValue {
  uint32_t bits = 0;
  ValueKind kind = ValueKind::Int;

  static NumericValue Int(int32_t v) { return {static_cast<uint32_t>(v), ValueKind::Int}; }
  static NumericValue UInt(uint32_t v) { return {v, ValueKind::UInt}; }
  static NumericValue Real(float v) { return {std::bit_cast<uint32_t>(v), ValueKind::Real}; }

  bool IsReal() const { return kind == ValueKind::Real; }
  float AsFloat() const { return std::bit_cast<float>(bits); }
};

// The canonical true string: one byte 0x01. False is the empty string.
inline constexpr char kTrueByte = '\x01';
inline std::string TruthString(bool value) {
  return value ? std::string(1, kTrueByte) : std::string();
}

// Real to integer: truncate toward zero to 64 bits and keep the low 32.
// NaN and values outside the 64-bit range give 0, the low half of the
// processor's "integer indefinite" answer for them.
inline uint32_t TruncateRealBits(double r) {
  constexpr double kTwo63 = 9223372036854775808.0;
  if (!(r > -kTwo63 && r < kTwo63)) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(r)));
}
inline int32_t TruncateReal(double r) { return static_cast<int32_t>(TruncateRealBits(r)); }

// A number as a real, each integer kind converted exactly by its kind.
inline double NumericToDouble(NumericValue v) {
  switch (v.kind) {
    case ValueKind::Real:
      return static_cast<double>(v.AsFloat());
    case ValueKind::UInt:
      return static_cast<double>(v.bits);
    default:
      return static_cast<double>(static_cast<int32_t>(v.bits));
  }
}

// True when not zero: an integer payload other than 0, a real other than
// 0.0 (-0.0 counts as zero).
inline bool NumericTruth(NumericValue v) { return v.IsReal() ? v.AsFloat() != 0.0f : v.bits != 0; }

// The engine's last result in five views, always written together by one
// of the setters of ScriptEngine.
struct ResultRegister {
  ValueKind kind = ValueKind::Int;
  int32_t intValue = 0;
  uint32_t uintValue = 0;
  std::string textValue;
  float realValue = 0.0f;

  void SetInt(int32_t v) {
    kind = ValueKind::Int;
    intValue = v;
    uintValue = static_cast<uint32_t>(v);
    SetTruth(v != 0);
    realValue = static_cast<float>(v);
  }
  void SetUInt(uint32_t v) {
    kind = ValueKind::UInt;
    intValue = static_cast<int32_t>(v);
    uintValue = v;
    SetTruth(v != 0);
    realValue = static_cast<float>(v);
  }
  void SetString(std::string s) {
    kind = ValueKind::String;
    const bool nonEmpty = !s.empty();
    intValue = nonEmpty ? 1 : 0;
    uintValue = static_cast<uint32_t>(intValue);
    textValue = std::move(s);
    textTruth_ = kTextOther;
    realValue = nonEmpty ? 1.0f : 0.0f;
  }
  void SetReal(float r) {
    kind = ValueKind::Real;
    intValue = TruncateReal(r);
    uintValue = static_cast<uint32_t>(intValue);
    SetTruth(r != 0.0f);
    realValue = r;
  }

  // The result read in a numeric context: strings count as their Int view.
  NumericValue Numeric() const {
    switch (kind) {
      case ValueKind::UInt:
        return NumericValue::UInt(uintValue);
      case ValueKind::Real:
        return NumericValue::Real(realValue);
      default:
        return NumericValue::Int(intValue);
    }
  }

 private:
  // Keeps the buffer, so a run of numeric results allocates nothing; a
  // result of the same truth as the last leaves the text untouched.
  void SetTruth(bool t) {
    if (textTruth_ == static_cast<int8_t>(t)) return;
    if (t) {
      textValue.assign(1, kTrueByte);
    } else {
      textValue.clear();
    }
    textTruth_ = static_cast<int8_t>(t);
  }
  // What textValue holds: TruthString(false), TruthString(true), or
  // kTextOther (a string result); only the setters write it.
  static constexpr int8_t kTextOther = -1;
  int8_t textTruth_ = 0;
};

}  // namespace pellamy
