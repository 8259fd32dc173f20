#pragma once
// A manual page's option list read as plain words, so that a test can hold
// it to the table the program's --help prints.
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace pellamy::test {

// The words of a roff line: a font macro's arguments (quotes dropped), run
// together for the alternating ones (.BR, .IR, ...), blank-separated for
// .B and .I; a plain line as it is.
inline std::string RoffWords(const std::string& line) {
  if (line.empty() || line[0] != '.') return line;
  const size_t blank = line.find(' ');
  const std::string macro =
      line.substr(1, blank == std::string::npos ? std::string::npos : blank - 1);
  std::vector<std::string> args;
  std::string arg;
  bool quoted = false, any = false;
  for (size_t i = blank == std::string::npos ? line.size() : blank + 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) args.push_back(arg);
      arg.clear();
      any = false;
    } else {
      arg += c;
      any = true;
    }
  }
  if (any) args.push_back(arg);
  const bool alternating = macro.size() == 2;
  std::string words;
  for (size_t k = 0; k < args.size(); ++k) {
    if (k > 0 && !alternating) words += ' ';
    words += args[k];
  }
  return words;
}

inline std::string Unescaped(std::string text) {
  for (size_t at; (at = text.find("\\-")) != std::string::npos;) text.replace(at, 2, "-");
  for (size_t at; (at = text.find("\\e")) != std::string::npos;) text.replace(at, 2, "\\");
  return text;
}

// The entries of one section of a manual page (its ".SH" line as given):
// per .TP, its heading line and its text, each as plain words. Empty when
// the file cannot be read.
inline std::vector<std::pair<std::string, std::string>> ManualEntries(const std::string& path,
                                                                      const std::string& section) {
  std::ifstream file(path);
  std::vector<std::pair<std::string, std::string>> entries;
  std::string line;
  bool inSection = false, heading = false;
  while (std::getline(file, line)) {
    if (line.rfind(".SH", 0) == 0) {
      inSection = line == section;
      continue;
    }
    if (!inSection) continue;
    if (line == ".TP") {
      entries.emplace_back();
      heading = true;
      continue;
    }
    if (entries.empty()) continue;
    const std::string words = Unescaped(RoffWords(line));
    if (heading) {
      entries.back().first = words;
      heading = false;
    } else {
      std::string& text = entries.back().second;
      // Punctuation set apart by a macro joins the word before it.
      if (!text.empty() && !words.empty() && words[0] != ')' && words[0] != ',' &&
          words[0] != ';' && words[0] != '.' && words[0] != ':') {
        text += ' ';
      }
      text += words;
    }
  }
  return entries;
}

}  // namespace pellamy::test
