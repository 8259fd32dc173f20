/*
 * Writes a directory header and one directory entry, then copies the image bytes behind them
 * unchanged. The entry's fields are derived from the image's own bitmap header.
 */
#include "host/linux/icon_file.h"

#include "base/byte_view.h"

namespace pellamy {
namespace {

constexpr size_t kBitmapHeaderSize = 40;
constexpr size_t kDirectorySize = 6;
constexpr size_t kEntrySize = 16;
constexpr uint16_t kIconType = 1;

}  // namespace

std::vector<uint8_t> IconFileFromImage(const uint8_t* image, size_t size) {
  // The size test comes before the first load, since the code below reads up to byte 15.
  if (image == nullptr || size < kBitmapHeaderSize || ByteView::LoadU32(image) != kBitmapHeaderSize)
    return {};
  const auto width = static_cast<int32_t>(ByteView::LoadU32(image + 4));
  // The stored height covers colour bits and mask together: 64 means an icon of 32.
  const auto height = static_cast<int32_t>(ByteView::LoadU32(image + 8)) / 2;
  const uint32_t bits = static_cast<uint32_t>(image[14]) | static_cast<uint32_t>(image[15]) << 8;
  if (width <= 0 || height <= 0 || width > 256 || height > 256) return {};
  std::vector<uint8_t> out;
  out.reserve(kDirectorySize + kEntrySize + size);
  AppendU16(out, 0);
  AppendU16(out, kIconType);
  AppendU16(out, 1);
  // Sizes of 256 are written as 0.
  out.push_back(static_cast<uint8_t>(width & 0xFF));
  out.push_back(static_cast<uint8_t>(height & 0xFF));
  // The colour count: 4 bits give 16, while 8 bits or more are written as 0.
  out.push_back(bits < 8 ? static_cast<uint8_t>(1u << bits) : 0);
  out.push_back(0);
  AppendU16(out, 1);
  AppendU16(out, bits);
  AppendU32(out, static_cast<uint32_t>(size));
  // The image starts at offset 22, after 6 bytes of header and 16 of entry.
  AppendU32(out, static_cast<uint32_t>(kDirectorySize + kEntrySize));
  out.insert(out.end(), image, image + size);
  return out;
}

}  // namespace pellamy
