/*
 * Composes placed images into one bottom-up bitmap and, alongside it, the union of their regions.
 * ComposePicture settles depth, stride, description and colour table before it draws, because
 * DrawImage matches 8-bit pixels against that finished table. Pixels and region are built
 * separately, so a picture left without pixel rows still yields a region. PixelAt finds a pixel
 * with the same row arithmetic that DrawImage writes with.
 */
#include "character/picture.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/byte_view.h"
#include "character/region_union.h"

namespace pellamy {
namespace {

constexpr int32_t kPaletteDepth = 8;
constexpr int32_t kTrueColorDepth = 24;
constexpr size_t kColorEntrySize = 4;

// Rounds the row's bytes up to a multiple of 4: width 5 at 24 bits needs 15 bytes and gets 16. A
// negative width would become a huge size_t, so the caller must clamp it first.
size_t RowStride(int32_t width, int32_t bitsPerPixel) {
  return (static_cast<size_t>(width) * static_cast<size_t>(bitsPerPixel / 8) + 3) & ~size_t{3};
}

// Picture index for every index of an image whose colour table may differ
// from the picture's: the same index when the colours agree, else the
// nearest picture colour (the lowest index among equals).
std::array<uint8_t, 256> ColorMap(const uint8_t* imageTable, const uint8_t* pictureTable) {
  std::array<uint8_t, 256> map{};
  for (int i = 0; i < 256; ++i) {
    const uint8_t* s = imageTable + i * kColorEntrySize;
    const uint8_t* d = pictureTable + i * kColorEntrySize;
    // Trying the same index first keeps it even when an earlier entry holds the same colour, which
    // the search below would pick instead.
    if (s[0] == d[0] && s[1] == d[1] && s[2] == d[2]) {
      map[i] = static_cast<uint8_t>(i);
      continue;
    }
    int best = 0;
    int bestDistance = -1;
    for (int j = 0; j < 256; ++j) {
      const uint8_t* c = pictureTable + j * kColorEntrySize;
      int db = s[0] - c[0], dg = s[1] - c[1], dr = s[2] - c[2];
      int distance = db * db + dg * dg + dr * dr;
      if (bestDistance < 0 || distance < bestDistance) {
        best = j;
        bestDistance = distance;
      }
    }
    map[i] = static_cast<uint8_t>(best);
  }
  return map;
}

// Copies the opaque pixels of one image (the rectangles of its region) to
// (px, py) of the picture, clipped to both.
void DrawImage(Picture& picture, const ImageView& image, const Region& region, int32_t px,
               int32_t py, const uint8_t* pictureTable) {
  const size_t bytesPerPixel = static_cast<size_t>(picture.bitsPerPixel / 8);
  std::array<uint8_t, 256> map{};
  if (picture.bitsPerPixel == kPaletteDepth) {
    map = ColorMap(image.info + fmt::kBitmapInfoHeaderSize, pictureTable);
  }
  for (const Rect& r : region.Rects()) {
    // Bounds are in image coordinates, and 64 bits keep the negation and subtraction of px from
    // overflowing. With px = -3, an image and rectangle 10 wide and a picture 5 wide, sx0 is 3 and
    // sx1 is 8: image columns 3 to 7 land on picture columns 0 to 4.
    const int64_t sx0 = std::max<int64_t>({r.left, 0, -static_cast<int64_t>(px)});
    const int64_t sx1 =
        std::min<int64_t>({r.right, image.width, static_cast<int64_t>(picture.width) - px});
    if (sx0 >= sx1) continue;
    const int64_t sy0 = std::max<int64_t>({r.top, 0, -static_cast<int64_t>(py)});
    const int64_t sy1 =
        std::min<int64_t>({r.bottom, image.height, static_cast<int64_t>(picture.height) - py});
    for (int64_t sy = sy0; sy < sy1; ++sy) {
      // Both buffers hold the bottom row first, so row sy from the top lies at height - 1 - sy.
      const uint8_t* src = image.rows +
                           static_cast<size_t>(image.height - 1 - sy) * image.rowStride +
                           static_cast<size_t>(sx0) * bytesPerPixel;
      uint8_t* dst = picture.rows.data() +
                     static_cast<size_t>(picture.height - 1 - (py + sy)) * picture.rowStride +
                     static_cast<size_t>(px + sx0) * bytesPerPixel;
      const size_t count = static_cast<size_t>(sx1 - sx0);
      if (picture.bitsPerPixel == kPaletteDepth) {
        for (size_t k = 0; k < count; ++k) dst[k] = map[src[k]];
      } else {
        std::memcpy(dst, src, count * bytesPerPixel);
      }
    }
  }
}

}  // namespace

const uint8_t* Picture::PixelAt(int32_t x, int32_t y) const {
  // The test for empty rows matters even for coordinates in range: a picture can have a size but
  // no pixels.
  if (rows.empty() || x < 0 || y < 0 || x >= width || y >= height) return nullptr;
  return rows.data() + static_cast<size_t>(height - 1 - y) * rowStride +
         static_cast<size_t>(x) * static_cast<size_t>(bitsPerPixel / 8);
}

Composition ComposePicture(const LoadedModule& module, const std::vector<Placement>& placements,
                           int32_t width, int32_t height) {
  Composition out;
  Picture& picture = out.picture;
  picture.width = width;
  picture.height = height;
  picture.bitsPerPixel =
      module.ColorCount() == fmt::kColorCountTrueColor ? kTrueColorDepth : kPaletteDepth;
  picture.rowStride = RowStride(std::max(width, 0), picture.bitsPerPixel);

  // The description starts as the first drawable image's header and colour
  // table; size and depth are the picture's, the colours the palette's.
  picture.info.assign(kPictureInfoSize, 0);
  ImageView first;
  bool haveFirst = false;
  for (const Placement& p : placements) {
    if (module.ImageByIndex(p.imageIndex, first)) {
      haveFirst = true;
      break;
    }
  }
  uint8_t* info = picture.info.data();
  // The stores below replace the size, format and colours. The other header fields and each colour
  // entry's fourth byte keep this image's values, or stay zero when no image was found.
  if (haveFirst) std::memcpy(info, first.info, kPictureInfoSize);
  ByteView::StoreU32(info + fmt::kBiSize, static_cast<uint32_t>(fmt::kBitmapInfoHeaderSize));
  ByteView::StoreU32(info + fmt::kBiWidth, static_cast<uint32_t>(width));
  ByteView::StoreU32(info + fmt::kBiHeight, static_cast<uint32_t>(height));
  ByteView::StoreU16(info + fmt::kBiPlanes, fmt::kBitmapPlanes);
  ByteView::StoreU16(info + fmt::kBiBitCount, static_cast<uint16_t>(picture.bitsPerPixel));
  ByteView::StoreU32(info + fmt::kBiCompression, fmt::kBiRgb);
  // A width or height of zero or less gives size 0. A 20000 x 20000 picture at 24 bits comes to
  // 1,200,000,000 bytes, above the limit, so the size field is stored as 0 and no rows are
  // allocated.
  const uint64_t size = width > 0 && height > 0 ? static_cast<uint64_t>(picture.rowStride) *
                                                      static_cast<uint64_t>(height)
                                                : 0;
  ByteView::StoreU32(info + fmt::kBiSizeImage,
                     size <= kMaxPictureBytes ? static_cast<uint32_t>(size) : 0);

  picture.palette.assign(fmt::kPaletteSize, 0);
  if (const uint8_t* palette = module.Palette())
    std::memcpy(picture.palette.data(), palette, fmt::kPaletteSize);
  uint8_t* table = info + fmt::kBitmapInfoHeaderSize;
  for (size_t i = 0; i < fmt::kPaletteEntries; ++i) {
    const uint8_t* entry =
        picture.palette.data() + fmt::kPaletteEntriesOffset + i * kColorEntrySize;
    // The palette holds red first and the colour table blue first: 255, 128, 0 becomes 0, 128,
    // 255.
    table[i * kColorEntrySize + 0] = entry[2];
    table[i * kColorEntrySize + 1] = entry[1];
    table[i * kColorEntrySize + 2] = entry[0];
  }

  // Pixels that no image covers stay 0, which is colour index 0 at 8 bits and black at 24.
  if (size > 0 && size <= kMaxPictureBytes) picture.rows.assign(static_cast<size_t>(size), 0);

  RegionUnion shape;
  for (const Placement& p : placements) {
    ImageView image;
    const Region* region = module.RegionByIndex(p.imageIndex);
    if (!module.ImageByIndex(p.imageIndex, image) || region == nullptr) continue;
    if (picture.HasPixels() && image.bitsPerPixel == picture.bitsPerPixel) {
      DrawImage(picture, image, *region, p.x, p.y, table);
    }
    // Added even when the image was not drawn, and, unlike the pixels, not clipped to the
    // picture's size here.
    shape.Add(*region, p.x, p.y);
  }
  out.region = shape.Finish();
  return out;
}

}  // namespace pellamy
