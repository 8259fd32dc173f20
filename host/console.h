#pragma once
#include <string>

namespace pellamy {

// The console window that modules may ask for, and the process's standard
// output shown in it. Allocate and Free are paired by the session's count of
// console users; Write sends bytes unchanged (cp932, no line end added).
class ConsoleService {
 public:
  virtual ~ConsoleService() = default;

  virtual void Allocate() = 0;
  virtual void Free() = 0;
  virtual void Write(const std::string& bytes) = 0;
};

}  // namespace pellamy
