#pragma once
#include <cstdio>
#include <string>

#include "host/process.h"

namespace pellamy {

// Starts programs for real through the platform's processes and shows on
// `stream` (unless null) what a user would have seen: one line per start,
// "[Start] command line" or "[Start failed] command line".
class HeadlessProcessService final : public ProcessService {
 public:
  // platform starts them: the system's processes (UseSystemServices).
  explicit HeadlessProcessService(ProcessService& platform) : platform_(platform) {}

  ProcessHandle StartProcess(const std::string& commandLine) override;
  bool WaitProcess(ProcessHandle handle, uint32_t milliseconds) override {
    return platform_.WaitProcess(handle, milliseconds);
  }

  std::FILE* stream = stderr;

 private:
  ProcessService& platform_;
};

}  // namespace pellamy
