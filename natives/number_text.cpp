/*
 * Turns 32-bit integers and single-precision reals into padded text and scans them back.
 * Formatting reduces a number to a sign and a digit string, which Lay pads; a finite real first
 * becomes a whole count of millionths, so its point is placed by counting digits from the right.
 * Scanning steps over white space and a sign, decides by hand where the number ends, and writes
 * its output only on success.
 */
#include "natives/number_text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace pellamy {

namespace {

constexpr int kRealDecimals = 6;
constexpr uint64_t kRealScale = 1000000;     // 10 to the power kRealDecimals
constexpr uint32_t kChunkBase = 1000000000;  // decimal digits are made nine at a time
constexpr int kChunkDigits = 9;

// Single-precision layout.
constexpr int kFractionBits = 23;
constexpr uint32_t kFractionMask = (1u << kFractionBits) - 1;
constexpr uint32_t kExponentMask = 0xFF;
// The fraction is read as a whole number, so 1.0, with field 127, is m = 2^23 and e = -23.
constexpr int kExponentBias = 150;  // bias 127 plus the 23 fraction bits
// Denormals share the exponent of field 1, which is 1 - 150, but have no implicit leading bit.
constexpr int kDenormalExponent = -149;

// Exponents beyond this are all alike: far outside every float.
constexpr int64_t kExponentCeiling = int64_t{1} << 40;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// Also -1 for a digit too large for the base, so an 8 ends an octal number.
int DigitValue(char c, uint32_t base) {
  int value = -1;
  if (c >= '0' && c <= '9')
    value = c - '0';
  else if (c >= 'a' && c <= 'f')
    value = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    value = c - 'A' + 10;
  return value >= 0 && static_cast<uint32_t>(value) < base ? value : -1;
}

uint32_t BaseOf(IntegerStyle style) {
  switch (style) {
    case IntegerStyle::HexUpper:
    case IntegerStyle::HexLower:
      return 16;
    case IntegerStyle::Octal:
      return 8;
    case IntegerStyle::Decimal:
      break;
  }
  return 10;
}

// Lays sign and digits out in the field that width asks for.
std::string Lay(const std::string& sign, const std::string& digits, int32_t width, bool zeroPad) {
  // Widened before negating, since the lowest int32_t has no positive counterpart in 32 bits.
  int64_t field =
      std::min<int64_t>(width < 0 ? -static_cast<int64_t>(width) : width, kMaxFieldWidth);
  int64_t used = static_cast<int64_t>(sign.size() + digits.size());
  size_t fill = field > used ? static_cast<size_t>(field - used) : 0;
  if (width < 0) return sign + digits + std::string(fill, ' ');
  // The zeros go between sign and digits: -42 in width 5 is -0042.
  if (zeroPad) return sign + std::string(fill, '0') + digits;
  return std::string(fill, ' ') + sign + digits;
}

std::string Digits(uint64_t value, uint32_t base, bool upper) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  // Runs at least once, so zero yields the digit 0 and not an empty string.
  do {
    out.push_back(set[value % base]);
    value /= base;
  } while (value != 0);
  std::reverse(out.begin(), out.end());
  return out;
}

// The decimal digits of limbs (little-endian 32-bit words); consumes them.
std::string BigDecimal(std::vector<uint32_t> limbs) {
  std::vector<uint32_t> chunks;  // least significant first
  while (!limbs.empty()) {
    uint64_t remainder = 0;
    // One long division by kChunkBase, from the top limb down. The remainder stays below 10^9, so
    // each quotient fits in 32 bits.
    for (size_t i = limbs.size(); i-- > 0;) {
      uint64_t current = (remainder << 32) | limbs[i];
      limbs[i] = static_cast<uint32_t>(current / kChunkBase);
      remainder = current % kChunkBase;
    }
    chunks.push_back(static_cast<uint32_t>(remainder));
    while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
  }
  if (chunks.empty()) return "0";
  std::string out = Digits(chunks.back(), 10, false);
  // Lower chunks get their leading zeros back: 1000000005 is held as 5 and 1 and must read 1, then
  // 000000005.
  for (size_t i = chunks.size() - 1; i-- > 0;) {
    std::string part = Digits(chunks[i], 10, false);
    out += std::string(kChunkDigits - part.size(), '0') + part;
  }
  return out;
}

// The digits of round(m * 2^e * 10^6), ties to even: the value in millionths.
std::string Millionths(uint32_t m, int e) {
  uint64_t scaled = static_cast<uint64_t>(m) * kRealScale;  // below 2^44
  if (e >= 0) {
    // The product shifted by bitShift stays below 2^75, so three limbs above the whole-word shift
    // hold it.
    std::vector<uint32_t> limbs(static_cast<size_t>(e / 32) + 3, 0);
    int wordShift = e / 32, bitShift = e % 32;
    uint64_t low = scaled << bitShift;  // bitShift < 32 and scaled < 2^44: keep the carry apart
    uint64_t high = bitShift == 0 ? 0 : scaled >> (64 - bitShift);
    limbs[wordShift] = static_cast<uint32_t>(low);
    limbs[wordShift + 1] = static_cast<uint32_t>(low >> 32);
    limbs[wordShift + 2] = static_cast<uint32_t>(high);
    while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
    return BigDecimal(std::move(limbs));
  }
  int k = -e;
  // Has to come before the shifts below, which are undefined from 64 up; denormals reach k = 149.
  if (k >= 64) return "0";  // the value is below 2^44 / 2^64: far under half a millionth
  uint64_t quotient = scaled >> k;
  uint64_t remainder = scaled & ((uint64_t{1} << k) - 1);
  uint64_t half = uint64_t{1} << (k - 1);
  // 2^-7 is 7812.5 millionths: the remainder equals half and 7812 is even, so it stays and prints
  // as 0.007812.
  if (remainder > half || (remainder == half && (quotient & 1) != 0)) ++quotient;
  return Digits(quotient, 10, false);
}

}  // namespace

