#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/tokens.h"

// The language's spellings of the token stream's operators, and what the
// code generator needs beside the engine's token table (engine/tokens.h,
// which the engine, this compiler and the disassembler all read).
namespace pellamy::lang {

// Binary numeric operators as the source writes them; the range test
// "a in b .. c" is kInRange with kRangeTo.
// clang-format off
#define PELLAMY_LANG_BINARY(X) \
  X(LogOr, "||") \
  X(LogAnd, "&&") \
  X(BitOr, "|") \
  X(BitXor, "^") \
  X(BitAnd, "&") \
  X(Eq, "==") \
  X(Ne, "!=") \
  X(Lt, "<") \
  X(Gt, ">") \
  X(Le, "<=") \
  X(Ge, ">=") \
  X(InRange, "in") \
  X(RangeTo, "..") \
  X(Shl, "<<") \
  X(Shr, ">>") \
  X(Add, "+") \
  X(Sub, "-") \
  X(Mul, "*") \
  X(Div, "/") \
  X(Mod, "%")
// clang-format on

// Prefix operators: casts and bit relabels are written like calls.
// clang-format off
#define PELLAMY_LANG_PREFIX(X) \
  X(ToInt, "int") \
  X(ToUInt, "uint") \
  X(ToReal, "real") \
  X(Plus, "+") \
  X(Neg, "-") \
  X(Not, "!") \
  X(BitNot, "~") \
  X(AsInt, "asint") \
  X(AsUInt, "asuint")
// clang-format on

// Level of a numeric operator token (1 loosest), tok::kPrimaryLevel for
// anything else.
int NumericLevel(uint16_t token);
const char* OperatorSpelling(uint16_t token);
// The binary operator of that spelling, 0 for a spelling that is none. The
// lexer asks once per punctuation token, so the parser compares tokens.
uint16_t BinaryOperatorSpelled(std::string_view spelling);
// The error of a binary operator between two texts, or a text and a number,
// that no text takes: the checker's and the constants' one message.
std::string MixedOperandsMessage(uint16_t token, bool bothTexts);

// Levels of a string expression (inside kStrOpen), loosest first.
inline constexpr int kStrEqualityLevel = 1;
inline constexpr int kStrOrderLevel = 2;
inline constexpr int kStrRangeLevel = 3;
inline constexpr int kStrConcatLevel = 4;
inline constexpr int kStrPrimaryLevel = 5;

// Whether a binary numeric operator is one of the six comparisons.
bool IsComparison(uint16_t token);

// The string operator standing for a numeric one between texts.
uint16_t StringOperator(uint16_t numericToken);
int StringLevel(uint16_t stringToken);

// Variable token kinds are a storage base plus the value kind.
inline constexpr uint16_t kModuleBase = tok::kModuleInt & ~tok::kKindMask;
inline constexpr uint16_t kModuleIndexedBase = tok::kModuleIntIndexed & ~tok::kKindMask;
inline constexpr uint16_t kLocalBase = tok::kLocalInt & ~tok::kKindMask;
inline constexpr uint16_t kLocalIndexedBase = tok::kLocalIntIndexed & ~tok::kKindMask;
inline constexpr uint16_t kRefBase = tok::kRefInt & ~tok::kKindMask;
// N of a plain token is the element index, 0 .. kMaxPlainIndex.
inline constexpr int32_t kMaxPlainIndex = 0x7FFF;

}  // namespace pellamy::lang
