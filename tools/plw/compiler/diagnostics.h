#pragma once
#include <algorithm>
#include <string>
#include <vector>

namespace pellamy::lang {

// A place in a source file: 1-based line, and column counted in characters.
struct Location {
  int line = 0;
  int column = 0;
};

struct Diagnostic {
  std::string file;
  Location at;
  std::string message;
};

// The compile errors of one build, in the order they were found.
class Diagnostics {
 public:
  explicit Diagnostics(std::string file) : file_(std::move(file)) {}

  void Error(Location at, std::string message) {
    errors_.push_back({file_, at, std::move(message)});
  }
  bool Any() const { return !errors_.empty(); }
  // Orders the errors by their place in the file, keeping the order of
  // errors at one place.
  void SortByPlace() {
    std::stable_sort(errors_.begin(), errors_.end(), [](const Diagnostic& a, const Diagnostic& b) {
      return a.at.line != b.at.line ? a.at.line < b.at.line : a.at.column < b.at.column;
    });
  }
  const std::vector<Diagnostic>& Errors() const { return errors_; }
  const std::string& File() const { return file_; }

  // "file:line:column: message", one line per error; "file: message" for
  // an error of the whole file (line 0).
  static std::string Format(const Diagnostic& d) {
    if (d.at.line == 0) return d.file + ": " + d.message;
    return d.file + ":" + std::to_string(d.at.line) + ":" + std::to_string(d.at.column) + ": " +
           d.message;
  }

 private:
  std::string file_;
  std::vector<Diagnostic> errors_;
};

}  // namespace pellamy::lang
