#pragma once
#include <cstdio>
#include <string>

#include "host/console.h"

namespace pellamy {

// Standard output stands for the console: there is no window to open, and
// the bytes go out unchanged whether a module asked for a console or not.
class HeadlessConsoleService final : public ConsoleService {
 public:
  // Puts standard output into binary mode where the platform's C library
  // would otherwise turn line ends into CR LF.
  HeadlessConsoleService();

  void Allocate() override;
  void Free() override;
  void Write(const std::string& bytes) override;

  bool IsOpen() const { return open_; }
  int Allocations() const { return allocations_; }
  int Frees() const { return frees_; }

  // Where the bytes go; null: nowhere.
  std::FILE* stream = stdout;
  // When set, Write also keeps the bytes here.
  bool keepOutput = false;
  std::string output;

 private:
  bool open_ = false;
  int allocations_ = 0;
  int frees_ = 0;
};

}  // namespace pellamy
