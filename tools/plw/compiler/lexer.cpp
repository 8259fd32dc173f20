/*
 * Turns source text into the token list the parser walks, in one pass from left to right. Each
 * round skips blanks and comments, notes the place, and lets the first character choose the reader
 * for a name, number, text, character, colour or punctuation. The readers share one position,
 * which moves together with its line and column in a single stepping method. A reader that fails
 * has reported its error and its token is dropped, yet reading goes on, so one run can report
 * several errors; callers learn of them through the diagnostics, not from the returned list.
 */
#include "tools/plw/compiler/lexer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

#include "host/text.h"
#include "tools/plw/compiler/operators.h"

namespace pellamy::lang {

namespace {

// The punctuation besides the assignments' spellings (engine/tokens.h).
constexpr std::string_view kOtherPunctuation[] = {
    "..", "==", "!=", "<=", ">=", "<<", ">>", "&&", "||", "(", ")", "{", "}", "[", "]",
    ",",  ":",  "<",  ">",  "+",  "-",  "*",  "/",  "%",  "&", "|", "^", "~", "!", ";",
};

// All of it, longest spellings first, so that "<<=" wins over "<<" and "<".
constexpr auto kPunctuation = [] {
  std::array<std::string_view, std::size(kOtherPunctuation) + std::size(tok::kNumericAssignments)>
      all{};
  size_t n = 0;
  for (std::string_view p : kOtherPunctuation) all[n++] = p;
  for (const tok::AssignmentRow& a : tok::kNumericAssignments) all[n++] = a.spelling;
  // Spellings of one length cannot both match at the same place, so the order among them does not
  // matter.
  std::sort(all.begin(), all.end(),
            [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  return all;
}();

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c); }
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the UTF-8 sequence that starts with this byte; 0 when invalid.
size_t Utf8Length(const std::string& s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // The lead byte's high bits give the length: 0xE3 shifted right by four is 0xE, so three bytes.
  // A continuation byte in this place matches no pattern and gives 0.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  }
  return n;
}

// Needs a nonzero n from Utf8Length: the lead byte gives its payload bits and each further byte
// six more. The bytes E3 81 82 go 0x3, 0xC1, 0x3042.
uint32_t CodePoint(const std::string& s, size_t i, size_t n) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

class Lexer {
 public:
  Lexer(const std::string& src, Diagnostics& diag, int file)
      : src_(src), diag_(diag), file_(file) {}

  // The list ends with an End token placed at the end of the source, even for an empty source. The
  // parser counts on it: its Peek stays on the last token instead of running past the list.
  std::vector<Token> Run() {
    std::vector<Token> out;
    // Room for a token every three bytes, about what code has: the vector
    // is not moved again and again while it grows (untouched room costs
    // no memory).
    out.reserve(src_.size() / 3 + 16);
    while (true) {
      SkipSpaceAndComments();
      Token t;
      t.at = Here();
      if (pos_ >= src_.size()) {
        out.push_back(t);
        return out;
      }
      // Next leaves an unexpected character unread, so without the step below this loop would meet
      // it again forever.
      if (!Next(t)) {
        // Resynchronise after a bad character or literal.
        Advance();
        continue;
      }
      out.push_back(std::move(t));
    }
  }

 private:
  Location Here() const { return {line_, column_, file_}; }
  // Past the end this gives NUL, which is no digit, name character or quote, so a loop over such
  // characters stops there without a bounds test of its own.
  char Peek(size_t ahead = 0) const {
    return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : '\0';
  }
  // Steps over one character (one UTF-8 sequence, or one bad byte).
  void Advance() {
    if (pos_ >= src_.size()) return;
    if (src_[pos_] == '\n') {
      ++line_;
      column_ = 1;
      ++pos_;
      return;
    }
    size_t n = Utf8Length(src_, pos_);
    pos_ += n == 0 ? 1 : n;
    ++column_;
  }

  void SkipSpaceAndComments() {
    while (pos_ < src_.size()) {
      char c = Peek();
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        Advance();
      } else if (c == '/' && Peek(1) == '/') {
        while (pos_ < src_.size() && Peek() != '\n') Advance();
      } else if (c == '/' && Peek(1) == '*') {
        // Kept so that a comment left open is reported where it starts, not at the end of the
        // file.
        Location start = Here();
        // Both opening characters go first, so that their star cannot serve again as the start of
        // the closing pair.
        Advance();
        Advance();
        while (pos_ < src_.size() && !(Peek() == '*' && Peek(1) == '/')) Advance();
        if (pos_ >= src_.size()) {
          diag_.Error(start, "unterminated comment");
          return;
        }
        Advance();
        Advance();
      } else {
        return;
      }
    }
  }

