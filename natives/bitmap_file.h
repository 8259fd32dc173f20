#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pellamy {

// A bitmap file taken apart for a run-time image: its size, its colour table
// as 256 entries of blue, green, red, 0 (entries the file lacks stay zero)
// and its rows, bottom row first, each padded to a multiple of 4 bytes.
struct DecodedBitmap {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  std::vector<uint8_t> colorTable;
  std::vector<uint8_t> rows;
};

// The largest bitmap file a run-time image is made from: 128 MB, a 24-bit
// picture of about 6500 by 6500 pixels. A larger file is not read.
inline constexpr size_t kMaxBitmapFileSize = size_t{128} << 20;

// Takes a bitmap file of the depth a module kind needs (8 bits per pixel in
// a palette module, 24 in a true-colour module) apart. The file's bytes are
// those up to the size its file header states; the rows start right after
// the colour table whatever the header's pixel offset says. Both the old
// core header and the newer info headers are read; a top-down file is turned
// bottom row first. False for anything damaged, lying or unexpected: no "BM",
// a stated size below the headers, beyond the file or past
// kMaxBitmapFileSize, an unknown header
// size, a compression, another depth, a non-positive size, a colour count
// past 256, or rows shorter than width, height and depth need. Nothing
// outside `file` is read.
bool DecodeBitmapFile(const std::vector<uint8_t>& file, int32_t bitsPerPixel, DecodedBitmap& out);

}  // namespace pellamy
