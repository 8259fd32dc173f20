/*
 * Splits the NUL-separated list into fields, takes them in pairs of description and patterns, and
 * rewrites each pair as one toolkit filter. Text is converted to UTF-8 before the patterns are
 * split.
 */
#include "host/linux/file_filters.h"

#include "host/text.h"

namespace pellamy {
namespace {

// Works with or without the closing NULs: a last field that has none runs to the end of the
// string.
std::vector<std::string> Fields(const std::string& list) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (start < list.size()) {
    const size_t end = list.find('\0', start);
    const std::string field = list.substr(start, end == std::string::npos ? end : end - start);
    // An empty field ends the list.
    if (field.empty()) break;
    fields.push_back(field);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return fields;
}

// "*.txt; *.*" becomes "*.txt *": blanks around each pattern go, and empty patterns add nothing.
std::string Patterns(const std::string& windowsPatterns) {
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t semicolon = windowsPatterns.find(';', start);
    std::string p = windowsPatterns.substr(
        start, semicolon == std::string::npos ? semicolon : semicolon - start);
    while (!p.empty() && p.front() == ' ') p.erase(0, 1);
    while (!p.empty() && p.back() == ' ') p.pop_back();
    if (p == "*.*") p = "*";
    if (!p.empty()) {
      if (!out.empty()) out += ' ';
      out += p;
    }
    if (semicolon == std::string::npos) break;
    start = semicolon + 1;
  }
  return out;
}

}  // namespace

std::vector<std::string> ToolkitFileFilters(const std::string& windowsFilter) {
  const std::vector<std::string> fields = Fields(windowsFilter);
  std::vector<std::string> filters;
  // The bound i + 1 drops a last description that has no patterns field.
  for (size_t i = 0; i + 1 < fields.size(); i += 2) {
    const std::string patterns = Patterns(Cp932ToUtf8(fields[i + 1]));
    if (patterns.empty()) continue;
    // The toolkit reads the patterns from the last parentheses.
    filters.push_back(Cp932ToUtf8(fields[i]) + " (" + patterns + ")");
  }
  return filters;
}

}  // namespace pellamy
