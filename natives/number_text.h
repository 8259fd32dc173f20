#pragma once
#include <cstdint>
#include <string>

namespace pellamy {

// Numbers to text and back for the formatting natives, with one behaviour on
// every build (the C libraries differ in overflow, in what a real scan
// accepts, in the digits of large reals and in the spelling of infinities).
//
// Formatting: `width` is a minimum field width. Zero or positive: the text
// is padded with leading zeros to that width (after the minus sign).
// Negative: the text is left-justified in a field of the absolute width,
// padded with blanks on the right. A field is never wider than
// kMaxFieldWidth, and the width never cuts a number.
inline constexpr int64_t kMaxFieldWidth = 65535;

enum class IntegerStyle : uint8_t {
  HexUpper,  // the 32-bit pattern as unsigned hexadecimal, digits A-F
  HexLower,  // ... digits a-f
  Decimal,   // signed decimal
  Octal,     // the 32-bit pattern as unsigned octal
};

std::string FormatInteger(uint32_t bits, IntegerStyle style, int32_t width);

// The single-precision value in fixed point with six decimals, from its exact
// binary value rounded half to even: every digit is shown, however large the
// number (3.4e38 has 39 of them). A negative value, negative zero included,
// has its minus sign. Infinities are "inf" and "-inf", NaN is "nan"; they are
// padded with blanks, never with zeros.
std::string FormatReal(float value, int32_t width);

// Scans a number at the start of text: white space is skipped, then an
// optional sign and the longest run of digits of the base (hexadecimal may
// begin with 0x or 0X); the rest of the text is ignored. The digits are
// taken modulo 2 to the power 32 and a minus sign negates that pattern.
// False, with out unchanged, when no digit follows.
bool ScanInteger(const std::string& text, IntegerStyle style, uint32_t& out);

// Scans a decimal real: white space, an optional sign, digits with an
// optional decimal point (at least one digit), an optional exponent (e or E,
// an optional sign, digits). Hexadecimal reals, infinities and NaN are not
// numbers here. The value is rounded once, to the nearest single-precision
// number; beyond the largest it is an infinity, below the smallest it is a
// zero, both with the text's sign. False, with out unchanged, when the text
// does not begin with such a number.
bool ScanReal(const std::string& text, float& out);

}  // namespace pellamy
