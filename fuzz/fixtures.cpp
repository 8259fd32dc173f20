/*
 * Builds small bitmap and wave files in memory and writes a fixed set of them to a folder. The two
 * builders append header fields to one growing vector, so the order of the appends is the file
 * layout. Bitmap fields that depend on later content go in as zero and are patched once the vector
 * has reached the right length. WriteFixtureArt passes the finished vectors to the file writer
 * under fixed names.
 */
#include "fuzz/fixtures.h"

#include <filesystem>

#include "base/byte_view.h"
#include "host/file_io.h"

namespace pellamy::fuzz {

namespace {

constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kV5HeaderSize = 124;
constexpr uint32_t kPixelsPerMetre = 2835;
constexpr uint32_t kTableEntries = 256;

constexpr uint32_t kWaveRate = 8000;
constexpr uint16_t kWavePcm = 1;

}  // namespace

std::vector<uint8_t> MakeBitmapFile(const BitmapSpec& spec) {
  std::vector<uint8_t> out = {'B', 'M'};
  AppendU32(out, 0);  // file size, patched below
  AppendU32(out, 0);
  AppendU32(out, 0);  // pixel offset, patched below
  const bool eight = spec.bitsPerPixel == 8;
  uint32_t entries = 0;
  if (spec.header == BitmapHeader::Core) {
    AppendU32(out, kCoreHeaderSize);
    AppendU16(out, static_cast<uint32_t>(spec.width));
    AppendU16(out, static_cast<uint32_t>(spec.height));
    AppendU16(out, 1);
    AppendU16(out, static_cast<uint32_t>(spec.bitsPerPixel));
    entries = eight ? kTableEntries : 0;
  } else {
    const uint32_t size = spec.header == BitmapHeader::V5 ? kV5HeaderSize : kInfoHeaderSize;
    const size_t start = out.size();
    AppendU32(out, size);
    AppendU32(out, static_cast<uint32_t>(spec.width));
    AppendU32(out, static_cast<uint32_t>(spec.topDown ? -spec.height : spec.height));
    AppendU16(out, 1);
    AppendU16(out, static_cast<uint32_t>(spec.bitsPerPixel));
    AppendU32(out, 0);  // no compression
    AppendU32(out, 0);
    AppendU32(out, kPixelsPerMetre);
    AppendU32(out, kPixelsPerMetre);
    AppendU32(out, spec.colorsUsed);
    AppendU32(out, 0);
    // The fields above fill 40 bytes, so this changes nothing for an info header and adds 84 zero
    // bytes for a V5 one. The colour table must start after them.
    out.resize(start + size, 0);
    entries = eight ? (spec.colorsUsed == 0 ? kTableEntries : spec.colorsUsed) : spec.colorsUsed;
  }
  const size_t entrySize = spec.header == BitmapHeader::Core ? 3 : 4;
  for (uint32_t i = 0; i < entries; ++i) {
    out.push_back(static_cast<uint8_t>(i * 3));
    out.push_back(static_cast<uint8_t>(255 - i));
    out.push_back(static_cast<uint8_t>(i * 7));
    if (entrySize == 4) out.push_back(0);
  }
  // The vector's length is the pixel offset only at this point, after the table and before the
  // first row. For "a.bmp" it is 14 + 40 + 8 * 4 = 86.
  ByteView::StoreU32(out.data() + 10, static_cast<uint32_t>(out.size()));
  const size_t bytesPerPixel = static_cast<size_t>(spec.bitsPerPixel / 8);
  // Rows are padded to a multiple of four bytes: five pixels of 24 bits take 15 bytes and get a
  // stride of 16.
  const size_t stride = (static_cast<size_t>(spec.width) * bytesPerPixel + 3) & ~size_t{3};
  // Palette indexes stay inside the colour table.
  const int32_t values = eight ? static_cast<int32_t>(entries > 1 ? entries - 1 : 1) : 200;
  for (int32_t y = 0; y < spec.height; ++y) {
    std::vector<uint8_t> row(stride, 0);
    for (int32_t x = 0; x < spec.width; ++x) {
      const bool hole = (x + y) % 3 == 0;
      for (size_t b = 0; b < bytesPerPixel; ++b) {
        // The leading 1 keeps filled pixels apart from the zero holes. With a table of 8 colours,
        // values is 7 and the indexes run from 1 to 7.
        row[static_cast<size_t>(x) * bytesPerPixel + b] =
            hole ? 0
                 : static_cast<uint8_t>(1 + (x * 5 + y * 11 + static_cast<int32_t>(b)) % values);
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  ByteView::StoreU32(out.data() + 2, static_cast<uint32_t>(out.size()));
  return out;
}

std::vector<uint8_t> MakeWaveFile(uint32_t samples) {
  std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
  // for the data chunk's header make 36. With 64 samples it is 100 in a file of 108 bytes.
  AppendU32(out, 36 + samples);
  for (char c : std::string("WAVEfmt ")) out.push_back(static_cast<uint8_t>(c));
  AppendU32(out, 16);
  AppendU16(out, kWavePcm);
  AppendU16(out, 1);
  AppendU32(out, kWaveRate);
  AppendU32(out, kWaveRate);
  AppendU16(out, 1);
  AppendU16(out, 8);
  for (char c : std::string("data")) out.push_back(static_cast<uint8_t>(c));
  AppendU32(out, samples);
  for (uint32_t i = 0; i < samples; ++i) out.push_back(static_cast<uint8_t>(128 + (i % 16) * 4));
  return out;
}

void WriteFixtureArt(const std::string& folder) {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
    WriteWholeFile((fs::path(folder) / name).string(), bytes.data(), bytes.size());
  };
  write("a.bmp", MakeBitmapFile({.width = 4, .height = 3, .bitsPerPixel = 8, .colorsUsed = 8}));
  write("t.bmp", MakeBitmapFile({.width = 5, .height = 2, .bitsPerPixel = 24}));
  write("s.wav", MakeWaveFile(64));
  write("i16.bmp", MakeBitmapFile({.width = 16, .height = 16, .bitsPerPixel = 24}));
  write("i32.bmp", MakeBitmapFile({.width = 32, .height = 32, .bitsPerPixel = 24}));
}

}  // namespace pellamy::fuzz
