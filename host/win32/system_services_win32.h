#pragma once
#include <cstdint>
#include <string>

#include "host/clock.h"
#include "host/collate.h"
#include "host/process.h"

namespace pellamy {

// The services that every host of the Win32 build takes from the system
// itself (UseSystemServices).

class Win32Clock final : public ClockService {
 public:
  LocalDateTime LocalNow() override;
  uint32_t TickCount() override;
};

// The platform's own comparison: the user's default locale, case-sensitive,
// texts taken as ANSI bytes. Module texts are cp932, so a system whose ANSI
// code page is another one compares them as that page's characters, as the
// platform always has.
class Win32Collate final : public CollateService {
 public:
  int32_t Compare(const std::string& a, const std::string& b) override;
};

class Win32Processes final : public ProcessService {
 public:
  ProcessHandle StartProcess(const std::string& commandLine) override;
  bool WaitProcess(ProcessHandle handle, uint32_t milliseconds) override;
};

}  // namespace pellamy
