// cp932_literals IN OUT: copies a UTF-8 C++ source, writing every non-ASCII
// character of its plain narrow string literals as \x escapes of its cp932
// bytes. It stands in for -fexec-charset=CP932 where the compiler has no
// execution character set but UTF-8 (clang), so that the literals are the
// same bytes on every compiler. Comments, prefixed literals (u8, u, U, L)
// and ASCII pass unchanged; a non-ASCII character that must become cp932
// but cannot (in a character literal, a raw string, or outside code page
// 932) is an error.
#include <iconv.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

int Fail(const std::string& path, size_t line, const char* what) {
  std::fprintf(stderr, "%s:%zu: %s\n", path.c_str(), line, what);
  return 1;
}

bool ToCp932(const std::string& utf8, std::string& out) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in = utf8;
  out.assign(in.size() * 2, '\0');
  char* src = in.data();
  char* dst = out.data();
  size_t srcLeft = in.size(), dstLeft = out.size();
  const bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1);
  iconv_close(cd);
  out.resize(out.size() - dstLeft);
  return ok && srcLeft == 0;
}

bool IsIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The identifier or number that ends just before `at`.
std::string TokenBefore(const std::string& s, size_t at) {
  size_t start = at;
  while (start > 0 && (IsIdentifierChar(s[start - 1]) || s[start - 1] == '\'')) --start;
  return s.substr(start, at - start);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: cp932_literals IN OUT\n");
    return 2;
  }
  const std::string inPath = argv[1];
  std::ifstream in(inPath, std::ios::binary);
  if (!in) return Fail(inPath, 0, "cannot read the file");
  const std::string s((std::istreambuf_iterator<char>(in)), {});

  // Diagnostics and __FILE__ name the source, not the copy.
  std::string out = "#line 1 \"" + inPath + "\"\n";
  size_t line = 1;
  size_t i = 0;
  const size_t n = s.size();
  auto copyUntil = [&](size_t end) {
    for (; i < end && i < n; ++i) {
      if (s[i] == '\n') ++line;
      out += s[i];
    }
  };
  while (i < n) {
    const char c = s[i];
    if (c == '/' && i + 1 < n && s[i + 1] == '/') {
      const size_t end = s.find('\n', i);
      copyUntil(end == std::string::npos ? n : end);
    } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      const size_t end = s.find("*/", i + 2);
      copyUntil(end == std::string::npos ? n : end + 2);
    } else if (c == '"' || c == '\'') {
      const std::string before = TokenBefore(s, i);
      const bool separator =
          c == '\'' && !before.empty() && std::isdigit(static_cast<unsigned char>(before[0]));
      if (separator) {  // 1'000
        copyUntil(i + 1);
        continue;
      }
      const bool raw = c == '"' && !before.empty() && before.back() == 'R';
      const bool prefixed =
          !raw && (before == "u8" || before == "u" || before == "U" || before == "L");
      if (raw) {
        const size_t open = s.find('(', i);
        if (open == std::string::npos) return Fail(inPath, line, "unterminated raw string");
        const std::string close = ")" + s.substr(i + 1, open - i - 1) + "\"";
        const size_t end = s.find(close, open);
        if (end == std::string::npos) return Fail(inPath, line, "unterminated raw string");
        const bool narrow = before == "R";  // not u8R, uR, UR, LR
        for (size_t k = open; k < end; ++k) {
          if (narrow && static_cast<unsigned char>(s[k]) >= 0x80)
            return Fail(inPath, line, "a non-ASCII character in a raw string");
        }
        copyUntil(end + close.size());
        continue;
      }
      out += c;
      ++i;
      bool afterEscape = false;  // the last thing written was a \x escape
      while (i < n && s[i] != c && s[i] != '\n') {
        if (s[i] == '\\' && i + 1 < n) {
          out.append(s, i, 2);
          i += 2;
          afterEscape = false;
        } else if (static_cast<unsigned char>(s[i]) >= 0x80 && !prefixed) {
          if (c == '\'') return Fail(inPath, line, "a non-ASCII character literal");
          size_t end = i;
          while (end < n && static_cast<unsigned char>(s[end]) >= 0x80) ++end;
          std::string bytes;
          if (!ToCp932(s.substr(i, end - i), bytes))
            return Fail(inPath, line, "a character that code page 932 cannot hold");
          for (unsigned char b : bytes) {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "\\x%02X", b);
            out += hex;
          }
          i = end;
          afterEscape = true;
        } else {
          // A hex digit would lengthen the escape before it: end the
          // literal there and start another.
          if (afterEscape && std::isxdigit(static_cast<unsigned char>(s[i]))) out += "\" \"";
          out += s[i++];
          afterEscape = false;
        }
      }
      if (i < n && s[i] == c) out += s[i++];
    } else {
      copyUntil(i + 1);
    }
  }

  std::ofstream file(argv[2], std::ios::binary);
  file << out;
  return file.good() ? 0 : Fail(argv[2], 0, "cannot write the file");
}
