/*
 * Answers questions about operators from small constant tables, expanded from the X-macro lists in
 * the headers, so that an operator added to a list is found here too. The lexer turns spellings
 * into tokens with it and the parser asks for binding levels. Operators between texts have tokens
 * and levels of their own, mapped by switches.
 */
#include "tools/plw/compiler/operators.h"

namespace pellamy::lang {

namespace {

struct Level {
  uint16_t token;
  int level;
};
const Level kLevels[] = {
#define PELLAMY_X(name, token, level) {token, level},
    PELLAMY_NUMERIC_BINARY(PELLAMY_X) PELLAMY_NUMERIC_PREFIX(PELLAMY_X)
#undef PELLAMY_X
};

struct Spelling {
  uint16_t token;
  std::string_view text;  // a literal, so text.data() ends with NUL
};
const Spelling kBinarySpellings[] = {
#define PELLAMY_X(name, text) {tok::k##name, text},
    PELLAMY_LANG_BINARY(PELLAMY_X)
#undef PELLAMY_X
};
const Spelling kPrefixSpellings[] = {
#define PELLAMY_X(name, text) {tok::k##name, text},
    PELLAMY_LANG_PREFIX(PELLAMY_X)
#undef PELLAMY_X
};

}  // namespace

int NumericLevel(uint16_t token) {
  for (const Level& l : kLevels) {
    if (l.token == token) return l.level;
  }
  return tok::kPrimaryLevel;
}

// The pointer leads into a string literal and stays valid for the whole run. A token in neither
// table gives "?", never null.
const char* OperatorSpelling(uint16_t token) {
  for (const Spelling& s : kBinarySpellings) {
    if (s.token == token) return s.text.data();
  }
  for (const Spelling& s : kPrefixSpellings) {
    if (s.token == token) return s.text.data();
  }
  return "?";
}

// Only the binary table is searched, so '-' gives kSub even where it stands as a prefix, and '!'
// gives 0.
uint16_t BinaryOperatorSpelled(std::string_view spelling) {
  for (const Spelling& s : kBinarySpellings) {
    if (spelling == s.text) return s.token;
  }
  return 0;
}

bool IsComparison(uint16_t token) {
  return token == tok::kEq || token == tok::kNe || token == tok::kLt || token == tok::kGt ||
         token == tok::kLe || token == tok::kGe;
}

uint16_t StringOperator(uint16_t numericToken) {
  switch (numericToken) {
    case tok::kEq:
      return tok::kStrEq;
    case tok::kNe:
      return tok::kStrNe;
    case tok::kLt:
      return tok::kStrLt;
    case tok::kGt:
      return tok::kStrGt;
    case tok::kLe:
      return tok::kStrLe;
    case tok::kGe:
      return tok::kStrGe;
    case tok::kInRange:
      return tok::kStrInRange;
    case tok::kRangeTo:
      return tok::kStrRangeTo;
    // kAdd comes here and becomes joining, but so does every other token, so a caller must first
    // turn away operators that have no text form, such as '*'.
    default:
      return tok::kStrConcat;
  }
}

// Joining has a tighter level than equality, so in a + b == c the joined text is what is compared.
int StringLevel(uint16_t stringToken) {
  switch (stringToken) {
    case tok::kStrEq:
    case tok::kStrNe:
      return kStrEqualityLevel;
    case tok::kStrLt:
    case tok::kStrGt:
    case tok::kStrLe:
    case tok::kStrGe:
      return kStrOrderLevel;
    case tok::kStrInRange:
    case tok::kStrRangeTo:
      return kStrRangeLevel;
    case tok::kStrConcat:
      return kStrConcatLevel;
    default:
      return kStrPrimaryLevel;
  }
}

std::string MixedOperandsMessage(uint16_t token, bool bothTexts) {
  const std::string op = std::string("operator '") + OperatorSpelling(token) + "'";
  // Tested first, so that the FormatDecimal hint appears only where a number meets a text.
  if (bothTexts) return op + " does not apply to texts";
  // Joining a number to a text is the usual wish behind it.
  if (token == tok::kAdd)
    return op + " cannot mix a text and a number; use FormatDecimal to make the number a text";
  return op + " cannot mix a text and a number";
}

}  // namespace pellamy::lang
