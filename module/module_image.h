#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_view.h"
#include "host/files.h"
#include "module/format.h"

namespace pellamy {

namespace fmt {
// Fields inside the tables' records, which the loader checks and reads and
// the module writer writes. A counted table (the events, sounds and menus)
// is an int32 count, then its entries.
inline constexpr int64_t kTableEntries = 4;
inline constexpr int64_t kEventEntrySize = 4;  // a procedure index
inline constexpr int64_t kMenuEntrySize = 4;   // a MenuRecord's offset
// An image entry: int32 id, then its record's offset.
inline constexpr int64_t kImageEntryRecord = 4;
// A sound record: int32 id, data offset, data size.
inline constexpr int64_t kSoundRecordData = 4;
inline constexpr int64_t kSoundRecordDataSize = 8;
// A MenuRecord: int16 id, then its entries.
inline constexpr int64_t kMenuRecordEntries = 2;
// An IconTable slot: int32 data offset, data size.
inline constexpr int64_t kIconPairSize = 8;
inline constexpr int64_t kIconPairDataSize = 4;
}  // namespace fmt

// Larger module files are taken as more than the memory at hand.
inline constexpr size_t kMaxModuleFileSize = size_t{1} << 30;

// Reads a module file whole through files, but only once its header and its
// size show that it may be a module: a huge file that is none is refused
// after one read of a header's bytes. False with the loader's error code in
// the last-error value (a folder or a FIFO counts as a missing file).
bool ReadModuleFile(FileService& files, const std::string& path, std::vector<uint8_t>& out);

// One image of the module as a device-independent bitmap in place: `info`
// is its 40-byte header followed by the 256-entry colour table, `rows` its
// pixel rows (bottom row first, each padded to a multiple of 4 bytes).
struct ImageView {
  const uint8_t* info = nullptr;
  const uint8_t* rows = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  size_t rowStride = 0;
};

// A byte range inside the module image (sound data, icon image).
struct BlobView {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// Transparent colour of an image: at 8 bits the palette index that is
// transparent (-1 or anything outside 0..255: none is), at 24 bits the
// blue, green and red bytes of the transparent pixel.
struct TransparencyTest {
  int32_t index = 0;
  uint8_t blue = 0;
  uint8_t green = 0;
  uint8_t red = 0;
};

// The module image: the whole module in one owned block (expanded when the
// file was stored compressed) and the offsets of its sections. Every read
// goes through bounds-checked views; a block is only accepted once its
// sections, tables, records, texts, image rows and menus all lie inside it.
class ModuleImage {
 public:
  // Reads the file whole and accepts it; false with the loader's error code
  // in the last-error value.
  bool Load(const std::string& path);
  // The same checks on bytes already in memory (the file as stored).
  bool LoadFromBytes(std::vector<uint8_t> file);
  void Release();

  bool Empty() const { return block_.empty(); }
  ByteView View() const { return ByteView(block_.data(), block_.size()); }
  const std::vector<uint8_t>& Bytes() const { return block_; }
  size_t Size() const { return block_.size(); }

  int32_t HeaderWord(size_t offset) const;
  std::string ModuleName() const;
  std::string CreditText() const;
  std::string VersionText() const;
  std::string Comment() const;
  bool UsesConsole() const { return HeaderWord(fmt::kUseConsoleOffset) != 0; }
  bool IsTrueColor() const { return colorKeyTable_ != 0; }
  int32_t ColorCount() const {
    return IsTrueColor() ? fmt::kColorCountTrueColor : fmt::kColorCountPalette;
  }

  // Section offsets; 0 for an absent optional section.
  uint32_t ProgramHeaderOffset() const { return programHeader_; }
  uint32_t ImageDirectoryOffset() const { return imageDirectory_; }
  uint32_t ColorKeyTableOffset() const { return colorKeyTable_; }
  uint32_t RealSectionOffset() const { return realSection_; }
  uint32_t EventTableOffset() const { return eventTable_; }
  uint32_t SoundTableOffset() const { return soundTable_; }
  uint32_t MenuTableOffset() const { return menuTable_; }
  uint32_t IconTableOffset() const { return iconTable_; }

  // ProgramHeader words (OnLoad, OnUnload, OnInterval, variable counts).
  int32_t ProgramWord(size_t offset) const;
  int32_t RealVariableCount() const;

  // Palette: the first 1028 bytes of the ImageDirectory, a logical palette.
  const uint8_t* Palette() const;
  uint8_t* MutablePalette();
  // Writes a 32-bit word of the block in place (menu item flags); false
  // outside the block.
  bool StoreU32(size_t offset, uint32_t value) {
    if (!View().Contains(static_cast<int64_t>(offset), 4)) return false;
    ByteView::StoreU32(block_.data() + offset, value);
    return true;
  }
  int32_t PaletteCountInUse() const;

