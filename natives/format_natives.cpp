// Number formatting and parsing natives. The text and the numbers come from
// the core's own conversions (natives/number_text.h), not from the C
// library, so every build gives the same answers.
#include <cstdint>
#include <string>

#include "engine/script_engine.h"
#include "natives/native_functions.h"
#include "natives/number_text.h"

namespace pellamy {

namespace {

using Engine = ScriptEngine;

// Takes the arguments in script order: target variable, value, width. Each call moves the shared
// cursor on, so swapping two of them would read the wrong argument. The store comes last, so a
// value or width expression that mentions the variable still sees its old text.
template <IntegerStyle Style>
void FormatIntegerVar(Engine& e, Cursor& c, CallFrame* f) {
  std::string* v = e.RefStringVar(c, f);
  int32_t value = e.EvalInt(c, f);
  int32_t width = e.EvalInt(c, f);
  *v = FormatInteger(static_cast<uint32_t>(value), Style, width);
}

// The same conversion for use inside an expression: there is no target variable, so the value is
// the first argument and the text becomes the native's result. The cast hands over the bit
// pattern, so -1 arrives as 0xFFFFFFFF.
template <IntegerStyle Style>
void FormatIntegerResult(Engine& e, Cursor& c, CallFrame* f) {
  int32_t value = e.EvalInt(c, f);
  int32_t width = e.EvalInt(c, f);
  e.SetResultString(FormatInteger(static_cast<uint32_t>(value), Style, width));
}

void FormatRealResult(Engine& e, Cursor& c, CallFrame* f) {
  // Narrowed before formatting, so the text shows the single-precision value and matches what
  // FormatRealVar writes for the same argument.
  float value = static_cast<float>(e.EvalReal(c, f));
  int32_t width = e.EvalInt(c, f);
  e.SetResultString(FormatReal(value, width));
}

// A text without a number leaves the variable as it was.
template <IntegerStyle Style>
void ParseIntegerVar(Engine& e, Cursor& c, CallFrame* f) {
  int32_t* r = e.RefIntVar(c, f);
  std::string text = e.EvalString(c, f);
  // Left unset on purpose: it is read only after ScanInteger reports a number.
  uint32_t value;
  if (ScanInteger(text, Style, value)) *r = static_cast<int32_t>(value);
}

// A text without a number gives 0.
template <IntegerStyle Style>
void ParseIntegerResult(Engine& e, Cursor& c, CallFrame* f) {
  std::string text = e.EvalString(c, f);
  // The scan's answer is ignored below, so this zero is what a text without a number yields.
  uint32_t value = 0;
  ScanInteger(text, Style, value);
  e.SetResultInt(static_cast<int32_t>(value));
}

void ParseRealResult(Engine& e, Cursor& c, CallFrame* f) {
  std::string text = e.EvalString(c, f);
  float value = 0.0f;
  ScanReal(text, value);
  e.SetResultReal(value);
}

}  // namespace

namespace natives {

// The value is rounded to single precision first, an integer argument too.
void FormatRealVar(Engine& e, Cursor& c, CallFrame* f) {
  std::string* v = e.RefStringVar(c, f);
  // Above 2 to the power 24 not every integer survives: 16777217 becomes 16777216.
  float value = static_cast<float>(e.EvalReal(c, f));
  int32_t width = e.EvalInt(c, f);
  *v = pellamy::FormatReal(value, width);
}

// Like ParseIntegerVar, stores only when a number was found; the script gets no other sign of
// failure.
void ParseRealVar(Engine& e, Cursor& c, CallFrame* f) {
  float* r = e.RefRealVar(c, f);
  std::string text = e.EvalString(c, f);
  float value;
  if (ScanReal(text, value)) *r = value;
}

void FormatHexUpperVar(Engine& e, Cursor& c, CallFrame* f) {
  FormatIntegerVar<IntegerStyle::HexUpper>(e, c, f);
}
void FormatHexLowerVar(Engine& e, Cursor& c, CallFrame* f) {
  FormatIntegerVar<IntegerStyle::HexLower>(e, c, f);
}
void FormatOctalVar(Engine& e, Cursor& c, CallFrame* f) {
  FormatIntegerVar<IntegerStyle::Octal>(e, c, f);
}
// Parsing has a single hexadecimal form, which passes HexUpper; HexLower is used for formatting
// only.
void ParseHexVar(Engine& e, Cursor& c, CallFrame* f) {
  ParseIntegerVar<IntegerStyle::HexUpper>(e, c, f);
}
void ParseOctalVar(Engine& e, Cursor& c, CallFrame* f) {
  ParseIntegerVar<IntegerStyle::Octal>(e, c, f);
}
void FormatDecimalVar(Engine& e, Cursor& c, CallFrame* f) {
  FormatIntegerVar<IntegerStyle::Decimal>(e, c, f);
}
void ParseDecimalVar(Engine& e, Cursor& c, CallFrame* f) {
  ParseIntegerVar<IntegerStyle::Decimal>(e, c, f);
}
void FormatHexUpper(Engine& e, Cursor& c, CallFrame* f) {
  FormatIntegerResult<IntegerStyle::HexUpper>(e, c, f);
}
void FormatHexLower(Engine& e, Cursor& c, CallFrame* f) {
  FormatIntegerResult<IntegerStyle::HexLower>(e, c, f);
}
void FormatDecimal(Engine& e, Cursor& c, CallFrame* f) {
  FormatIntegerResult<IntegerStyle::Decimal>(e, c, f);
}
void FormatOctal(Engine& e, Cursor& c, CallFrame* f) {
  FormatIntegerResult<IntegerStyle::Octal>(e, c, f);
}
// Within natives this name hides the converter of the same name, so FormatRealVar has to qualify
// its call, while FormatRealResult sits outside and does not.
void FormatReal(Engine& e, Cursor& c, CallFrame* f) { FormatRealResult(e, c, f); }
void ParseHex(Engine& e, Cursor& c, CallFrame* f) {
  ParseIntegerResult<IntegerStyle::HexUpper>(e, c, f);
}
void ParseDecimal(Engine& e, Cursor& c, CallFrame* f) {
  ParseIntegerResult<IntegerStyle::Decimal>(e, c, f);
}
void ParseOctal(Engine& e, Cursor& c, CallFrame* f) {
  ParseIntegerResult<IntegerStyle::Octal>(e, c, f);
}
void ParseReal(Engine& e, Cursor& c, CallFrame* f) { ParseRealResult(e, c, f); }

}  // namespace natives

}  // namespace pellamy