  bool Next(Token& t) {
    char c = Peek();
    if (IsNameStart(c)) {
      t.kind = Tok::Name;
      while (IsNameChar(Peek())) {
        t.text += Peek();
        Advance();
      }
      return true;
    }
    if (IsDigit(c)) return Number(t);
    if (c == '"') return StringLiteral(t);
    if (c == '\'') return CharLiteral(t);
    if (c == '#') return ColorLiteral(t);
    for (std::string_view p : kPunctuation) {
      const size_t n = p.size();
      if (p[0] == c && src_.compare(pos_, n, p) == 0) {
        t.kind = Tok::Punct;
        t.text = p;
        // Brackets, separators and prefix-only signs such as '!' get 0. A '-' gets the binary
        // operator, and the parser decides from its position whether it is a prefix.
        t.binaryOp = BinaryOperatorSpelled(p);
        for (size_t k = 0; k < n; ++k) Advance();
        return true;
      }
    }
    if (Utf8Length(src_, pos_) == 0) {
      diag_.Error(Here(), "the source is not valid UTF-8");
    } else {
      diag_.Error(Here(),
                  "unexpected character '" + src_.substr(pos_, Utf8Length(src_, pos_)) + "'");
    }
    return false;
  }

  bool Number(Token& t) {
    t.kind = Tok::Integer;
    size_t start = pos_;
    // Collects the digits of one radix and drops underscores, so 1_000 gives 1000. It stops at the
    // first character that is no digit of that radix: for 0b12 it returns 1, and EndOfNumber
    // reports the 2.
    auto digits = [&](int radix) {
      std::string s;
      while (true) {
        char d = Peek();
        if (d == '_') {
          Advance();
          continue;
        }
        int v = HexValue(d);
        if (v < 0 || v >= radix) break;
        s += d;
        Advance();
      }
      return s;
    };
    std::string body;
    if (Peek() == '0' && (Peek(1) == 'x' || Peek(1) == 'X' || Peek(1) == 'b' || Peek(1) == 'B')) {
      t.radix = (Peek(1) == 'x' || Peek(1) == 'X') ? 16 : 2;
      Advance();
      Advance();
      body = digits(t.radix);
      if (body.empty()) {
        diag_.Error(t.at, "missing digits after '" + src_.substr(start, 2) + "'");
        return false;
      }
    } else {
      body = digits(10);
      // A real literal: digits '.' digits, or an exponent. "1..5" is a range.
      bool fraction = Peek() == '.' && IsDigit(Peek(1));
      bool exponent =
          (Peek() == 'e' || Peek() == 'E') &&
          (IsDigit(Peek(1)) || ((Peek(1) == '+' || Peek(1) == '-') && IsDigit(Peek(2))));
      if (fraction || exponent) {
        // Rebuilt from the collected digits because from_chars takes no underscores; it also
        // ignores the locale, so the decimal point is '.' everywhere.
        std::string text = body;
        if (fraction) {
          text += '.';
          Advance();
          text += digits(10);
        }
        if (Peek() == 'e' || Peek() == 'E') {
          text += 'e';
          Advance();
          if (Peek() == '+' || Peek() == '-') {
            text += Peek();
            Advance();
          }
          text += digits(10);
        }
        t.kind = Tok::Real;
        auto r = std::from_chars(text.data(), text.data() + text.size(), t.real);
        if (r.ec != std::errc()) {
          diag_.Error(t.at, "real literal out of range");
          return false;
        }
        return EndOfNumber();
      }
    }
    uint64_t value = 0;
    for (char d : body) {
      value = value * static_cast<uint64_t>(t.radix) + static_cast<uint64_t>(HexValue(d));
      // Tested after each digit, so the 64-bit value cannot wrap: it enters a step as at most
      // 0xFFFFFFFF, and 16 times that plus 15 still fits. The tighter range of a signed decimal is
      // left to the parser, which knows of a minus sign in front.
      if (value > 0xFFFFFFFFull) {
        diag_.Error(t.at, "integer literal does not fit in 32 bits");
        while (IsNameChar(Peek())) Advance();
        return false;
      }
    }
    t.integer = value;
    if (Peek() == 'u' || Peek() == 'U') {
      t.unsignedSuffix = true;
      Advance();
    }
    return EndOfNumber();
  }

  // A number must not run into a name: 12ab is one error at the 'a', and the rest is skipped so
  // that it does not turn up as a name token.
  bool EndOfNumber() {
    if (IsNameChar(Peek())) {
      diag_.Error(Here(), "unexpected character '" + std::string(1, Peek()) + "' in a number");
      while (IsNameChar(Peek())) Advance();
      return false;
    }
    return true;
  }

