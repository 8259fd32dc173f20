/*
 * Breaks a command line into words, or finds the text after the program's name, by moving an index
 * along the string. Both entry points skip leading blanks and share one helper for the name's end,
 * so they agree on where the arguments begin.
 */
#include "host/portable/command_line.h"

namespace pellamy {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

size_t SkipBlanks(const std::string& line, size_t i) {
  while (i < line.size() && IsBlank(line[i])) ++i;
  return i;
}

// The program's name runs from start to the first blank outside double
// quotes.
size_t ProgramNameEnd(const std::string& line, size_t start) {
  bool quoted = false;
  size_t i = start;
  // A quote that is never closed makes the name run to the line's end.
  for (; i < line.size() && (quoted || !IsBlank(line[i])); ++i) {
    if (line[i] == '"') quoted = !quoted;
  }
  return i;
}

}  // namespace

std::string CommandLineArguments(const std::string& line) {
  return line.substr(SkipBlanks(line, ProgramNameEnd(line, SkipBlanks(line, 0))));
}

std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> words;
  size_t i = SkipBlanks(line, 0);
  const size_t n = line.size();
  if (i == n) return words;

  const size_t programEnd = ProgramNameEnd(line, i);
  std::string program;
  for (; i < programEnd; ++i) {
    if (line[i] != '"') program += line[i];
  }
  words.push_back(program);

  for (;;) {
    i = SkipBlanks(line, i);
    if (i == n) break;
    std::string word;
    bool quoted = false;
    while (i < n && (quoted || !IsBlank(line[i]))) {
      if (line[i] == '\\') {
        size_t slashes = 0;
        while (i < n && line[i] == '\\') {
          ++slashes;
          ++i;
        }
        if (i < n && line[i] == '"') {
          // Three backslashes and a quote give one backslash and a literal quote; two give one
          // backslash and leave the quote for the next turn, which toggles quoted.
          word.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            word += '"';
            ++i;
          }
        } else {
          word.append(slashes, '\\');
        }
      } else if (line[i] == '"') {
        quoted = !quoted;
        ++i;
      } else {
        word += line[i];
        ++i;
      }
    }
    words.push_back(word);
  }
  return words;
}

}  // namespace pellamy
