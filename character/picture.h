#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/character_state.h"
#include "module/format.h"
#include "module/loaded_module.h"
#include "module/region.h"

namespace pellamy {

// Size of a bitmap description: the 40-byte header and 256 colour-table
// entries (blue, green, red, reserved).
inline constexpr size_t kPictureInfoSize = fmt::kBitmapInfoHeaderSize + fmt::kColorTableSize;
// Pictures larger than this get no pixels (the platform would refuse the
// bitmap); their region is still built.
inline constexpr uint64_t kMaxPictureBytes = uint64_t{256} << 20;

// The composed character picture, as a device-independent bitmap the window
// layer can take over: `info` is the bitmap description, `rows` the pixel
// rows (bottom row first, each padded to 4 bytes), `palette` the logical
// palette (version, entries in use, 256 entries of red, green, blue, flags).
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 8;
  size_t rowStride = 0;
  std::vector<uint8_t> info;
  std::vector<uint8_t> rows;
  std::vector<uint8_t> palette;

  bool HasPixels() const { return !rows.empty(); }
  // The pixel at (x, y), y counted from the top; nullptr outside.
  const uint8_t* PixelAt(int32_t x, int32_t y) const;
};

// What a rebuild produces: the picture and the window region, the union of
// the placements' image regions, each moved to its placement's position.
struct Composition {
  Picture picture;
  Region region;
};

// Draws the placements in order into a picture of width x height in the
// module's depth. Only the opaque pixels of an image (those in its region)
// are copied, so a later placement covers an earlier one only where it has
// visible pixels. A placement whose index names no image is passed over;
// the bitmap description comes from the first placement that names one. At 8 bits
// the picture's colour table is the module palette, and a pixel whose
// image colour differs from the palette's at the same index is matched to
// the nearest palette colour, as the platform's copy does.
Composition ComposePicture(const LoadedModule& module, const std::vector<Placement>& placements,
                           int32_t width, int32_t height);

}  // namespace pellamy