  // One character of a text literal, converted to cp932 and appended; an
  // escape appends its byte. False after an error.
  bool TextChar(std::string& out, char quote) {
    Location at = Here();
    char c = Peek();
    if (c == '\\') {
      Advance();
      char e = Peek();
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case '\\':
          out += '\\';
          break;
        case '"':
          out += '"';
          break;
        case '\'':
          out += '\'';
          break;
        case 'x': {
          Advance();
          int hi = HexValue(Peek());
          int lo = HexValue(Peek(1));
          if (hi < 0 || lo < 0) {
            diag_.Error(at, "\\x needs two hexadecimal digits");
            return false;
          }
          // Moves to the second digit; the Advance shared by the escapes steps over it.
          Advance();
          int v = hi * 16 + lo;
          if (v == 0) {
            diag_.Error(at, "a text cannot hold a NUL byte");
            return false;
          }
          // The byte goes in as written, without conversion, so \x82\xA0 spells one double-byte
          // character by its bytes.
          out += static_cast<char>(v);
          break;
        }
        default:
          diag_.Error(at, "unknown escape '\\" + std::string(1, e) + "'");
          return false;
      }
      Advance();
      return true;
    }
    if (c == '\n' || pos_ >= src_.size()) {
      diag_.Error(at, quote == '"' ? "unterminated text" : "unterminated character");
      return false;
    }
    size_t n = Utf8Length(src_, pos_);
    if (n == 0) {
      diag_.Error(at, "the source is not valid UTF-8");
      Advance();  // past the bad byte, or the text's loop would stand still
      return false;
    }
    std::string one = src_.substr(pos_, n);
    // ASCII goes through unchanged; longer sequences need the conversion, which fails for a
    // character the code page does not have.
    if (n == 1) {
      out += c;
    } else {
      std::string converted;
      if (!Utf8ToCp932(one, converted)) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(CodePoint(src_, pos_, n)));
        diag_.Error(at, std::string("unsupported character ") + hex + " '" + one +
                            "' in a text (not in code page 932)");
        Advance();
        return false;
      }
      out += converted;
    }
    Advance();
    return true;
  }

  // A text with a bad character still stands as a text (its error is
  // reported), so that the rest of the source is checked too.
  bool StringLiteral(Token& t) {
    t.kind = Tok::String;
    Advance();
    bool reported = false;
    // Stopping at the line's end keeps a forgotten closing quote from swallowing the lines that
    // follow.
    while (pos_ < src_.size() && Peek() != '"' && Peek() != '\n') {
      if (!TextChar(t.text, '"')) {
        reported = true;
        if (Peek() == '\n' || pos_ >= src_.size()) break;
      }
    }
    if (Peek() != '"') {
      // A text whose bad character is already reported gets no second message for the missing
      // quote.
      if (!reported) diag_.Error(t.at, "unterminated text");
      return false;
    }
    Advance();
    return true;
  }

  // Gives an Integer token, so the parser reads 'A' just as it reads 65.
  bool CharLiteral(Token& t) {
    t.kind = Tok::Integer;
    Advance();
    std::string bytes;
    if (Peek() == '\'' || !TextChar(bytes, '\'')) {
      if (Peek() == '\'') diag_.Error(t.at, "empty character literal");
      return false;
    }
    if (Peek() != '\'') {
      // The rest is skipped up to and including the closing quote, so that this quote does not
      // open another literal.
      diag_.Error(t.at, "a character literal holds one character");
      while (pos_ < src_.size() && Peek() != '\'' && Peek() != '\n') Advance();
      if (Peek() == '\'') Advance();
      return false;
    }
    Advance();
    // A double-byte character is its two bytes, lead byte high.
    t.integer = 0;
    // The cp932 bytes 0x82 0xA0 become 0x82A0; a one-byte character is its own value.
    for (char b : bytes) t.integer = (t.integer << 8) | static_cast<unsigned char>(b);
    return true;
  }

  bool ColorLiteral(Token& t) {
    t.kind = Tok::Color;
    Advance();
    uint32_t value = 0;
    int count = 0;
    while (HexValue(Peek()) >= 0) {
      value = value * 16 + static_cast<uint32_t>(HexValue(Peek()));
      ++count;
      Advance();
    }
    // The digits are all read before they are counted, so that too many make one error. The value
    // may have wrapped by then, but it is used only for exactly six.
    if (count != 6 || IsNameChar(Peek())) {
      diag_.Error(t.at, "a colour is written #RRGGBB");
      return false;
    }
    t.integer = value;
    return true;
  }

  const std::string& src_;
  Diagnostics& diag_;
  int file_ = 0;
  size_t pos_ = 0;
  int line_ = 1;
  int column_ = 1;
};

}  // namespace

std::vector<Token> Lex(const std::string& source, Diagnostics& diag, int file) {
  return Lexer(source, diag, file).Run();
}

}  // namespace pellamy::lang
