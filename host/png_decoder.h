#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pellamy {

// The PNG decoder of this build, for the pictures that plw build packs. One
// definition per build: host/win32/png_wic.cpp (the Windows Imaging
// Component, the platform's own decoder), host/posix/png_libpng.cpp
// (libpng), host/portable/no_png.cpp (a build with neither).

// Whether this build decodes PNG files at all.
bool CanDecodePng();

// Decodes a PNG file into straight (not premultiplied) RGBA rows, top
// first, of at most maxSide pixels a side. False with a message when the
// file is damaged, its size is not usable or the decoder is missing.
bool DecodePng(const std::vector<uint8_t>& file, int32_t maxSide, int32_t& width, int32_t& height,
               std::vector<uint8_t>& rgba, std::string& error);

}  // namespace pellamy
