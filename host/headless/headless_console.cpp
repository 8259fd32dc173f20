/*
 * Keeps a record of console requests while passing written bytes on to a stream, so Write works
 * the same before Allocate and after Free.
 */
#include "host/headless/headless_console.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace pellamy {

HeadlessConsoleService::HeadlessConsoleService() {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}

void HeadlessConsoleService::Allocate() {
  ++allocations_;
  open_ = true;
}

void HeadlessConsoleService::Free() {
  ++frees_;
  open_ = false;
}

void HeadlessConsoleService::Write(const std::string& bytes) {
  if (keepOutput) output += bytes;
  if (stream == nullptr || bytes.empty()) return;
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  // Flushed per call, so the bytes do not wait in the stdio buffer.
  std::fflush(stream);
}

}  // namespace pellamy
