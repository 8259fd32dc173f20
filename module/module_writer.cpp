#include "module/module_writer.h"

#include <algorithm>
#include <cstring>

#include "base/byte_view.h"
#include "module/module_image.h"

namespace pellamy {

namespace {

// Append-only output with patching of earlier words. Positions are kept as offsets and not as
// pointers, because an append may move the storage.
class Buffer {
 public:
  std::vector<uint8_t> bytes;

  uint32_t Here() const { return static_cast<uint32_t>(bytes.size()); }
  void U8(uint8_t v) { bytes.push_back(v); }
  void U16(uint16_t v) {
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void U32(uint32_t v) {
    size_t at = bytes.size();
    bytes.resize(at + 4);
    ByteView::StoreU32(bytes.data() + at, v);
  }
  // Overwrites four bytes that must already exist, so the place has to be reserved with Zeros
  // first.
  void PutU32(uint32_t at, uint32_t v) { ByteView::StoreU32(bytes.data() + at, v); }
  void Bytes(const std::vector<uint8_t>& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
  void Zeros(size_t n) { bytes.resize(bytes.size() + n, 0); }
  void Text(uint32_t at, const std::string& text, size_t field) {
    // One byte of the field is held back, so the zero already there ends the text: a 10-byte text
    // in an 8-byte field keeps 7 bytes. The field must have been zeroed before.
    size_t n = std::min(text.size(), field - 1);
    std::memcpy(bytes.data() + at, text.data(), n);
  }
  // A menu text: its bytes and a NUL, padded to whole 16-bit units.
  void MenuText(const std::string& text) {
    for (char c : text) U8(static_cast<uint8_t>(c));
    U8(0);
    // With an even length the NUL is the first byte of a unit and needs a second zero to fill it:
    // "AB" becomes 41 42 00 00, while "ABC" becomes 41 42 43 00. SkipMenuText looks for a zero
    // second byte, so without this padding it would run on into the next entry.
    if (text.size() % 2 == 0) U8(0);
  }
};

// Writes the tree depth first. A submenu uses its text and children but not its id or flags; an
// item uses text, id and flags but not its children.
void WriteMenuNodes(Buffer& b, const std::vector<ModuleWriter::MenuNode>& nodes) {
  for (const ModuleWriter::MenuNode& node : nodes) {
    if (node.submenu) {
      b.U16(static_cast<uint16_t>(fmt::kMenuSubmenu));
      b.MenuText(node.text);
      WriteMenuNodes(b, node.children);
    } else {
      b.U16(static_cast<uint16_t>(fmt::kMenuItem));
      b.MenuText(node.text);
      b.U16(static_cast<uint16_t>(node.id));
      b.U32(node.flags);
    }
  }
  // Each list gets its own end tag, even an empty one. WalkMenuEntries goes up one level for each
  // such tag and stops at the one that closes the top list.
  b.U16(static_cast<uint16_t>(fmt::kMenuEnd));
}

void WriteHeader(Buffer& b, const ModuleWriter& w) {
  b.Zeros(fmt::kHeaderSize);
  b.PutU32(fmt::kMagicOffset, fmt::kMagic);
  b.PutU32(fmt::kFormatVersionOffset, static_cast<uint32_t>(w.formatVersion));
  b.Text(fmt::kModuleNameOffset, w.moduleName, fmt::kModuleNameSize);
  b.Text(fmt::kCreditTextOffset, w.creditText, fmt::kCreditTextSize);
  b.Text(fmt::kVersionTextOffset, w.versionText, fmt::kVersionTextSize);
  b.Text(fmt::kCommentOffset, w.comment, fmt::kCommentSize);
  b.PutU32(fmt::kUseConsoleOffset, w.useConsole ? 1 : 0);
}

// The program header and the procedure table, each record followed by its
// parameters' declaration words.
void WriteProgram(Buffer& b, const ModuleWriter& w) {
  const uint32_t program = b.Here();
  b.PutU32(fmt::kProgramOffset, program);
  b.I32(w.onLoad);
  b.I32(w.onUnload);
  b.I32(w.onInterval);
  b.I32(w.intCount);
  b.I32(w.uintCount);
  b.I32(w.stringCount);
  b.I32(0);
  const uint32_t table = b.Here();
  b.Zeros(w.procedures.size() * 4);
  for (size_t i = 0; i < w.procedures.size(); ++i) {
    const ModuleWriter::Procedure& p = w.procedures[i];
    b.PutU32(table + static_cast<uint32_t>(i * 4), b.Here());
    b.U32(p.codeOffset);
    b.I32(p.intLocals);
    b.I32(p.uintLocals);
    b.I32(p.stringLocals);
    b.I32(p.intRefs);
    b.I32(p.uintRefs);
    b.I32(p.stringRefs);
    b.I32(static_cast<int32_t>(p.parameters.size()));
    const uint32_t params = b.Here();
    b.Zeros(p.parameters.size() * 4);
    for (size_t k = 0; k < p.parameters.size(); ++k) {
      b.PutU32(params + static_cast<uint32_t>(k * 4), b.Here());
      b.U32(p.parameters[k]);
    }
  }
}

void WriteRealSection(Buffer& b, const ModuleWriter& w) {
  bool needReals = w.forceRealSection || w.realCount != 0;
  for (const ModuleWriter::Procedure& p : w.procedures)
    needReals = needReals || p.realLocals != 0 || p.realRefs != 0;
  if (!needReals) return;
  const uint32_t reals = b.Here();
  b.PutU32(fmt::kRealOffset, reals);
  b.I32(w.realCount);
  b.Zeros(fmt::kRealProcedureTable - 4);
  const uint32_t records = b.Here();
  b.Zeros(w.procedures.size() * 4);
  for (size_t i = 0; i < w.procedures.size(); ++i) {
    b.PutU32(records + static_cast<uint32_t>(i * 4), b.Here());
    b.I32(w.procedures[i].realLocals);
    b.I32(w.procedures[i].realRefs);
  }
}

void WriteEvents(Buffer& b, const ModuleWriter& w) {
  if (!w.withEvents) return;
  b.PutU32(fmt::kEventOffset, b.Here());
  b.I32(static_cast<int32_t>(w.events.size()));
  for (int32_t e : w.events) b.I32(e);
}

// One image's record: its bitmap header, the colour table as RGBQUADs
// (blue, green, red, 0) from the palette, and its rows padded to the size
// the header gives.
void WriteImageRecord(Buffer& b, const ModuleWriter& w, const ModuleWriter::Image& img,
                      int32_t bpp) {
  const size_t rowBytes =
      ImageRowStride(img.width, bpp) * static_cast<size_t>(std::max(img.height, 0));
  b.U32(fmt::kBitmapInfoHeaderSize);
  b.I32(img.width);
  b.I32(img.height);
  b.U16(1);
  b.U16(static_cast<uint16_t>(bpp));
  b.U32(0);  // no compression
  b.U32(static_cast<uint32_t>(rowBytes));
  b.I32(0);
  b.I32(0);
  b.U32(w.trueColor ? 0 : 256);
  b.U32(0);
  for (const auto& entry : w.palette) {
    b.U8(entry[2]);
    b.U8(entry[1]);
    b.U8(entry[0]);
    b.U8(0);
  }
  b.Bytes(img.rows);
  if (img.rows.size() < rowBytes) b.Zeros(rowBytes - img.rows.size());
}

// The image directory with the palette, the images' records, and in a
// true-colour module the colour keys.
void WriteImages(Buffer& b, const ModuleWriter& w) {
  const uint32_t directory = b.Here();
  b.PutU32(fmt::kImageOffset, directory);
  b.U16(fmt::kPaletteVersion);
  b.U16(w.paletteInUse);
  for (const auto& entry : w.palette) {
    for (uint8_t c : entry) b.U8(c);
  }
  b.I32(static_cast<int32_t>(w.images.size()));
  const uint32_t entries = b.Here();
  b.Zeros(w.images.size() * fmt::kImageEntrySize);
  const int32_t bpp = w.trueColor ? 24 : 8;
  for (size_t j = 0; j < w.images.size(); ++j) {
    const ModuleWriter::Image& img = w.images[j];
    const uint32_t entry = entries + static_cast<uint32_t>(j * fmt::kImageEntrySize);
    b.PutU32(entry, static_cast<uint32_t>(img.id));
    b.PutU32(entry + fmt::kImageEntryRecord, b.Here());
    WriteImageRecord(b, w, img, bpp);
  }
  if (w.trueColor) {
    b.PutU32(fmt::kColorKeyOffset, b.Here());
    for (const ModuleWriter::Image& img : w.images) {
      // Key bytes: blue, red, green, unused.
      b.U8(img.key[0]);
      b.U8(img.key[2]);
      b.U8(img.key[1]);
      b.U8(0);
    }
  }
}

void WriteSounds(Buffer& b, const ModuleWriter& w) {
  if (!w.withSounds && w.sounds.empty()) return;
  const uint32_t table = b.Here();
  b.PutU32(fmt::kSoundOffset, table);
  b.I32(static_cast<int32_t>(w.sounds.size()));
  b.Zeros(w.sounds.size() * fmt::kSoundRecordSize);
  for (size_t k = 0; k < w.sounds.size(); ++k) {
    const uint32_t rec =
        table + fmt::kTableEntries + static_cast<uint32_t>(k * fmt::kSoundRecordSize);
    b.PutU32(rec, static_cast<uint32_t>(w.sounds[k].id));
    b.PutU32(rec + fmt::kSoundRecordData, b.Here());
    b.PutU32(rec + fmt::kSoundRecordDataSize, static_cast<uint32_t>(w.sounds[k].data.size()));
    b.Bytes(w.sounds[k].data);
  }
}

// The resource directory and its menu table, each MenuRecord its id and
// its entries.
void WriteMenus(Buffer& b, const ModuleWriter& w) {
  if (w.menus.empty()) return;
  const uint32_t resources = b.Here();
  b.PutU32(fmt::kResourceOffset, resources);
  b.Zeros(fmt::kResourceDirectorySize);
  const uint32_t table = b.Here();
  b.PutU32(resources + fmt::kResourceMenuTable, table);
  b.I32(static_cast<int32_t>(w.menus.size()));
  b.Zeros(w.menus.size() * fmt::kMenuEntrySize);
  for (size_t k = 0; k < w.menus.size(); ++k) {
    b.PutU32(table + fmt::kTableEntries + static_cast<uint32_t>(k * fmt::kMenuEntrySize), b.Here());
    b.U16(static_cast<uint16_t>(w.menus[k].id));
    WriteMenuNodes(b, w.menus[k].entries);
  }
}

void WriteIcons(Buffer& b, const ModuleWriter& w) {
  if (std::all_of(w.icons.begin(), w.icons.end(), [](const auto& i) { return i.empty(); })) return;
  const uint32_t table = b.Here();
  b.PutU32(fmt::kIconOffset, table);
  b.Zeros(fmt::kIconTableSize);
  for (size_t slot = 0; slot < fmt::kIconSlots; ++slot) {
    if (w.icons[slot].empty()) continue;
    const uint32_t pair = table + static_cast<uint32_t>(slot * fmt::kIconPairSize);
    b.PutU32(pair, b.Here());
    b.PutU32(pair + fmt::kIconPairDataSize, static_cast<uint32_t>(w.icons[slot].size()));
    b.Bytes(w.icons[slot]);
  }
}

}  // namespace

size_t ImageRowStride(int32_t width, int32_t bitsPerPixel) {
  // Must agree with the stride the loader computes, or its row check and row addresses would not
  // match the data written. For 3 pixels at 24 bits, 9 bytes round up to 12. The width must not be
  // negative.
  return (static_cast<size_t>(width) * static_cast<size_t>(bitsPerPixel / 8) + 3) & ~size_t{3};
}

std::vector<uint8_t> ModuleWriter::BuildImage() const {
  Buffer b;
  WriteHeader(b, *this);
  for (uint16_t w : code) b.U16(w);
  WriteProgram(b, *this);
  WriteRealSection(b, *this);
  WriteEvents(b, *this);
  WriteImages(b, *this);
  WriteSounds(b, *this);
  WriteMenus(b, *this);
  WriteIcons(b, *this);
  return std::move(b.bytes);
}

std::vector<uint8_t> CompressModuleImage(const std::vector<uint8_t>& image, ParseMode mode) {
  std::vector<uint8_t> file(image.begin(),
                            image.begin() + std::min(image.size(), fmt::kHeaderSize));
  // An image shorter than a header has no body to compress and comes back unchanged.
  if (image.size() < fmt::kHeaderSize) return file;
  // A non-zero value here tells the loader to expand the body, and gives the full size including
  // the header.
  ByteView::StoreU32(file.data() + fmt::kExpandedSizeOffset, static_cast<uint32_t>(image.size()));
  // The header the decoder copies, and so may reference, is the stored one,
  // with expandedSize set.
  std::vector<uint8_t> block = image;
  std::memcpy(block.data(), file.data(), fmt::kHeaderSize);
  std::vector<uint8_t> body = CompressBody(block.data(), fmt::kHeaderSize, block.size(), mode);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

std::vector<uint8_t> ModuleWriter::Build(bool compress, ParseMode mode) const {
  std::vector<uint8_t> image = BuildImage();
  // Uncompressed, the expanded size keeps the 0 from BuildImage, so the loader takes the bytes as
  // they are.
  return compress ? CompressModuleImage(image, mode) : image;
}

}  // namespace pellamy
