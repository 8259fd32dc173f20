// Character natives: where the character sits on the target window, its
// size, the placements that compose its picture, visibility, the target it
// follows, the OnInterval period, and images loaded from bitmap files while
// the module runs. They only change the engine's CharacterState and its
// run-time images; the refresh after each event applies the changes.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/byte_view.h"
#include "engine/script_engine.h"
#include "host/host.h"
#include "module/format.h"
#include "module/region.h"
#include "natives/bitmap_file.h"
#include "natives/module_path.h"
#include "natives/native_functions.h"

namespace pellamy {

namespace {

using Engine = ScriptEngine;

// Stored as a placement's image index when its image is gone; being negative, it is never matched
// or shifted by ForgetImageIndex.
constexpr int32_t kNoImage = -1;
constexpr int32_t kLoadFailed = -1;

// The header every run-time image gets.
constexpr uint32_t kPixelsPerMetre = 5906;  // 150 dots per inch
constexpr uint32_t kTrueColorColorsUsed = 256;

// Palette entry: red, green, blue, flags.
constexpr size_t kPaletteEntrySize = 4;

// Positions are compared as unsigned numbers: a negative one is out of range.
bool InRange(const CharacterState& c, int32_t position) {
  // As an unsigned number -1 is 4294967295, so one comparison covers both ends. A position equal
  // to the count is out of range too.
  return static_cast<uint32_t>(position) < c.placements.size();
}

// Placements store an image's index, not its id, so the id is looked up once here and
// ForgetImageIndex has to correct the index when an image goes.
Placement MakePlacement(Engine& e, int32_t id, int32_t x, int32_t y) {
  return Placement{e.Module().ImageIndexById(id), x, y};
}

// ---- Position and size ------------------------------------------------

// ---- Visibility and target ----------------------------------------------

// ---- Placements ---------------------------------------------------------

int32_t PlacementCount(const Engine& e) {
  return static_cast<int32_t>(e.Character().placements.size());
}

// Stores the image's size; false when the index names no image.
bool StoreImageSize(const Engine& e, int32_t index, int32_t* width, int32_t* height) {
  // On false, width and height are not written, so the script's variables keep their values.
  ImageView view;
  if (!e.Module().ImageByIndex(index, view)) return false;
  *width = view.width;
  *height = view.height;
  return true;
}

// ---- Run-time images ----------------------------------------------------

// The 40-byte header of a run-time image followed by its colour table.
std::vector<uint8_t> RuntimeImageInfo(const DecodedBitmap& b) {
  std::vector<uint8_t> info(fmt::kBitmapInfoHeaderSize + fmt::kColorTableSize, 0);
  uint8_t* h = info.data();
  const uint32_t bytesPerPixel = static_cast<uint32_t>(b.bitsPerPixel) / 8;
  const uint32_t stride = (static_cast<uint32_t>(b.width) * bytesPerPixel + 3) & ~uint32_t{3};
  ByteView::StoreU32(h + fmt::kBiSize, fmt::kBitmapInfoHeaderSize);
  ByteView::StoreU32(h + fmt::kBiWidth, static_cast<uint32_t>(b.width));
  ByteView::StoreU32(h + fmt::kBiHeight, static_cast<uint32_t>(b.height));
  ByteView::StoreU16(h + fmt::kBiPlanes, fmt::kBitmapPlanes);
  ByteView::StoreU16(h + fmt::kBiBitCount, static_cast<uint16_t>(b.bitsPerPixel));
  ByteView::StoreU32(h + fmt::kBiCompression, fmt::kBiRgb);
  ByteView::StoreU32(h + fmt::kBiSizeImage, stride * static_cast<uint32_t>(b.height));
  ByteView::StoreU32(h + fmt::kBiXPelsPerMeter, kPixelsPerMetre);
  ByteView::StoreU32(h + fmt::kBiYPelsPerMeter, kPixelsPerMetre);
  ByteView::StoreU32(h + fmt::kBiClrUsed, b.bitsPerPixel == 24 ? kTrueColorColorsUsed : 0);
  ByteView::StoreU32(h + fmt::kBiClrImportant, 0);
  std::memcpy(h + fmt::kBitmapInfoHeaderSize, b.colorTable.data(), fmt::kColorTableSize);
  return info;
}

// A 24-bit bitmap brings no colour table; its image carries the module's
// palette instead, as a hint, and the palette itself stays as it is.
void PaletteAsColorTable(const uint8_t* palette, std::vector<uint8_t>& table) {
  if (palette == nullptr) return;
  for (size_t i = 0; i < fmt::kPaletteEntries; ++i) {
    const uint8_t* entry = palette + fmt::kPaletteEntriesOffset + i * kPaletteEntrySize;
    // Palette entries run red, green, blue and table entries blue, green, red, so the outer two
    // swap; the table's fourth byte stays zero.
    table[i * 4 + 0] = entry[2];
    table[i * 4 + 1] = entry[1];
    table[i * 4 + 2] = entry[0];
  }
}

void SetPaletteCountInUse(uint8_t* palette, int32_t count) {
  if (palette != nullptr)
    ByteView::StoreU16(palette + fmt::kPaletteCountOffset, static_cast<uint16_t>(count));
}

// The image's colours take the palette entries above the module's own.
void MergeIntoPalette(Engine& e, const std::vector<uint8_t>& table) {
  uint8_t* palette = e.Module().MutablePalette();
  if (palette == nullptr) return;
  // With a base of 200, entry 200 takes colour 0 and entry 255 colour 55; colours from 56 on find
  // no room. The base does not move here, so the next image merged writes over the same entries.
  const int32_t base = e.Module().paletteBaseCount;
  for (int32_t i = base; i < static_cast<int32_t>(fmt::kPaletteEntries); ++i) {
    uint8_t* entry =
        palette + fmt::kPaletteEntriesOffset + static_cast<size_t>(i) * kPaletteEntrySize;
    const uint8_t* color = table.data() + static_cast<size_t>(i - base) * 4;
    entry[0] = color[2];
    entry[1] = color[1];
    entry[2] = color[0];
  }
  SetPaletteCountInUse(palette, static_cast<int32_t>(fmt::kPaletteEntries));
}

TransparencyTest FileTransparency(int32_t bitsPerPixel, int32_t color) {
  TransparencyTest t;
  if (bitsPerPixel == 8) {
    // An index outside 0 to 255 is passed on as it is; ScanImageRegion then treats no pixel as
    // transparent.
    t.index = color;
  } else {
    // An RGB colour value: red in the low byte.
    const auto rgb = static_cast<uint32_t>(color);
    t.index = -1;
    // 0x030201 gives red 1, green 2 and blue 3.
    t.red = static_cast<uint8_t>(rgb);
    t.green = static_cast<uint8_t>(rgb >> 8);
    t.blue = static_cast<uint8_t>(rgb >> 16);
  }
  return t;
}

int32_t LoadRuntimeImage(Engine& e, const std::string& name, int32_t transparentColor) {
  if (!e.Loaded()) return kLoadFailed;
  const bool trueColor = e.Module().ColorCount() == fmt::kColorCountTrueColor;
  const int32_t bits = trueColor ? 24 : 8;
  std::string path;
  if (!ModuleRelativeFile(e.ModulePath(), name, path)) return kLoadFailed;
  std::vector<uint8_t> file;
  // Only a regular file, opened without waiting (a FIFO would hold the run),
  // and never more than the largest bitmap the decoder takes.
  if (e.GetHost().files->ReadFile(path, kMaxBitmapFileSize, file) != FileReadResult::Read) {
    return kLoadFailed;
  }
  DecodedBitmap bitmap;
  if (!DecodeBitmapFile(file, bits, bitmap)) return kLoadFailed;
  file = std::vector<uint8_t>();
  if (trueColor) PaletteAsColorTable(e.Module().Palette(), bitmap.colorTable);

  const int32_t id = e.Module().FreeImageId();
  try {
    RuntimeImage image;
    image.id = id;
    image.width = bitmap.width;
    image.height = bitmap.height;
    image.bitsPerPixel = bitmap.bitsPerPixel;
    image.info = RuntimeImageInfo(bitmap);
    image.region = ScanImageRegion(bitmap.width, bitmap.height, bitmap.bitsPerPixel,
                                   bitmap.rows.data(), FileTransparency(bits, transparentColor));
    image.pixels = std::move(bitmap.rows);
    e.Module().AddRuntimeImage(std::move(image));
  } catch (const std::bad_alloc&) {
    return kLoadFailed;
  }
  if (!trueColor) MergeIntoPalette(e, bitmap.colorTable);
  return id;
}

// Placements keep naming the images they named: those of the removed image
// name none, those of the images behind it follow them down by one.
void ForgetImageIndex(CharacterState& s, int32_t removed) {
  // With index 5 removed, placements on 4, 5 and 7 end up on 4, none and 6. Only a lost image sets
  // imageChanged: the shifted ones still name the same picture.
  for (Placement& p : s.placements) {
    if (p.imageIndex == removed) {
      p.imageIndex = kNoImage;
      s.imageChanged = true;
    } else if (p.imageIndex > removed) {
      --p.imageIndex;
    }
  }
}

// ---- Interval -----------------------------------------------------------

int32_t Elapsed(const CharacterState& s) {
  // A period of 10 with 3 left gives 7. Unsigned subtraction wraps where a signed one could
  // overflow, as the script may set any period.
  return static_cast<int32_t>(static_cast<uint32_t>(s.intervalPeriod) -
                              static_cast<uint32_t>(s.intervalCountdown));
}

}  // namespace

namespace natives {

// Sets the anchor from one argument. As in the other natives, each Eval or Ref call takes the next
// argument from the cursor, so the order of these calls is the argument order the script sees.
void SetAnchor(Engine& e, Cursor& c, CallFrame* f) {
  CharacterState& s = e.Character();
  s.anchor = e.EvalInt(c, f) & kAnchorMask;
  s.positionChanged = true;
}

// All four arguments are evaluated before the state is written, so an argument that reads the
// character's bounds gets the old ones.
void SetCharacterBounds(Engine& e, Cursor& c, CallFrame* f) {
  const int32_t x = e.EvalInt(c, f);
  const int32_t y = e.EvalInt(c, f);
  const int32_t w = e.EvalInt(c, f);
  const int32_t h = e.EvalInt(c, f);
  CharacterState& s = e.Character();
  s.offsetX = x;
  s.offsetY = y;
  s.width = w;
  s.height = h;
  s.positionChanged = true;
  s.sizeChanged = true;
}

void SetCharacterOffset(Engine& e, Cursor& c, CallFrame* f) {
  const int32_t x = e.EvalInt(c, f);
  const int32_t y = e.EvalInt(c, f);
  CharacterState& s = e.Character();
  s.offsetX = x;
  s.offsetY = y;
  s.positionChanged = true;
}

void SetCharacterSize(Engine& e, Cursor& c, CallFrame* f) {
  const int32_t w = e.EvalInt(c, f);
  const int32_t h = e.EvalInt(c, f);
  CharacterState& s = e.Character();
  s.width = w;
  s.height = h;
  s.sizeChanged = true;
}

void GetAnchor(Engine& e, Cursor& c, CallFrame* f) { *e.RefIntVar(c, f) = e.Character().anchor; }

void GetCharacterBounds(Engine& e, Cursor& c, CallFrame* f) {
  // The references are taken before any write. If the script names one variable twice, the later
  // write stands: x and width in the same variable leave the width.
  int32_t* x = e.RefIntVar(c, f);
  int32_t* y = e.RefIntVar(c, f);
  int32_t* w = e.RefIntVar(c, f);
  int32_t* h = e.RefIntVar(c, f);
  const CharacterState& s = e.Character();
  *x = s.offsetX;
  *y = s.offsetY;
  *w = s.width;
  *h = s.height;
}

void GetCharacterOffset(Engine& e, Cursor& c, CallFrame* f) {
  int32_t* x = e.RefIntVar(c, f);
  int32_t* y = e.RefIntVar(c, f);
  *x = e.Character().offsetX;
  *y = e.Character().offsetY;
}

void GetCharacterSize(Engine& e, Cursor& c, CallFrame* f) {
  int32_t* w = e.RefIntVar(c, f);
  int32_t* h = e.RefIntVar(c, f);
  *w = e.Character().width;
  *h = e.Character().height;
}

// The Query natives hand the value back as the call's result, where the Get natives write it into
// a variable.
void QueryAnchor(Engine& e, Cursor&, CallFrame*) { e.SetResultInt(e.Character().anchor); }

void SetVisible(Engine& e, Cursor& c, CallFrame* f) {
  e.Character().visible = e.EvalInt(c, f) != 0;
}

void QueryVisible(Engine& e, Cursor&, CallFrame*) { e.SetResultInt(e.Character().visible ? 1 : 0); }

void SetFollowForeground(Engine& e, Cursor& c, CallFrame* f) {
  e.Character().followForeground = e.EvalInt(c, f) != 0;
}

void ClearPlacements(Engine& e, Cursor&, CallFrame*) {
  e.Character().placements.clear();
  e.Character().imageChanged = true;
}

void GetPlacementCount(Engine& e, Cursor& c, CallFrame* f) {
  *e.RefIntVar(c, f) = PlacementCount(e);
}

void AddPlacement(Engine& e, Cursor& c, CallFrame* f) {
  const int32_t id = e.EvalInt(c, f);
  const int32_t x = e.EvalInt(c, f);
  const int32_t y = e.EvalInt(c, f);
  e.Character().placements.push_back(MakePlacement(e, id, x, y));
  e.Character().imageChanged = true;
}

void InsertPlacement(Engine& e, Cursor& c, CallFrame* f) {
  const int32_t position = e.EvalInt(c, f);
  const int32_t id = e.EvalInt(c, f);
  const int32_t x = e.EvalInt(c, f);
  const int32_t y = e.EvalInt(c, f);
  CharacterState& s = e.Character();
  const Placement p = MakePlacement(e, id, x, y);
  // With three placements, position 1 inserts before the second; 3 or -1 is out of range and
  // appends.
  if (InRange(s, position)) {
    s.placements.insert(s.placements.begin() + position, p);
  } else {
    s.placements.push_back(p);
  }
  s.imageChanged = true;
}

void DeletePlacement(Engine& e, Cursor& c, CallFrame* f) {
  const int32_t position = e.EvalInt(c, f);
  CharacterState& s = e.Character();
  // An out-of-range position deletes nothing, yet imageChanged is set all the same.
  if (InRange(s, position)) s.placements.erase(s.placements.begin() + position);
  s.imageChanged = true;
}

void GetPlacement(Engine& e, Cursor& c, CallFrame* f) {
  const int32_t position = e.EvalInt(c, f);
  int32_t* id = e.RefIntVar(c, f);
  int32_t* x = e.RefIntVar(c, f);
  int32_t* y = e.RefIntVar(c, f);
  const CharacterState& s = e.Character();
  // The check waits until the three variables have been taken, so that the cursor is past all
  // arguments either way; out of range, the variables keep their values.
  if (!InRange(s, position)) return;
  const Placement& p = s.placements[static_cast<size_t>(position)];
  *id = e.Module().ImageIdByIndex(p.imageIndex);
  *x = p.x;
  *y = p.y;
}

void SetPlacement(Engine& e, Cursor& c, CallFrame* f) {
  const int32_t position = e.EvalInt(c, f);
  const int32_t id = e.EvalInt(c, f);
  const int32_t x = e.EvalInt(c, f);
  const int32_t y = e.EvalInt(c, f);
  CharacterState& s = e.Character();
  if (InRange(s, position))
    s.placements[static_cast<size_t>(position)] = MakePlacement(e, id, x, y);
  s.imageChanged = true;
}

void QueryPlacementCount(Engine& e, Cursor&, CallFrame*) { e.SetResultInt(PlacementCount(e)); }

void LoadImageFile(Engine& e, Cursor& c, CallFrame* f) {
  const std::string path = e.EvalString(c, f);
  const int32_t transparent = e.EvalInt(c, f);
  e.SetResultInt(LoadRuntimeImage(e, path, transparent));
}

void GetPlacementImageSize(Engine& e, Cursor& c, CallFrame* f) {
  const int32_t position = e.EvalInt(c, f);
  int32_t* w = e.RefIntVar(c, f);
  int32_t* h = e.RefIntVar(c, f);
  const CharacterState& s = e.Character();
  // The range check must come first, as it guards the access to placements. The result is 0, with
  // both variables unchanged, when the position is out of range or its index names no image.
  const bool ok = InRange(s, position) &&
                  StoreImageSize(e, s.placements[static_cast<size_t>(position)].imageIndex, w, h);
  e.SetResultInt(ok ? 1 : 0);
}

void GetImageSize(Engine& e, Cursor& c, CallFrame* f) {
  const int32_t id = e.EvalInt(c, f);
  int32_t* w = e.RefIntVar(c, f);
  int32_t* h = e.RefIntVar(c, f);
  e.SetResultInt(StoreImageSize(e, e.Module().ImageIndexById(id), w, h) ? 1 : 0);
}

void UnloadImageFile(Engine& e, Cursor& c, CallFrame* f) {
  const int32_t id = e.EvalInt(c, f);
  const int32_t removed = e.Module().RemoveRuntimeImage(id);
  // A negative value means that nothing was removed, so placements and palette stay as they are.
  if (removed < 0) {
    e.SetResultInt(0);
    return;
  }
  // Must follow each removal, or placements behind the removed image would name their neighbour.
  ForgetImageIndex(e.Character(), removed);
  // The entries taken by MergeIntoPalette are given up only when the last run-time image has gone;
  // the colours stay in place and only the count returns to the base.
  if (e.Module().RuntimeImages().empty())
    SetPaletteCountInUse(e.Module().MutablePalette(), e.Module().paletteBaseCount);
  e.SetResultInt(1);
}

void SetInterval(Engine& e, Cursor& c, CallFrame* f) {
  const int32_t ticks = e.EvalInt(c, f);
  e.Character().intervalPeriod = ticks;
  // The countdown restarts at the full period, so the elapsed time reads 0 directly afterwards;
  // zero and negative numbers are stored as they are.
  e.Character().intervalCountdown = ticks;
}

void GetIntervalCountdown(Engine& e, Cursor& c, CallFrame* f) {
  *e.RefIntVar(c, f) = e.Character().intervalCountdown;
}

void GetIntervalElapsed(Engine& e, Cursor& c, CallFrame* f) {
  *e.RefIntVar(c, f) = Elapsed(e.Character());
}

void QueryIntervalCountdown(Engine& e, Cursor&, CallFrame*) {
  e.SetResultInt(e.Character().intervalCountdown);
}

void QueryIntervalElapsed(Engine& e, Cursor&, CallFrame*) {
  e.SetResultInt(Elapsed(e.Character()));
}

}  // namespace natives

}  // namespace pellamy
