/*
 * Converts text between cp932 and UTF-8 through iconv, one descriptor per call. Towards UTF-8 a
 * bad byte is replaced and conversion goes on; towards cp932 the first failure ends it.
 */
#include <iconv.h>

#include <cerrno>
#include <vector>

#include "host/text.h"

namespace pellamy {

namespace {

// Converts with iconv; on an invalid sequence either substitutes the
// replacement (and skips one byte) or stops.
bool Convert(const char* to, const char* from, const std::string& text, std::string& out,
             const std::string* replacement) {
  out.clear();
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::vector<char> buffer(text.size() * 4 + 16);
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  bool ok = true;
  while (inLeft > 0) {
    char* dst = buffer.data();
    size_t dstLeft = buffer.size();
    size_t r = iconv(cd, &in, &inLeft, &dst, &dstLeft);
    out.append(buffer.data(), static_cast<size_t>(dst - buffer.data()));
    if (r != static_cast<size_t>(-1)) continue;
    // The buffer was full; its content is already in out, so the next pass resumes at in.
    if (errno == E2BIG) continue;
    if (!replacement) {
      ok = false;
      break;
    }
    // A lone lead byte 0x81 at the end also lands here: one U+FFFD, and inLeft drops to 0.
    out += *replacement;
    ++in;
    --inLeft;
    // Returns the descriptor to its initial state before the next byte.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return ok;
}

}  // namespace

std::string Cp932ToUtf8(const std::string& text) {
  static const std::string kReplacement = "\xEF\xBF\xBD";
  std::string out;
  Convert("UTF-8", "CP932", text, out, &kReplacement);
  return out;
}

bool Utf8ToCp932(const std::string& text, std::string& out) {
  return Convert("CP932", "UTF-8", text, out, nullptr);
}

}  // namespace pellamy
