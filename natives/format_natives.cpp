// Number formatting and parsing natives. The text and the numbers come from
// the core's own conversions (natives/number_text.h), not from the C
// library, so every build gives the same answers.
#include <cstdint>
#include <string>

#include "engine/script_engine.h"
#include "natives/natives.h"
#include "natives/number_text.h"

namespace pellamy {

namespace {

using Engine = ScriptEngine;

template <IntegerStyle Style>
void FormatIntegerVar(Engine& e, Cursor& c, CallFrame* f) {
  std::string* v = e.RefStringVar(c, f);
  int32_t value = e.EvalInt(c, f);
  int32_t width = e.EvalInt(c, f);
  *v = FormatInteger(static_cast<uint32_t>(value), Style, width);
}

template <IntegerStyle Style>
void FormatIntegerResult(Engine& e, Cursor& c, CallFrame* f) {
  int32_t value = e.EvalInt(c, f);
  int32_t width = e.EvalInt(c, f);
  e.SetResultString(FormatInteger(static_cast<uint32_t>(value), Style, width));
}

// The value is rounded to single precision first, an integer argument too.
void FormatRealVar(Engine& e, Cursor& c, CallFrame* f) {
  std::string* v = e.RefStringVar(c, f);
  float value = static_cast<float>(e.EvalReal(c, f));
  int32_t width = e.EvalInt(c, f);
  *v = FormatReal(value, width);
}

void FormatRealResult(Engine& e, Cursor& c, CallFrame* f) {
  float value = static_cast<float>(e.EvalReal(c, f));
  int32_t width = e.EvalInt(c, f);
  e.SetResultString(FormatReal(value, width));
}

// A text without a number leaves the variable as it was.
template <IntegerStyle Style>
void ParseIntegerVar(Engine& e, Cursor& c, CallFrame* f) {
  int32_t* r = e.RefIntVar(c, f);
  std::string text = e.EvalString(c, f);
  uint32_t value;
  if (ScanInteger(text, Style, value)) *r = static_cast<int32_t>(value);
}

// A text without a number gives 0.
template <IntegerStyle Style>
void ParseIntegerResult(Engine& e, Cursor& c, CallFrame* f) {
  std::string text = e.EvalString(c, f);
  uint32_t value = 0;
  ScanInteger(text, Style, value);
  e.SetResultInt(static_cast<int32_t>(value));
}

void ParseRealVar(Engine& e, Cursor& c, CallFrame* f) {
  float* r = e.RefRealVar(c, f);
  std::string text = e.EvalString(c, f);
  float value;
  if (ScanReal(text, value)) *r = value;
}

void ParseRealResult(Engine& e, Cursor& c, CallFrame* f) {
  std::string text = e.EvalString(c, f);
  float value = 0.0f;
  ScanReal(text, value);
  e.SetResultReal(value);
}

}  // namespace

void RegisterFormatNatives(NativeTable& table) {
  RegisterNative(table, NativeId::FormatHexUpperVar, FormatIntegerVar<IntegerStyle::HexUpper>);
  RegisterNative(table, NativeId::FormatHexLowerVar, FormatIntegerVar<IntegerStyle::HexLower>);
  RegisterNative(table, NativeId::FormatDecimalVar, FormatIntegerVar<IntegerStyle::Decimal>);
  RegisterNative(table, NativeId::FormatOctalVar, FormatIntegerVar<IntegerStyle::Octal>);
  RegisterNative(table, NativeId::FormatRealVar, FormatRealVar);
  RegisterNative(table, NativeId::FormatHexUpper, FormatIntegerResult<IntegerStyle::HexUpper>);
  RegisterNative(table, NativeId::FormatHexLower, FormatIntegerResult<IntegerStyle::HexLower>);
  RegisterNative(table, NativeId::FormatDecimal, FormatIntegerResult<IntegerStyle::Decimal>);
  RegisterNative(table, NativeId::FormatOctal, FormatIntegerResult<IntegerStyle::Octal>);
  RegisterNative(table, NativeId::FormatReal, FormatRealResult);
  RegisterNative(table, NativeId::ParseHexVar, ParseIntegerVar<IntegerStyle::HexUpper>);
  RegisterNative(table, NativeId::ParseDecimalVar, ParseIntegerVar<IntegerStyle::Decimal>);
  RegisterNative(table, NativeId::ParseOctalVar, ParseIntegerVar<IntegerStyle::Octal>);
  RegisterNative(table, NativeId::ParseRealVar, ParseRealVar);
  RegisterNative(table, NativeId::ParseHex, ParseIntegerResult<IntegerStyle::HexUpper>);
  RegisterNative(table, NativeId::ParseDecimal, ParseIntegerResult<IntegerStyle::Decimal>);
  RegisterNative(table, NativeId::ParseOctal, ParseIntegerResult<IntegerStyle::Octal>);
  RegisterNative(table, NativeId::ParseReal, ParseRealResult);
}

}  // namespace pellamy
