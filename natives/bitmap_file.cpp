/*
 * Checks a bitmap file held in memory and copies its colour table and rows into one fixed layout.
 * Control runs through the file header, one of two header forms, the bounds of table and rows, and
 * then the copies. Both forms are reduced to the same width, height, table position and entry
 * size, so the later steps need not know which was read. The output is touched only after the
 * checks have passed.
 */
#include "natives/bitmap_file.h"

#include <cstring>
#include <limits>
#include <new>

#include "base/byte_view.h"

namespace pellamy {

namespace {

// File header: "BM", u32 file size, two reserved u16, u32 pixel offset.
constexpr size_t kFileHeaderSize = 14;
constexpr size_t kFileSizeOffset = 2;
constexpr uint8_t kMagic0 = 'B';
constexpr uint8_t kMagic1 = 'M';

// Old core header: u32 size, u16 width, u16 height, u16 planes, u16 bits.
constexpr uint32_t kCoreHeaderSize = 12;
// These offsets, like those of the info header, count from the header's first byte, where the data
// view begins.
constexpr size_t kCoreWidth = 4;
constexpr size_t kCoreHeight = 6;
constexpr size_t kCoreBitCount = 10;
constexpr size_t kCoreEntrySize = 3;
constexpr size_t kCoreEntryCount = 256;

// Info header and its later, longer forms (which begin alike).
constexpr uint32_t kInfoHeaderSize = 40;
constexpr size_t kInfoWidth = 4;
constexpr size_t kInfoHeight = 8;
constexpr size_t kInfoBitCount = 14;
constexpr size_t kInfoCompression = 16;
constexpr size_t kInfoColorsUsed = 32;
constexpr size_t kInfoEntrySize = 4;
constexpr uint32_t kNoCompression = 0;

constexpr size_t kTableEntries = 256;
constexpr size_t kTableSize = kTableEntries * 4;

}  // namespace

bool DecodeBitmapFile(const std::vector<uint8_t>& file, int32_t bitsPerPixel, DecodedBitmap& out) {
  if (bitsPerPixel != 8 && bitsPerPixel != 24) return false;
  const ByteView whole(file.data(), file.size());
  uint8_t m0 = 0, m1 = 0;
  uint32_t stated = 0;
  if (!whole.ReadU8(0, m0) || !whole.ReadU8(1, m1) || m0 != kMagic0 || m1 != kMagic1) return false;
  if (!whole.ReadU32(kFileSizeOffset, stated)) return false;
  // The file is read as long as it says it is: shorter is a failed read.
  if (stated < kFileHeaderSize || stated > file.size() || stated > kMaxBitmapFileSize) return false;
  // Bytes past the stated size fall outside this view, so each later check is against the stated
  // size rather than the buffer.
  const ByteView data(file.data() + kFileHeaderSize, stated - kFileHeaderSize);

  uint32_t headerSize = 0;
  if (!data.ReadU32(0, headerSize)) return false;
  int64_t width = 0, height = 0;
  uint16_t bits = 0;
  int64_t tableAt = 0, entrySize = 0, entries = 0;
  if (headerSize == kCoreHeaderSize) {
    uint16_t w = 0, h = 0;
    if (!data.ReadU16(kCoreWidth, w) || !data.ReadU16(kCoreHeight, h) ||
        !data.ReadU16(kCoreBitCount, bits)) {
      return false;
    }
    width = w;
    height = h;
    tableAt = kCoreHeaderSize;
    entrySize = kCoreEntrySize;
    entries = bits == 8 ? kCoreEntryCount : 0;
  } else {
    int32_t w = 0, h = 0;
    uint32_t compression = 0, used = 0;
    if (headerSize < kInfoHeaderSize || !data.Contains(0, headerSize)) return false;
    // The results need no check: headerSize is at least 40 and lies inside the data, which covers
    // each field.
    data.ReadI32(kInfoWidth, w);
    data.ReadI32(kInfoHeight, h);
    data.ReadU16(kInfoBitCount, bits);
    data.ReadU32(kInfoCompression, compression);
    data.ReadU32(kInfoColorsUsed, used);
    if (compression != kNoCompression) return false;
    width = w;
    height = h;
    tableAt = headerSize;
    entrySize = kInfoEntrySize;
    // A 24-bit file may carry a table too; it is not copied, but its length moves the start of the
    // rows.
    entries = used;
    if (bits == 8) {
      if (used == 0) entries = kTableEntries;
      if (entries > static_cast<int64_t>(kTableEntries)) return false;
    }
  }
  if (bits != bitsPerPixel) return false;

  const bool topDown = height < 0;
  // Negated in 64 bits: the lowest 32-bit height becomes 2147483648 without overflow and is
  // refused by the next check.
  if (topDown) height = -height;
  if (width <= 0 || height <= 0 || height > std::numeric_limits<int32_t>::max()) return false;

  const int64_t rowsAt = tableAt + entries * entrySize;
  const int64_t stride = (width * (bits / 8) + 3) & ~int64_t{3};
  if (!data.Contains(tableAt, entries * entrySize)) return false;
  // The stride is bounded first, which keeps stride * height within 64 bits.
  if (stride > static_cast<int64_t>(data.size()) || !data.Contains(rowsAt, stride * height))
    return false;

  try {
    out.colorTable.assign(kTableSize, 0);
    if (bits == 8) {
      for (int64_t i = 0; i < entries; ++i) {
        const uint8_t* entry = data.data() + tableAt + i * entrySize;
        // Three bytes suit both entry sizes; the fourth stays zero from assign.
        std::memcpy(out.colorTable.data() + i * 4, entry, 3);
      }
    }
    out.rows.resize(static_cast<size_t>(stride * height));
  } catch (const std::bad_alloc&) {
    return false;
  }
  const uint8_t* rows = data.data() + rowsAt;
  const size_t rowBytes = static_cast<size_t>(stride);
  for (int64_t r = 0; r < height; ++r) {
    // A negative height stores the top row first.
    const int64_t from = topDown ? height - 1 - r : r;
    // In a top-down file of 3 rows, output row 0 comes from stored row 2.
    std::memcpy(out.rows.data() + r * stride, rows + from * stride, rowBytes);
  }
  out.width = static_cast<int32_t>(width);
  out.height = static_cast<int32_t>(height);
  out.bitsPerPixel = bits;
  return true;
}

}  // namespace pellamy
