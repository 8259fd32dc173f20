/*
 * Passes each start to the wrapped platform service first and prints afterwards, since the line
 * depends on whether a handle came back; that handle is returned unchanged.
 */
#include "host/headless/headless_processes.h"

#include "host/text.h"

namespace pellamy {

ProcessHandle HeadlessProcessService::StartProcess(const std::string& commandLine) {
  const ProcessHandle handle = platform_.StartProcess(commandLine);
  if (stream != nullptr) {
    std::fprintf(stream, "%s %s\n", handle != kNoProcess ? "[Start]" : "[Start failed]",
                 Cp932ToUtf8(commandLine).c_str());
    std::fflush(stream);
  }
  return handle;
}

}  // namespace pellamy
