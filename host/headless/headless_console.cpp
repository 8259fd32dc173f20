#include "host/headless/headless_console.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace pellamy {

HeadlessConsoleService::HeadlessConsoleService(std::FILE* stream) : stream_(stream) {
#ifdef _WIN32
  if (stream_ != nullptr) _setmode(_fileno(stream_), _O_BINARY);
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
  if (stream_ == nullptr || bytes.empty()) return;
  std::fwrite(bytes.data(), 1, bytes.size(), stream_);
  std::fflush(stream_);
}

}  // namespace pellamy
