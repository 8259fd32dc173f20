#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pellamy {

// SHA-256 of the bytes as 64 lower-case hex digits, by the platform's own
// implementation (Qt's on Linux, CNG on Windows); empty when the platform
// cannot compute it. One definition per desktop host.
std::string Sha256Hex(const std::vector<uint8_t>& bytes);

}  // namespace pellamy
