#pragma once
#include <cstdint>
#include <string>

namespace pellamy {

// A started program as scripts hold it: the platform's handle as a 32-bit
// integer; 0 is none.
using ProcessHandle = uint32_t;
inline constexpr ProcessHandle kNoProcess = 0;

// Longest command line the host passes on: its buffer of 512 bytes less the
// NUL. A longer one is refused, not cut.
inline constexpr size_t kMaxCommandLine = 511;

// Child programs. A started program runs detached from the host: in a
// console of its own when it is a console program, outside the host's
// process group, with the host's environment and current directory. Its
// handle stays open until the host ends.
class ProcessService {
 public:
  virtual ~ProcessService() = default;

  // Starts the command line (cp932): the program is found by the
  // platform's rules for a command line without a program name. kNoProcess
  // when it cannot be started.
  virtual ProcessHandle StartProcess(const std::string& commandLine) = 0;
  // Blocks, without dispatching any event, until the process has ended or
  // milliseconds have passed; true when it has ended, and at once for a
  // handle that is not a process (0, ended and reaped, another kind of
  // object, the host itself). Callers wait in slices so that a stopped
  // run stops waiting too.
  virtual bool WaitProcess(ProcessHandle handle, uint32_t milliseconds) = 0;
};

}  // namespace pellamy
