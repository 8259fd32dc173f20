#include "host/file_io.h"

#include <cstdint>
#include <cstdio>

#include "host/file_names.h"
#include "host/files.h"

namespace pellamy {

// Through the file service, which opens without blocking and reads only a
// regular file: a FIFO beside a module (a map, a picture) would otherwise
// hold the program until some writer came.
ReadFileResult ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) {
  SystemFileService files;
  switch (files.ReadFile(path, SIZE_MAX, out)) {
    case FileReadResult::Read:
      return ReadFileResult::Ok;
    case FileReadResult::Missing:
    case FileReadResult::Unopenable:
    case FileReadResult::NotRegular:
      return ReadFileResult::CannotOpen;
    case FileReadResult::TooLarge:
      return ReadFileResult::NoMemory;
    case FileReadResult::Failed:
    case FileReadResult::Refused:  // no check was asked for
      break;
  }
  return ReadFileResult::CannotRead;
}

bool WriteWholeFile(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = OpenNativeFile(path, true);
  if (!f) return false;
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  // Buffered bytes may reach the disk only at fclose, so its result counts too; it stands first so
  // that the stream is closed even after a failed fwrite.
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

}  // namespace pellamy