std::string FormatInteger(uint32_t bits, IntegerStyle style, int32_t width) {
  if (style == IntegerStyle::Decimal) {
    bool negative = static_cast<int32_t>(bits) < 0;
    // Negating as unsigned works for the lowest value too: 0x80000000 gives 2147483648.
    uint32_t magnitude = negative ? 0u - bits : bits;
    return Lay(negative ? "-" : "", Digits(magnitude, 10, false), width, true);
  }
  return Lay("", Digits(bits, BaseOf(style), style == IntegerStyle::HexUpper), width, true);
}

std::string FormatReal(float value, int32_t width) {
  // Negative zero compares equal to zero, so the sign bit is tested instead of value < 0.
  std::string sign = std::signbit(value) ? "-" : "";
  if (std::isnan(value)) return Lay("", "nan", width, false);
  if (std::isinf(value)) return Lay(sign, "inf", width, false);

  uint32_t bits = std::bit_cast<uint32_t>(value);
  uint32_t exponentField = (bits >> kFractionBits) & kExponentMask;
  uint32_t m = bits & kFractionMask;
  int e = kDenormalExponent;
  if (exponentField != 0) {
    // Normal numbers carry an implicit leading 1 that the stored fraction leaves out.
    m |= 1u << kFractionBits;
    e = static_cast<int>(exponentField) - kExponentBias;
  }
  std::string digits = Millionths(m, e);
  // Seven digits are the least that leave one before the point: 0.5 gives 500000, is padded to
  // 0500000 and shows as 0.500000.
  if (digits.size() <= static_cast<size_t>(kRealDecimals))
    digits.insert(0, kRealDecimals + 1 - digits.size(), '0');
  digits.insert(digits.size() - kRealDecimals, 1, '.');
  return Lay(sign, digits, width, true);
}

bool ScanInteger(const std::string& text, IntegerStyle style, uint32_t& out) {
  uint32_t base = BaseOf(style);
  size_t i = 0, n = text.size();
  while (i < n && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // A 0x prefix counts only before a hexadecimal digit; "0x" alone is the 0.
  if (base == 16 && i + 2 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      DigitValue(text[i + 2], base) >= 0)
    i += 2;
  // The digit must follow the sign directly, so "- 5" is refused.
  if (i >= n || DigitValue(text[i], base) < 0) return false;
  uint32_t value = 0;
  for (; i < n; ++i) {
    int digit = DigitValue(text[i], base);
    if (digit < 0) break;
    // Unsigned wraparound does the modulo: decimal 4294967297 scans as 1.
    value = value * base + static_cast<uint32_t>(digit);
  }
  out = negative ? 0u - value : value;
  return true;
}

bool ScanReal(const std::string& text, float& out) {
  size_t i = 0, n = text.size();
  while (i < n && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  size_t start = i;
  // Position of the leading significant digit relative to the decimal point,
  // kept to tell an overflow from an underflow.
  int64_t magnitude = 0;
  bool significant = false;
  // Counts digits on both sides of the point, so "5." and ".5" pass while a lone point fails.
  size_t digits = 0;
  for (; i < n && IsDecimalDigit(text[i]); ++i, ++digits) {
    if (significant || text[i] != '0') {
      significant = true;
      ++magnitude;
    }
  }
  if (i < n && text[i] == '.') {
    for (++i; i < n && IsDecimalDigit(text[i]); ++i, ++digits) {
      if (significant) continue;
      // Zeros between the point and the first significant digit lower the position: 0.00123 ends
      // with magnitude -2, 123 with 3.
      if (text[i] == '0')
        --magnitude;
      else
        significant = true;
    }
  }
  if (digits == 0) return false;
  int64_t exponent = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    // The exponent belongs to the number only with its digits; a bare "e"
    // ends the number before it.
    size_t j = i + 1;
    bool negativeExponent = false;
    if (j < n && (text[j] == '+' || text[j] == '-')) negativeExponent = text[j++] == '-';
    if (j < n && IsDecimalDigit(text[j])) {
      // Capping at each step keeps an exponent of any length from overflowing int64_t, while its
      // digits are still consumed.
      for (; j < n && IsDecimalDigit(text[j]); ++j)
        exponent = std::min<int64_t>(exponent * 10 + (text[j] - '0'), kExponentCeiling);
      if (negativeExponent) exponent = -exponent;
      i = j;
    }
  }
  float value = 0.0f;
  // The range starts after the sign because from_chars accepts no plus, and ends where the scan
  // above stopped.
  auto scanned =
      std::from_chars(text.data() + start, text.data() + i, value, std::chars_format::general);
  if (scanned.ec == std::errc::result_out_of_range) {
    // The sum places the leading digit once the exponent is applied: 0.001e50 gives -2 + 50, an
    // infinity; 1e-50 gives 1 - 50, a zero.
    value = magnitude + exponent > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
  } else if (scanned.ec != std::errc()) {
    return false;
  }
  // Applying the sign last also turns a scanned "-0" into negative zero.
  out = negative ? -value : value;
  return true;
}

}  // namespace pellamy
