#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/plw/compiler/diagnostics.h"

namespace pellamy::lang {

enum class Tok : uint8_t {
  End,
  Name,     // identifiers and keywords alike; the parser tells them apart
  Integer,  // value in integer; unsignedSuffix for "u"; radix 10, 16 or 2
  Real,     // value in real
  String,   // cp932 bytes in text
  Color,    // #RRGGBB, value in integer as 0xRRGGBB
  Punct,    // text holds the spelling
};

struct Token {
  Tok kind = Tok::End;
  bool unsignedSuffix = false;
  uint8_t radix = 10;
  uint16_t binaryOp = 0;  // Punct: the binary numeric operator so spelled, 0 for none
  Location at;
  std::string text;
  uint64_t integer = 0;
  float real = 0;
};

// Splits a UTF-8 source into tokens. String and character literals are
// converted to cp932 here, where each character's place is still known.
// Every place is in the build's file number `file` (Diagnostics::AddFile).
std::vector<Token> Lex(const std::string& source, Diagnostics& diag, int file = 0);

}  // namespace pellamy::lang
