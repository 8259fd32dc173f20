#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pellamy {

enum class ReadFileResult { Ok, CannotOpen, CannotRead, NoMemory };

// Reads a file whole, as raw bytes, with one read of the size the file
// system reports.
ReadFileResult ReadWholeFile(const std::string& path, std::vector<uint8_t>& out);

// Writes a whole file; false when it could not be written completely.
bool WriteWholeFile(const std::string& path, const uint8_t* data, size_t size);

}  // namespace pellamy
