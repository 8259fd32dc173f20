#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pellamy {

enum class ReadFileResult { Ok, CannotOpen, CannotRead, NoMemory };

// Whole files of the toolchain and the tests, named by native paths (cp932
// on Windows, opened by their UTF-16 names). The host's own reads go through
// the file service (host/files.h).

// Reads a file whole, as raw bytes, when it is a regular file; anything
// else (a folder, a FIFO, a device) cannot be opened, and is never opened in
// a way that could block.
ReadFileResult ReadWholeFile(const std::string& path, std::vector<uint8_t>& out);

// Writes a whole file; false when it could not be written completely.
bool WriteWholeFile(const std::string& path, const uint8_t* data, size_t size);

}  // namespace pellamy
