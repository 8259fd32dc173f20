/*
 * Lays out a module as one growing byte buffer and optionally compresses it into a file.
 * BuildImage zeroes the header, appends the code and then the other sections, and writes each
 * section's offset into its header field as the position becomes known. Tables that point at later
 * data are reserved as zeros and patched while that data is appended, so a slot left at 0 reads as
 * absent. Build passes the finished image to CompressModuleImage or returns it as it is. The
 * layout has to stay in step with what ModuleImage::Accept checks.
 */
#include "module/module_writer.h"

#include <algorithm>
#include <cstring>

#include "base/byte_view.h"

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

}  // namespace

size_t ImageRowStride(int32_t width, int32_t bitsPerPixel) {
  // Must agree with the stride the loader computes, or its row check and row addresses would not
  // match the data written. For 3 pixels at 24 bits, 9 bytes round up to 12. The width must not be
  // negative.
  return (static_cast<size_t>(width) * static_cast<size_t>(bitsPerPixel / 8) + 3) & ~size_t{3};
}

std::vector<uint8_t> ModuleWriter::BuildImage() const {
  Buffer b;
  // Header fields not set below stay 0, which the loader reads as an absent section and, for the
  // expanded size, as an uncompressed body.
  b.Zeros(fmt::kHeaderSize);
  b.PutU32(fmt::kMagicOffset, fmt::kMagic);
  b.PutU32(fmt::kFormatVersionOffset, static_cast<uint32_t>(formatVersion));
  b.Text(fmt::kModuleNameOffset, moduleName, fmt::kModuleNameSize);
  b.Text(fmt::kCreditTextOffset, creditText, fmt::kCreditTextSize);
  b.Text(fmt::kVersionTextOffset, versionText, fmt::kVersionTextSize);
  b.Text(fmt::kCommentOffset, comment, fmt::kCommentSize);
  b.PutU32(fmt::kUseConsoleOffset, useConsole ? 1 : 0);

  // The code must come directly after the header, because CodeOffset has already promised absolute
  // positions: word 3 lies at kHeaderSize + 6.
  for (uint16_t w : code) b.U16(w);

  // Program header and procedure table.
  const uint32_t program = b.Here();
  b.PutU32(fmt::kProgramOffset, program);
  b.I32(onLoad);
  b.I32(onUnload);
  b.I32(onInterval);
  b.I32(intCount);
  b.I32(uintCount);
  b.I32(stringCount);
  b.I32(0);
  const uint32_t table = b.Here();
  // Records differ in length with their parameter count, so a table of offsets comes first and
  // each slot is filled when its record starts.
  b.Zeros(procedures.size() * 4);
  for (size_t i = 0; i < procedures.size(); ++i) {
    const Procedure& p = procedures[i];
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
    // The record ends in one offset per parameter, followed by the declaration words themselves.
    // With two parameters the slots take 8 bytes, so they point at params + 8 and params + 12.
    b.Zeros(p.parameters.size() * 4);
    for (size_t k = 0; k < p.parameters.size(); ++k) {
      b.PutU32(params + static_cast<uint32_t>(k * 4), b.Here());
      b.U32(p.parameters[k]);
    }
  }

  // References to reals count as well as locals, so a procedure that has only realRefs also brings
  // in the section.
  bool needReals = forceRealSection || realCount != 0;
  for (const Procedure& p : procedures)
    needReals = needReals || p.realLocals != 0 || p.realRefs != 0;
  if (needReals) {
    const uint32_t reals = b.Here();
    b.PutU32(fmt::kRealOffset, reals);
    b.I32(realCount);
    b.Zeros(fmt::kRealProcedureTable - 4);
    const uint32_t records = b.Here();
    // Each procedure gets a record, even one without reals, so that the index matches the
    // procedure table.
    b.Zeros(procedures.size() * 4);
    for (size_t i = 0; i < procedures.size(); ++i) {
      b.PutU32(records + static_cast<uint32_t>(i * 4), b.Here());
      b.I32(procedures[i].realLocals);
      b.I32(procedures[i].realRefs);
    }
  }

  // The flag alone decides: events filled in without it are not written, and an empty list with it
  // gives a table of count 0.
  if (withEvents) {
    b.PutU32(fmt::kEventOffset, b.Here());
    b.I32(static_cast<int32_t>(events.size()));
    for (int32_t e : events) b.I32(e);
  }

  // Image directory, records and colour keys.
  const uint32_t directory = b.Here();
  // Written even when there are no images, because the loader refuses a module whose image offset
  // is 0.
  b.PutU32(fmt::kImageOffset, directory);
  b.U16(fmt::kPaletteVersion);
  b.U16(paletteInUse);
  for (const auto& entry : palette) {
    for (uint8_t c : entry) b.U8(c);
  }
  b.I32(static_cast<int32_t>(images.size()));
  const uint32_t entries = b.Here();
  b.Zeros(images.size() * fmt::kImageEntrySize);
  const int32_t bpp = trueColor ? 24 : 8;
  for (size_t j = 0; j < images.size(); ++j) {
    const Image& img = images[j];
    const uint32_t record = b.Here();
    b.PutU32(entries + static_cast<uint32_t>(j * fmt::kImageEntrySize),
             static_cast<uint32_t>(img.id));
    b.PutU32(entries + static_cast<uint32_t>(j * fmt::kImageEntrySize + 4), record);
    // A negative height counts as no rows here; cast directly to size_t it would become an
    // enormous size.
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
    // The colour count is 0 at 24 bits, yet the 256 entries still follow, because the loader finds
    // the rows at a fixed distance from the record start.
    b.U32(trueColor ? 0 : 256);
    b.U32(0);
    // Colour table as RGBQUADs (blue, green, red, 0) from the palette.
    for (const auto& entry : palette) {
      b.U8(entry[2]);
      b.U8(entry[1]);
      b.U8(entry[0]);
      b.U8(0);
    }
    b.Bytes(img.rows);
    // Missing row bytes are filled with zeros so that the record holds the full size its header
    // announces.
    if (img.rows.size() < rowBytes) b.Zeros(rowBytes - img.rows.size());
  }
  if (trueColor) {
    // The presence of this offset is what marks the module as true colour. Without images it
    // points just past the directory, possibly at the very end of the block, which the loader
    // allows.
    b.PutU32(fmt::kColorKeyOffset, b.Here());
    for (const Image& img : images) {
      // Key bytes: blue, red, green, unused.
      b.U8(img.key[0]);
      b.U8(img.key[2]);
      b.U8(img.key[1]);
      b.U8(0);
    }
  }

  if (withSounds || !sounds.empty()) {
    const uint32_t table = b.Here();
    b.PutU32(fmt::kSoundOffset, table);
    b.I32(static_cast<int32_t>(sounds.size()));
    b.Zeros(sounds.size() * fmt::kSoundRecordSize);
    for (size_t k = 0; k < sounds.size(); ++k) {
      const uint32_t rec = table + 4 + static_cast<uint32_t>(k * fmt::kSoundRecordSize);
      b.PutU32(rec, static_cast<uint32_t>(sounds[k].id));
      // The offset must be taken before the data is appended, while Here() still gives its start.
      b.PutU32(rec + 4, b.Here());
      b.PutU32(rec + 8, static_cast<uint32_t>(sounds[k].data.size()));
      b.Bytes(sounds[k].data);
    }
  }

  if (!menus.empty()) {
    const uint32_t resources = b.Here();
    b.PutU32(fmt::kResourceOffset, resources);
    b.Zeros(fmt::kResourceDirectorySize);
    const uint32_t table = b.Here();
    b.PutU32(resources + fmt::kResourceMenuTable, table);
    b.I32(static_cast<int32_t>(menus.size()));
    b.Zeros(menus.size() * 4);
    for (size_t k = 0; k < menus.size(); ++k) {
      b.PutU32(table + 4 + static_cast<uint32_t>(k * 4), b.Here());
      // The id comes before the entry list, which is why the loader starts its walk 2 bytes into
      // the record.
      b.U16(static_cast<uint16_t>(menus[k].id));
      WriteMenuNodes(b, menus[k].entries);
    }
  }

  bool anyIcon = std::any_of(icons.begin(), icons.end(), [](const auto& i) { return !i.empty(); });
  if (anyIcon) {
    const uint32_t table = b.Here();
    b.PutU32(fmt::kIconOffset, table);
    b.Zeros(fmt::kIconTableSize);
    for (size_t slot = 0; slot < fmt::kIconSlots; ++slot) {
      // A skipped slot keeps offset 0, which IconAt reports as absent.
      if (icons[slot].empty()) continue;
      b.PutU32(table + static_cast<uint32_t>(slot * 8), b.Here());
      b.PutU32(table + static_cast<uint32_t>(slot * 8 + 4),
               static_cast<uint32_t>(icons[slot].size()));
      b.Bytes(icons[slot]);
    }
  }
  // bytes is a member of a local object, so without the move the whole image would be copied on
  // return.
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
