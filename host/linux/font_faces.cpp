/*
 * Maps a requested face name to an ordered list of font families. The name is converted to UTF-8,
 * reduced to one normal spelling and looked up in a table of known designs. The normal form serves
 * only the lookup; a face that is not in the table is returned as converted.
 */
#include "host/linux/font_faces.h"

#include <cstdint>

#include "host/text.h"

namespace pellamy {
namespace {

// None means that the face is not in the table.
enum class Design { None, Gothic, ProportionalGothic, Mincho, ProportionalMincho };

// UTF-8 of one code point.
void Append(std::string& out, uint32_t c) {
  // Writes at most three bytes, enough for code points up to 0xFFFF; Normalized copies four-byte
  // characters itself and never passes them here.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Full-width letters and digits become ASCII, ASCII letters lower case, and
// blanks (either width), hyphens and underscores go: "ＭＳ Ｐゴシック" and
// "ms-pgothic" both read "msp" + the rest.
std::string Normalized(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<uint8_t>(utf8[i]);
    uint32_t c = b;
    size_t n = 1;
    if (b >= 0xF0 && i + 3 < utf8.size()) {
      n = 4;
    } else if (b >= 0xE0 && i + 2 < utf8.size()) {
      c = ((b & 0x0Fu) << 12) | ((static_cast<uint8_t>(utf8[i + 1]) & 0x3Fu) << 6) |
          (static_cast<uint8_t>(utf8[i + 2]) & 0x3Fu);
      n = 3;
    } else if (b >= 0xC0 && i + 1 < utf8.size()) {
      c = ((b & 0x1Fu) << 6) | (static_cast<uint8_t>(utf8[i + 1]) & 0x3Fu);
      n = 2;
    }
    // None of the foldings below concerns characters beyond 0xFFFF, so their bytes are copied as
    // they are.
    if (n == 4) {
      out.append(utf8, i, n);
      i += n;
      continue;
    }
    i += n;
    // The order matters: full-width M, 0xFF2D, becomes 0x4D here and lower case on the next line.
    // Full-width hyphens and underscores likewise become ASCII first and are then dropped.
    if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;  // full-width ASCII
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    if (c == ' ' || c == 0x3000 || c == '-' || c == '_' || c == '\t') continue;
    Append(out, c);
  }
  return out;
}

Design DesignOf(const std::string& face) {
  struct Spelling {
    const char* name;
    Design design;
  };
  // Names must be written in the form Normalized produces, lower case and without blanks or
  // hyphens. The comparison is exact, so an entry such as "MS Gothic" would never match.
  static const Spelling kSpellings[] = {
      {"msgothic", Design::Gothic},
      {"msゴシック", Design::Gothic},
      {"mspgothic", Design::ProportionalGothic},
      {"mspゴシック", Design::ProportionalGothic},
      {"msuigothic", Design::ProportionalGothic},
      {"msuiゴシック", Design::ProportionalGothic},
      {"msmincho", Design::Mincho},
      {"ms明朝", Design::Mincho},
      {"mspmincho", Design::ProportionalMincho},
      {"msp明朝", Design::ProportionalMincho},
  };
  for (const Spelling& s : kSpellings) {
    if (face == s.name) return s.design;
  }
  return Design::None;
}

}  // namespace

std::vector<std::string> FontFamilyCandidates(const std::string& faceCp932) {
  const std::string face = Cp932ToUtf8(faceCp932);
  if (face.empty()) return {};
  switch (DesignOf(Normalized(face))) {
    case Design::Gothic:
      return {"IPAGothic", "Noto Sans Mono CJK JP", "VL Gothic", "monospace"};
    case Design::ProportionalGothic:
      return {"IPAPGothic", "Noto Sans CJK JP", "VL PGothic", "sans-serif"};
    case Design::Mincho:
      return {"IPAMincho", "Noto Serif CJK JP", "serif"};
    case Design::ProportionalMincho:
      return {"IPAPMincho", "Noto Serif CJK JP", "serif"};
    case Design::None:
      break;
  }
  return {face};
}

}  // namespace pellamy
