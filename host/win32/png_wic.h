#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pellamy {

// Decodes a PNG file with the Windows Imaging Component, the platform's own
// image decoder, into straight (not premultiplied) RGBA rows, top first, of
// at most maxSide pixels a side. False with a message when the file is
// damaged or the component is missing.
bool DecodePngWithWic(const std::vector<uint8_t>& file, int32_t maxSide, int32_t& width,
                      int32_t& height, std::vector<uint8_t>& rgba, std::string& error);

}  // namespace pellamy
