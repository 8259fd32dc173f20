#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pellamy::lang {

// A decoded picture: rows top to bottom, four bytes per pixel (red, green,
// blue, alpha).
struct RgbaImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;

  const uint8_t* At(int32_t x, int32_t y) const {
    return pixels.data() +
           (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
  }
};

// Reads a PNG or BMP file, told apart by its first bytes. False with a
// message naming what is wrong. PNG needs a build with libpng.
bool ReadImageFile(const std::string& path, RgbaImage& out, std::string& error);

// The same from the bytes of a file.
bool DecodeImage(const std::vector<uint8_t>& file, RgbaImage& out, std::string& error);

// Whether this build reads PNG files.
bool CanReadPng();

}  // namespace pellamy::lang
