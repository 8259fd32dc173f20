#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/plw/compiler/image_file.h"

namespace pellamy::lang {

// Decodes a PNG file with the Windows Imaging Component, the platform's own
// image decoder, into straight (not premultiplied) RGBA. False with a
// message when the file is damaged or the component is missing.
bool DecodePngWithWic(const std::vector<uint8_t>& file, int32_t maxSide, RgbaImage& out,
                      std::string& error);

}  // namespace pellamy::lang
