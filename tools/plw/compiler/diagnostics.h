#pragma once
#include <algorithm>
#include <string>
#include <vector>

namespace pellamy::lang {

// A name or a spelling as the messages quote it.
inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

// A place in a source file: 1-based line, and column counted in characters;
// file is the index of the file among those of the build (0 the source
// built, the included ones after it in the order they were first named).
struct Location {
  int line = 0;
  int column = 0;
  int file = 0;
};

struct Diagnostic {
  std::string file;
  Location at;
  std::string message;
  bool warning = false;
};

// The compile errors and warnings of one build, in the order they were
// found. A warning is a likely mistake that still gives a working module.
class Diagnostics {
 public:
  explicit Diagnostics(std::string file) : files_{std::move(file)} {}

  void Error(Location at, std::string message) {
    errors_.push_back({FileOf(at), at, std::move(message)});
  }
  void Warning(Location at, std::string message) {
    warnings_.push_back({FileOf(at), at, std::move(message), true});
  }
  // An included file, named as its messages name it; its index for the
  // Locations of its tokens.
  int AddFile(std::string file) {
    files_.push_back(std::move(file));
    return static_cast<int>(files_.size() - 1);
  }
  const std::vector<std::string>& Files() const { return files_; }
  // Errors only: warnings leave the build standing.
  bool Any() const { return !errors_.empty(); }
  // Orders the errors and the warnings by their place (file, then line and
  // column), keeping
  // the order of those at one place.
  void SortByPlace() {
    std::stable_sort(errors_.begin(), errors_.end(), Before);
    std::stable_sort(warnings_.begin(), warnings_.end(), Before);
  }
  const std::vector<Diagnostic>& Errors() const { return errors_; }
  const std::vector<Diagnostic>& Warnings() const { return warnings_; }
  // Errors and warnings together, by place.
  std::vector<Diagnostic> All() const {
    std::vector<Diagnostic> all(errors_);
    all.insert(all.end(), warnings_.begin(), warnings_.end());
    std::stable_sort(all.begin(), all.end(), Before);
    return all;
  }
  const std::string& File() const { return files_[0]; }

  // "file:line:column: message", one line per error, with "warning: "
  // before the message of a warning; "file: message" for an error of the
  // whole file (line 0).
  static std::string Format(const Diagnostic& d) {
    const std::string message = (d.warning ? "warning: " : "") + d.message;
    if (d.at.line == 0) return d.file + ": " + message;
    return d.file + ":" + std::to_string(d.at.line) + ":" + std::to_string(d.at.column) + ": " +
           message;
  }

 private:
  static bool Before(const Diagnostic& a, const Diagnostic& b) {
    if (a.at.file != b.at.file) return a.at.file < b.at.file;
    return a.at.line != b.at.line ? a.at.line < b.at.line : a.at.column < b.at.column;
  }
  const std::string& FileOf(Location at) const {
    return at.file > 0 && static_cast<size_t>(at.file) < files_.size() ? files_[at.file]
                                                                       : files_[0];
  }

  std::vector<std::string> files_;
  std::vector<Diagnostic> errors_;
  std::vector<Diagnostic> warnings_;
};

}  // namespace pellamy::lang
