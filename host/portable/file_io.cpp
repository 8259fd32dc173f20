/*
 * Reads a whole file into a byte vector and writes one from a byte block, both through C streams
 * opened by OpenNativeFile. A read sizes the vector from the file system's answer before its one
 * fread, so a file that shrinks in between counts as unreadable. Whatever goes wrong with a read,
 * the vector is left empty.
 */
#include "host/file_io.h"

#include <cstdio>
#include <filesystem>
#include <new>

#include "host/file_names.h"

namespace pellamy {

ReadFileResult ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) {
  out.clear();
  // A folder is not a file that can be opened for reading, whatever the
  // C library of the platform makes of it.
  const std::filesystem::path native = NativeFilePath(path);
  std::error_code ec;
  if (std::filesystem::is_directory(native, ec)) return ReadFileResult::CannotOpen;
  std::FILE* f = OpenNativeFile(path, false);
  if (!f) return ReadFileResult::CannotOpen;
  uintmax_t size = std::filesystem::file_size(native, ec);
  if (ec) {
    std::fclose(f);
    return ReadFileResult::CannotRead;
  }
  if (size > out.max_size() || size > SIZE_MAX) {
    std::fclose(f);
    return ReadFileResult::NoMemory;
  }
  try {
    out.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    std::fclose(f);
    return ReadFileResult::NoMemory;
  }
  size_t got = size == 0 ? 0 : std::fread(out.data(), 1, out.size(), f);
  bool failed = got != out.size() || std::ferror(f);
  std::fclose(f);
  if (failed) {
    out.clear();
    return ReadFileResult::CannotRead;
  }
  return ReadFileResult::Ok;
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