  int32_t ImageCount() const { return imageCount_; }
  bool ModuleImageAt(int32_t index, ImageView& out) const;
  int32_t ModuleImageIdAt(int32_t index) const;  // -1 outside the images
  int32_t FindModuleImage(int32_t id) const;     // -1 when no module image has it
  TransparencyTest ModuleTransparency(int32_t index) const;

  int32_t SoundCount() const { return soundCount_; }
  bool SoundByIndex(int32_t index, BlobView& out) const;
  int32_t SoundIndexById(int32_t id) const;

  int32_t FindEventProcedure(int32_t event) const;

  int32_t MenuCount() const { return menuCount_; }
  // Offset of the MenuRecord at that position (its int16 id), 0 outside.
  uint32_t MenuRecordOffset(int32_t index) const;

  // Icon slot 0..3 of the IconTable; false when absent.
  bool IconAt(size_t slot, BlobView& out) const;
  // The second icon of a size when present, else the first.
  bool ModuleIcon(bool small, BlobView& out) const;

 private:
  // The section offsets of the header; 0 for an absent section.
  struct Sections {
    uint32_t program = 0, images = 0, events = 0, sounds = 0, resources = 0, reals = 0, keys = 0,
             icons = 0;
  };
  bool Accept();
  static bool LocateSections(const ByteView& v, Sections& at);
  bool AcceptProgram(const ByteView& v, uint32_t program, uint32_t reals);
  bool AcceptImages(const ByteView& v, uint32_t images, uint32_t keys);
  bool AcceptEvents(const ByteView& v, uint32_t events);
  bool AcceptSounds(const ByteView& v, uint32_t sounds);
  bool AcceptMenus(const ByteView& v, uint32_t resources);
  bool AcceptIcons(const ByteView& v, uint32_t icons);

  std::vector<uint8_t> block_;
  uint32_t programHeader_ = 0;
  uint32_t imageDirectory_ = 0;
  uint32_t colorKeyTable_ = 0;
  uint32_t realSection_ = 0;
  uint32_t eventTable_ = 0;
  uint32_t soundTable_ = 0;
  uint32_t menuTable_ = 0;
  uint32_t iconTable_ = 0;
  int32_t imageCount_ = 0;
  int32_t soundCount_ = 0;
  int32_t eventCount_ = 0;
  int32_t menuCount_ = 0;
};

// Steps over a menu text: 16-bit units up to and including the first unit
// whose second byte is zero. Returns the offset after the text, or 0 when
// the text runs past the end of the view.
size_t SkipMenuText(const ByteView& view, size_t offset);

// One entry of a popup-menu template, as met in template order.
struct MenuEntry {
  int16_t tag = 0;
  int depth = 0;           // 0 for the top-level popup
  size_t textOffset = 0;   // submenus and items
  size_t idOffset = 0;     // items: int16 command id
  size_t flagsOffset = 0;  // items: int32 flags
};

// Walks the entry list that starts at listOffset, calling visit(entry) for
// every submenu, item and end entry until the top-level list ends. visit may
// return false to stop early. An unknown tag ends the walk as if every open
// list ended there. Returns false only when an entry runs past the image.
template <class Visit>
bool WalkMenuEntries(const ByteView& view, size_t listOffset, Visit&& visit) {
  size_t at = listOffset;
  int depth = 0;
  for (;;) {
    MenuEntry e;
    if (!view.ReadI16(static_cast<int64_t>(at), e.tag)) return false;
    e.depth = depth;
    size_t next = at + 2;
    if (e.tag == fmt::kMenuSubmenu || e.tag == fmt::kMenuItem) {
      e.textOffset = next;
      next = SkipMenuText(view, next);
      if (next == 0) return false;
      if (e.tag == fmt::kMenuItem) {
        e.idOffset = next;
        e.flagsOffset = next + 2;
        if (!view.Contains(static_cast<int64_t>(next), 6)) return false;
        next += 6;
      }
    } else if (e.tag != fmt::kMenuEnd) {
      return true;
    }
    if (!visit(static_cast<const MenuEntry&>(e))) return true;
    if (e.tag == fmt::kMenuSubmenu) {
      ++depth;
    } else if (e.tag == fmt::kMenuEnd) {
      if (depth == 0) return true;
      --depth;
    }
    at = next;
  }
}

}  // namespace pellamy
