/*
 * Turns the bytes of a picture file into RGBA pixels, four bytes each, top row first. The format
 * is chosen by the leading bytes, not by the file's name: PNG goes to the host's decoder and BMP
 * is decoded here. The BMP path checks header, palette and pixel area against the file's size
 * before it reads any pixel, so the copying loop needs no bounds checks except on palette indices.
 * Failures return false with a reason in error.
 */
#include "tools/plw/compiler/image_file.h"

#include <cstring>

#include "host/file_io.h"
#include "host/png_decoder.h"

namespace pellamy::lang {

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr size_t kBmpFileHeaderSize = 14;
// Where the file header stores the offset of the pixels, not that offset itself.
constexpr size_t kBmpPixelOffset = 10;
constexpr uint32_t kBmpCoreHeaderSize = 12;
constexpr uint32_t kBmpInfoHeaderSize = 40;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr int32_t kMaxSide = 32768;
constexpr uint8_t kOpaque = 255;

// Little-endian read without a bounds check: the caller must know that at + 3 lies inside the
// file.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

bool DecodeBmp(const std::vector<uint8_t>& f, RgbaImage& out, std::string& error) {
  auto bad = [&](const char* why) {
    error = why;
    return false;
  };
  if (f.size() < kBmpFileHeaderSize + kBmpCoreHeaderSize) return bad("the BMP file is cut short");
  const size_t info = kBmpFileHeaderSize;
  uint32_t headerSize = U32(f, info);
  int64_t width = 0, height = 0;
  uint32_t bits = 0, compression = kBiRgb, colorsUsed = 0;
  size_t paletteAt = info + headerSize;
  size_t paletteEntry = 4;
  if (headerSize == kBmpCoreHeaderSize) {
    width = U16(f, info + 4);
    // Read as signed, so that 0xFFFE means -2, two rows stored top-down, as in the larger header.
    height = static_cast<int16_t>(U16(f, info + 6));
    bits = U16(f, info + 10);
    // Palette entries of the core header are three bytes, without the padding byte of the later
    // headers.
    paletteEntry = 3;
  } else if (headerSize >= kBmpInfoHeaderSize && f.size() >= info + kBmpInfoHeaderSize) {
    width = static_cast<int32_t>(U32(f, info + 4));
    height = static_cast<int32_t>(U32(f, info + 8));
    bits = U16(f, info + 14);
    compression = U32(f, info + 16);
    colorsUsed = U32(f, info + 32);
    // Colour masks follow a plain info header when it names them.
    if (compression == kBiBitfields && headerSize == kBmpInfoHeaderSize) paletteAt += 12;
  } else {
    return bad("unknown BMP header");
  }
  bool topDown = height < 0;
  // Height is held in 64 bits, so negating even the lowest 32-bit value cannot overflow; the size
  // limit below then rejects it.
  if (topDown) height = -height;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
    return bad("the BMP file has no usable size");
  bool paletted = bits == 1 || bits == 4 || bits == 8;
  if (!paletted && bits != 24 && bits != 32)
    return bad("only BMP files of 1, 4, 8, 24 or 32 bits per pixel are read");
  if (compression != kBiRgb && !(compression == kBiBitfields && bits == 32)) {
    return bad("compressed BMP files are not read");
  }
  if (compression == kBiBitfields) {
    // The masks sit right after the first 40 header bytes, whether they follow a plain info header
    // or belong to a longer one.
    if (f.size() < info + kBmpInfoHeaderSize + 12 || U32(f, info + 40) != 0xFF0000 ||
        U32(f, info + 44) != 0xFF00 || U32(f, info + 48) != 0xFF) {
      return bad("only BMP colour masks of 8 bits per colour are read");
    }
  }
  // A count of zero means the full palette for the depth, such as 16 entries at 4 bits.
  size_t entries = paletted ? (colorsUsed ? colorsUsed : (size_t{1} << bits)) : 0;
  if (paletted && (entries > 256 || paletteAt + entries * paletteEntry > f.size()))
    return bad("the BMP palette is damaged");
  size_t pixelsAt = U32(f, kBmpPixelOffset);
  // Rows are padded to whole 4-byte units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
  // units, so 16 bytes with one of padding.
  size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  // The first test keeps the subtraction from wrapping, and dividing avoids a product that could
  // overflow. The last row must have its padding too.
  if (pixelsAt > f.size() || (f.size() - pixelsAt) / stride < static_cast<size_t>(height)) {
    return bad("the BMP pixel rows are cut short");
  }
  out.width = static_cast<int32_t>(width);
  out.height = static_cast<int32_t>(height);
  out.pixels.assign(static_cast<size_t>(width * height * 4), 0);
  for (int64_t y = 0; y < height; ++y) {
    // A positive height means the bottom row is stored first: with 3 rows, y = 0 reads stored row
    // 2.
    const uint8_t* row =
        f.data() + pixelsAt + static_cast<size_t>(topDown ? y : height - 1 - y) * stride;
    for (int64_t x = 0; x < width; ++x) {
      uint8_t* px = out.pixels.data() + static_cast<size_t>(y * width + x) * 4;
      if (paletted) {
        size_t bitPos = static_cast<size_t>(x) * bits;
        // The leftmost pixel is in the highest bits. At 4 bits, x = 2 starts at bit 8 and takes
        // byte 1 shifted by 4; x = 3 takes the same byte shifted by 0.
        uint32_t index = (row[bitPos / 8] >> (8 - bits - bitPos % 8)) & ((1u << bits) - 1);
        // Possible when the palette is shorter than the depth allows. By then out is partly
        // filled, so its content means nothing after a false return.
        if (index >= entries) return bad("a BMP pixel names a colour outside the palette");
        const uint8_t* c = f.data() + paletteAt + index * paletteEntry;
        // BMP stores blue, green, red; the output wants red first.
        px[0] = c[2];
        px[1] = c[1];
        px[2] = c[0];
      } else {
        const uint8_t* c = row + static_cast<size_t>(x) * (bits / 8);
        px[0] = c[2];
        px[1] = c[1];
        px[2] = c[0];
      }
      // The fourth byte of a 32-bit BMP is commonly left zero; BMP pixels
      // are all opaque, and transparency comes from a colour key.
      px[3] = kOpaque;
    }
  }
  return true;
}

}  // namespace

bool CanReadPng() { return CanDecodePng(); }

bool DecodeImage(const std::vector<uint8_t>& file, RgbaImage& out, std::string& error) {
  if (file.size() >= sizeof kPngSignature &&
      std::memcmp(file.data(), kPngSignature, sizeof kPngSignature) == 0) {
    // Tested only once the signature matches, so a PNG gets this message and not the one for
    // unknown formats.
    if (!CanDecodePng()) {
      error = "this build of plw reads no PNG files (it was built without libpng); use a BMP file";
      return false;
    }
    return DecodePng(file, kMaxSide, out.width, out.height, out.pixels, error);
  }
  if (file.size() >= 2 && file[0] == 'B' && file[1] == 'M') return DecodeBmp(file, out, error);
  error = "not a PNG or BMP file";
  return false;
}

bool ReadImageFile(const std::string& path, RgbaImage& out, std::string& error) {
  std::vector<uint8_t> file;
  if (ReadWholeFile(path, file) != ReadFileResult::Ok) {
    error = "cannot read the file";
    return false;
  }
  return DecodeImage(file, out, error);
}

}  // namespace pellamy::lang
