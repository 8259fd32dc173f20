#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "host/clock.h"
#include "host/collate.h"
#include "host/process.h"

struct UCollator;

namespace pellamy {

// The services that every host of a POSIX build takes from the system
// itself (UseSystemServices).

class PosixClock final : public ClockService {
 public:
  LocalDateTime LocalNow() override;
  uint32_t TickCount() override;
};

// ICU's collator for the environment's locale. The C and POSIX locales map
// to ICU's POSIX collation, which orders by code point (all capitals before
// all small letters); the root collation stands in for them, so that a user
// without a configured language still gets dictionary order.
class IcuCollate final : public CollateService {
 public:
  IcuCollate();
  ~IcuCollate() override;
  IcuCollate(const IcuCollate&) = delete;
  IcuCollate& operator=(const IcuCollate&) = delete;
  int32_t Compare(const std::string& a, const std::string& b) override;

 private:
  UCollator* collator_ = nullptr;
};

// Each child has a thread of its own that waits for its end, so that a
// finished child is reaped at once (it would stay a zombie until the host
// ended) and a wait knows it ended without asking the system about a number
// that may since name another process.
class PosixProcesses final : public ProcessService {
 public:
  PosixProcesses();
  ProcessHandle StartProcess(const std::string& commandLine) override;
  bool WaitProcess(ProcessHandle handle, uint32_t milliseconds) override;

  // The children and whether each still runs; shared with the reaper
  // threads, which may outlive the service at the end of the program.
  struct Children;

 private:
  std::shared_ptr<Children> children_;
};

}  // namespace pellamy
