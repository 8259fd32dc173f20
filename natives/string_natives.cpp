// String natives: byte strings, byte positions and byte counts. None of them
// knows double-byte characters; a cut may fall inside one. Positions and
// counts are compared with lengths as unsigned 32-bit numbers, so a negative
// one behaves like a very large one.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/script_engine.h"
#include "host/collate.h"
#include "natives/native_functions.h"

namespace pellamy {

namespace {

using Engine = ScriptEngine;

uint32_t Length(std::string_view s) { return static_cast<uint32_t>(s.size()); }

// The platform comparison reads texts as NUL-terminated, so a text holding
// a 0 byte (SetCharCodeAt can store one) compares by its part before it.
std::string UpToNul(std::string_view s) { return std::string(s.substr(0, s.find('\0'))); }

int32_t Compare(Engine& e, std::string_view a, std::string_view b) {
  return e.GetHost().collate->Compare(UpToNul(a), UpToNul(b));
}

// Piece of the unclamped pair: min(count, len - pos) bytes from a position
// 0 ... len; a position beyond the end gives the empty string.
std::string Piece(std::string_view s, int32_t pos, int32_t count) {
  uint32_t p = static_cast<uint32_t>(pos);
  if (p > Length(s)) return std::string();
  return std::string(s.substr(p, static_cast<uint32_t>(count)));
}

int32_t ByteAt(std::string_view s, int32_t index) {
  uint32_t i = static_cast<uint32_t>(index);
  return i < Length(s) ? static_cast<uint8_t>(s[i]) : 0;
}

std::string Left(std::string_view s, int32_t n) {
  uint32_t k = static_cast<uint32_t>(n);
  return std::string(k < Length(s) ? s.substr(0, k) : s);
}

std::string Right(std::string_view s, int32_t n) {
  uint32_t k = static_cast<uint32_t>(n);
  return std::string(k < Length(s) ? s.substr(Length(s) - k) : s);
}

std::string From(std::string_view s, int32_t pos) {
  uint32_t p = static_cast<uint32_t>(pos);
  return p < Length(s) ? std::string(s.substr(p)) : std::string();
}

std::string Mid(std::string_view s, int32_t pos, int32_t count) {
  uint32_t p = static_cast<uint32_t>(pos);
  if (p >= Length(s)) return std::string();
  uint32_t end = p + static_cast<uint32_t>(count);  // 32-bit sum, compared unsigned
  return std::string(end < Length(s) ? s.substr(p, static_cast<uint32_t>(count)) : s.substr(p));
}

}  // namespace

namespace natives {

void StringSet(Engine& e, Cursor& c, CallFrame* f) {
  std::string* v = e.RefStringVar(c, f);
  *v = e.EvalString(c, f);
  e.SetResultString(*v);
}

void StringAppend(Engine& e, Cursor& c, CallFrame* f) {
  std::string* v = e.RefStringVar(c, f);
  std::string s = e.EvalString(c, f);
  if (e.StringFits(v->size(), s.size())) *v += s;
  e.SetResultString(*v);
}

void StringCompareVar(Engine& e, Cursor& c, CallFrame* f) {
  int32_t* r = e.RefIntVar(c, f);
  auto a = e.BorrowString(c, f);
  auto b = e.BorrowString(c, f);
  *r = Compare(e, a.View(), b.View());
}

void StringLengthVar(Engine& e, Cursor& c, CallFrame* f) {
  int32_t* r = e.RefIntVar(c, f);
  *r = static_cast<int32_t>(Length(e.BorrowString(c, f).View()));
}

void SubstringVar(Engine& e, Cursor& c, CallFrame* f) {
  std::string* v = e.RefStringVar(c, f);
  auto s = e.BorrowString(c, f);
  int32_t pos = e.EvalInt(c, f);
  int32_t count = e.EvalInt(c, f);
  std::string piece = Piece(s.View(), pos, count);
  if (e.StringFitsAs(v->size(), piece.size())) *v = std::move(piece);
}

void CharCodeAtVar(Engine& e, Cursor& c, CallFrame* f) {
  int32_t* r = e.RefIntVar(c, f);
  auto s = e.BorrowString(c, f);
  int32_t index = e.EvalInt(c, f);
  *r = ByteAt(s.View(), index);
}

void SetCharCodeAt(Engine& e, Cursor& c, CallFrame* f) {
  std::string* v = e.RefStringVar(c, f);
  int32_t index = e.EvalInt(c, f);
  int32_t code = e.EvalInt(c, f);
  uint32_t i = static_cast<uint32_t>(index);
  // The length stays; a stored 0 byte stays inside the string.
  if (i < Length(*v)) (*v)[i] = static_cast<char>(code & 0xFF);
  e.SetResultString(*v);
}

void StringCompare(Engine& e, Cursor& c, CallFrame* f) {
  auto a = e.BorrowString(c, f);
  auto b = e.BorrowString(c, f);
  e.SetResultInt(Compare(e, a.View(), b.View()));
}

void StringLength(Engine& e, Cursor& c, CallFrame* f) {
  e.SetResultInt(static_cast<int32_t>(Length(e.BorrowString(c, f).View())));
}

void Substring(Engine& e, Cursor& c, CallFrame* f) {
  auto s = e.BorrowString(c, f);
  int32_t pos = e.EvalInt(c, f);
  int32_t count = e.EvalInt(c, f);
  e.SetResultString(Piece(s.View(), pos, count));
}

void CharCodeAt(Engine& e, Cursor& c, CallFrame* f) {
  auto s = e.BorrowString(c, f);
  int32_t index = e.EvalInt(c, f);
  e.SetResultInt(ByteAt(s.View(), index));
}

void StringLeft(Engine& e, Cursor& c, CallFrame* f) {
  auto s = e.BorrowString(c, f);
  int32_t n = e.EvalInt(c, f);
  e.SetResultString(Left(s.View(), n));
}

void StringRight(Engine& e, Cursor& c, CallFrame* f) {
  auto s = e.BorrowString(c, f);
  int32_t n = e.EvalInt(c, f);
  e.SetResultString(Right(s.View(), n));
}

void StringFrom(Engine& e, Cursor& c, CallFrame* f) {
  auto s = e.BorrowString(c, f);
  int32_t pos = e.EvalInt(c, f);
  e.SetResultString(From(s.View(), pos));
}

void StringMid(Engine& e, Cursor& c, CallFrame* f) {
  auto s = e.BorrowString(c, f);
  int32_t pos = e.EvalInt(c, f);
  int32_t count = e.EvalInt(c, f);
  e.SetResultString(Mid(s.View(), pos, count));
}

}  // namespace natives

}  // namespace pellamy
