#include "module/module_image.h"

#include <new>
#include <utility>

#include "base/error_codes.h"
#include "base/last_error.h"
#include "module/decompress.h"

namespace pellamy {

namespace {

// Bytes of pixel rows for an image; 0 for a non-positive size.
uint64_t RowStride(int32_t width, int32_t bitsPerPixel) {
  // Both factors are widened to 64 bits first, so the product of two non-negative values cannot
  // overflow. Adding 3 and clearing the low two bits rounds up to a multiple of 4: 5 pixels at 24
  // bits are 15 bytes, 15 + 3 = 18, and clearing the bits gives 16. The width must not be
  // negative, since the cast would make it huge; Accept refuses such an image before calling this.
  return ((static_cast<uint64_t>(width) * static_cast<uint64_t>(bitsPerPixel) / 8) + 3) &
         ~uint64_t{3};
}

// Every table and record the loader or the host reads lies after the
// header. The header is part of the image, and its expandedSize field
// differs with how the module is stored: a table reaching into it would
// read one way stored plain and another way stored compressed (plw expand
// would change the module). Only an empty piece of data (a sound or icon
// of size 0) may name any offset inside the image, since nothing of it is
// read.
bool InBody(const ByteView& v, int64_t offset, int64_t length) {
  return offset >= static_cast<int64_t>(fmt::kHeaderSize) && v.Contains(offset, length);
}
bool DataInBody(const ByteView& v, int64_t offset, int64_t length) {
  return length == 0 ? v.Contains(offset, 0) : InBody(v, offset, length);
}

// A counted table at offset: its count in n, false when the count is
// negative or its entries run past the image.
bool CountedTable(const ByteView& v, int64_t offset, int64_t entrySize, int32_t& n) {
  return InBody(v, offset, fmt::kTableEntries) && v.ReadI32(offset, n) && n >= 0 &&
         v.Contains(offset + fmt::kTableEntries, static_cast<int64_t>(n) * entrySize);
}

// Returns false so that a caller can record the error code and leave in a single statement.
bool Fail(uint32_t code) {
  SetLastErrorCode(code);
  return false;
}

// The loader's code for a file of fileSize bytes that begins with the
// bytes of head, as far as they and the size tell; 0 when it may be a
// module. Only a header's bytes are needed.
uint32_t HeadFault(ByteView head, uint64_t fileSize) {
  uint32_t magic = 0;
  if (!head.ReadU32(fmt::kMagicOffset, magic) || magic != fmt::kMagic) return kErrorNotModuleFile;
  int32_t version = 0;
  if (!head.ReadI32(fmt::kFormatVersionOffset, version)) return kErrorNotModuleFile;
  if (version > fmt::kMaxFormatVersion) return kErrorVersionNotSupported;
  if (fileSize < fmt::kHeaderSize) return kErrorNotModuleFile;
  uint32_t expandedSize = 0;
  head.ReadU32(fmt::kExpandedSizeOffset, expandedSize);
  // A size below the header, or beyond what the stored bytes can expand
  // to, cannot come from a well-formed stream.
  if (expandedSize != 0 &&
      (expandedSize < fmt::kHeaderSize ||
       expandedSize - fmt::kHeaderSize > MaxExpandedBody(fileSize - fmt::kHeaderSize))) {
    return kErrorNotModuleFile;
  }
  return 0;
}

}  // namespace

bool ReadModuleFile(FileService& files, const std::string& path, std::vector<uint8_t>& out) {
  uint32_t fault = 0;
  const FileHeadCheck accept = [&](uint64_t size, const uint8_t* head, size_t headSize) {
    fault = HeadFault(ByteView(head, headSize), size);
    return fault == 0;
  };
  switch (files.ReadFileChecked(path, kMaxModuleFileSize, fmt::kHeaderSize, accept, out)) {
    case FileReadResult::Read:
      return true;
    case FileReadResult::Missing:
    case FileReadResult::Unopenable:
    case FileReadResult::NotRegular:  // a folder counts as missing
      return Fail(kErrorFileNotFound);
    case FileReadResult::TooLarge:
      return Fail(kErrorNoMemoryForFile);
    case FileReadResult::Refused:
      return Fail(fault);
    case FileReadResult::Failed:
      break;
  }
  return Fail(kErrorFileUnreadable);
}

size_t SkipMenuText(const ByteView& view, size_t offset) {
  for (size_t at = offset;; at += 2) {
    uint8_t second;
    if (!view.ReadU8(static_cast<int64_t>(at) + 1, second)) return 0;
    // The second byte of a unit decides, so both padding forms end correctly: "A" is 41 00 and
    // ends after 2 bytes, "AB" is 41 42 00 00 and ends after 4. A success is at least offset + 2,
    // which keeps 0 free to mean failure.
    if (second == 0) return at + 2;
  }
}

bool ModuleImage::Load(const std::string& path) {
  Release();
  std::vector<uint8_t> file;
  SystemFileService files;
  if (!ReadModuleFile(files, path, file)) return false;
  return LoadFromBytes(std::move(file));
}

bool ModuleImage::LoadFromBytes(std::vector<uint8_t> file) {
  Release();
  ByteView fileView(file.data(), file.size());
  if (const uint32_t fault = HeadFault(fileView, file.size())) return Fail(fault);

  uint32_t expandedSize = 0;
  fileView.ReadU32(fmt::kExpandedSizeOffset, expandedSize);
  if (expandedSize != 0) {
    const uint64_t stored = file.size() - fmt::kHeaderSize;
    std::vector<uint8_t> expanded;
    try {
      expanded.resize(expandedSize);
    } catch (const std::bad_alloc&) {
      return Fail(kErrorNoMemoryForFile);
    }
    std::copy(file.begin(), file.begin() + fmt::kHeaderSize, expanded.begin());
    if (!ExpandBody(file.data() + fmt::kHeaderSize, static_cast<size_t>(stored), expanded.data(),
                    fmt::kHeaderSize, expanded.size())) {
      return Fail(kErrorNotModuleFile);
    }
    file = std::move(expanded);
  }
  block_ = std::move(file);
  if (!Accept()) {
    Release();
    return Fail(kErrorNotModuleFile);
  }
  return true;
}

// Locates every section and checks that all of it lies inside the block.
// The loader takes nothing on trust: a module whose tables point outside
// itself is refused as not a module file.
bool ModuleImage::Accept() {
  const ByteView v = View();
  Sections at;
  if (!LocateSections(v, at)) return false;
  // Both required sections must be present; offset 0 would be the header.
  if (at.program == 0 || at.images == 0) return false;
  return AcceptProgram(v, at.program, at.reals) && AcceptImages(v, at.images, at.keys) &&
         AcceptEvents(v, at.events) && AcceptSounds(v, at.sounds) && AcceptMenus(v, at.resources) &&
         AcceptIcons(v, at.icons);
}

bool ModuleImage::LocateSections(const ByteView& v, Sections& at) {
  const std::pair<size_t, uint32_t Sections::*> fields[] = {
      {fmt::kProgramOffset, &Sections::program},    {fmt::kImageOffset, &Sections::images},
      {fmt::kEventOffset, &Sections::events},       {fmt::kSoundOffset, &Sections::sounds},
      {fmt::kResourceOffset, &Sections::resources}, {fmt::kRealOffset, &Sections::reals},
      {fmt::kColorKeyOffset, &Sections::keys},      {fmt::kIconOffset, &Sections::icons}};
  for (const auto& [field, member] : fields) {
    int32_t value = 0;
    v.ReadI32(static_cast<int64_t>(field), value);
    // An offset may equal the image size: an empty table (the colour keys
    // of a module without images) can sit at the very end. Every section
    // with a fixed part is checked for room where it is accepted.
    if (value < 0 || static_cast<uint32_t>(value) > v.size()) return false;
    at.*member = static_cast<uint32_t>(value);
  }
  return true;
}

bool ModuleImage::AcceptProgram(const ByteView& v, uint32_t program, uint32_t reals) {
  if (!InBody(v, program, fmt::kProgProcedureTable)) return false;
  for (size_t count : {fmt::kProgIntCount, fmt::kProgUIntCount, fmt::kProgStringCount}) {
    int32_t n = 0;
    v.ReadI32(program + count, n);
    if (n < 0) return false;
  }
  programHeader_ = program;
  if (reals != 0) {
    int32_t n = 0;
    if (!InBody(v, reals, fmt::kRealProcedureTable) || !v.ReadI32(reals, n) || n < 0) return false;
    realSection_ = reals;
  }
  return true;
}

// The image directory with its palette, the colour keys, and every image's
// rows.
bool ModuleImage::AcceptImages(const ByteView& v, uint32_t images, uint32_t keys) {
  if (!InBody(v, images, fmt::kImageEntriesOffset)) return false;
  uint16_t inUse = 0;
  v.ReadU16(images + fmt::kPaletteCountOffset, inUse);
  if (inUse > fmt::kPaletteEntries) return false;
  int32_t m = 0;
  v.ReadI32(images + fmt::kImageCountOffset, m);
  if (m < 0 || !v.Contains(images + fmt::kImageEntriesOffset,
                           static_cast<int64_t>(m) * fmt::kImageEntrySize)) {
    return false;
  }
  if (keys != 0) {
    if (!InBody(v, keys, static_cast<int64_t>(m) * fmt::kColorKeySize)) return false;
    colorKeyTable_ = keys;
  }
  imageDirectory_ = images;
  imageCount_ = m;
  const int32_t bpp = IsTrueColor() ? 24 : 8;
  for (int32_t j = 0; j < m; ++j) {
    int32_t record = 0, width = 0, height = 0;
    v.ReadI32(images + fmt::kImageEntriesOffset + j * fmt::kImageEntrySize + fmt::kImageEntryRecord,
              record);
    if (!InBody(v, record, fmt::kImageRowsOffset)) return false;
    v.ReadI32(record + fmt::kBiWidth, width);
    v.ReadI32(record + fmt::kBiHeight, height);
    if (width < 0 || height < 0) return false;
    uint64_t rows = RowStride(width, bpp) * static_cast<uint64_t>(height);
    if (rows > v.size() ||
        !v.Contains(record + fmt::kImageRowsOffset, static_cast<int64_t>(rows))) {
      return false;
    }
  }
  return true;
}

bool ModuleImage::AcceptEvents(const ByteView& v, uint32_t events) {
  if (events == 0) return true;
  int32_t n = 0;
  if (!CountedTable(v, events, fmt::kEventEntrySize, n)) return false;
  eventTable_ = events;
  eventCount_ = n;
  return true;
}

bool ModuleImage::AcceptSounds(const ByteView& v, uint32_t sounds) {
  if (sounds == 0) return true;
  int32_t n = 0;
  if (!CountedTable(v, sounds, fmt::kSoundRecordSize, n)) return false;
  for (int32_t k = 0; k < n; ++k) {
    int32_t data = 0, size = 0;
    int64_t rec = sounds + fmt::kTableEntries + static_cast<int64_t>(k) * fmt::kSoundRecordSize;
    v.ReadI32(rec + fmt::kSoundRecordData, data);
    v.ReadI32(rec + fmt::kSoundRecordDataSize, size);
    if (!DataInBody(v, data, size)) return false;
  }
  soundTable_ = sounds;
  soundCount_ = n;
  return true;
}

// The menu table of the resource directory, and every menu's entries.
bool ModuleImage::AcceptMenus(const ByteView& v, uint32_t resources) {
  if (resources == 0) return true;
  int32_t menus = 0;
  if (!InBody(v, resources, fmt::kResourceDirectorySize)) return false;
  v.ReadI32(resources + fmt::kResourceMenuTable, menus);
  if (menus == 0) return true;
  int32_t n = 0;
  if (!CountedTable(v, menus, fmt::kMenuEntrySize, n)) return false;
  for (int32_t k = 0; k < n; ++k) {
    int32_t record = 0;
    v.ReadI32(menus + fmt::kTableEntries + static_cast<int64_t>(k) * fmt::kMenuEntrySize, record);
    if (!InBody(v, record, fmt::kMenuRecordEntries)) return false;
    if (!WalkMenuEntries(v, static_cast<size_t>(record) + fmt::kMenuRecordEntries,
                         [](const MenuEntry&) { return true; })) {
      return false;
    }
  }
  menuTable_ = static_cast<uint32_t>(menus);
  menuCount_ = n;
  return true;
}

bool ModuleImage::AcceptIcons(const ByteView& v, uint32_t icons) {
  if (icons == 0) return true;
  if (!InBody(v, icons, fmt::kIconTableSize)) return false;
  for (size_t slot = 0; slot < fmt::kIconSlots; ++slot) {
    int32_t data = 0, size = 0;
    v.ReadI32(icons + slot * fmt::kIconPairSize, data);
    v.ReadI32(icons + slot * fmt::kIconPairSize + fmt::kIconPairDataSize, size);
    if (data != 0 && !DataInBody(v, data, size)) return false;
  }
  iconTable_ = icons;
  return true;
}

void ModuleImage::Release() {
  // Clearing a vector keeps its capacity; shrink_to_fit asks for the memory back, which matters
  // for a block as large as a whole module.
  block_.clear();
  block_.shrink_to_fit();
  programHeader_ = imageDirectory_ = colorKeyTable_ = realSection_ = 0;
  eventTable_ = soundTable_ = menuTable_ = iconTable_ = 0;
  imageCount_ = soundCount_ = eventCount_ = menuCount_ = 0;
}

int32_t ModuleImage::HeaderWord(size_t offset) const {
  int32_t value = 0;
  View().ReadI32(static_cast<int64_t>(offset), value);
  return value;
}

std::string ModuleImage::ModuleName() const {
  return View().ReadText(fmt::kModuleNameOffset, fmt::kModuleNameSize);
}
std::string ModuleImage::CreditText() const {
  return View().ReadText(fmt::kCreditTextOffset, fmt::kCreditTextSize);
}
std::string ModuleImage::VersionText() const {
  return View().ReadText(fmt::kVersionTextOffset, fmt::kVersionTextSize);
}
std::string ModuleImage::Comment() const {
  return View().ReadText(fmt::kCommentOffset, fmt::kCommentSize);
}

// The offset counts from the start of the program header, not of the block. With no module loaded
// the result is 0, which a caller cannot tell from a stored 0.
int32_t ModuleImage::ProgramWord(size_t offset) const {
  int32_t value = 0;
  if (programHeader_ != 0) View().ReadI32(programHeader_ + static_cast<int64_t>(offset), value);
  return value;
}

int32_t ModuleImage::RealVariableCount() const {
  int32_t value = 0;
  if (realSection_ != 0) View().ReadI32(realSection_ + fmt::kRealCount, value);
  return value;
}

const uint8_t* ModuleImage::Palette() const {
  return imageDirectory_ == 0 ? nullptr : block_.data() + imageDirectory_;
}

// Writes through this pointer change the block itself, so View() and Bytes() show them. The colour
// tables inside the image records are separate copies and stay as they were.
uint8_t* ModuleImage::MutablePalette() {
  return imageDirectory_ == 0 ? nullptr : block_.data() + imageDirectory_;
}

int32_t ModuleImage::PaletteCountInUse() const {
  uint16_t value = 0;
  if (imageDirectory_ != 0) View().ReadU16(imageDirectory_ + fmt::kPaletteCountOffset, value);
  return value;
}

bool ModuleImage::ModuleImageAt(int32_t index, ImageView& out) const {
  if (index < 0 || index >= imageCount_) return false;
  ByteView v = View();
  int32_t record = 0;
  v.ReadI32(imageDirectory_ + fmt::kImageEntriesOffset +
                static_cast<int64_t>(index) * fmt::kImageEntrySize + fmt::kImageEntryRecord,
            record);
  out.info = block_.data() + record;
  out.rows = out.info + fmt::kImageRowsOffset;
  v.ReadI32(record + fmt::kBiWidth, out.width);
  v.ReadI32(record + fmt::kBiHeight, out.height);
  out.bitsPerPixel = IsTrueColor() ? 24 : 8;
  out.rowStride = static_cast<size_t>(RowStride(out.width, out.bitsPerPixel));
  return true;
}

// The id is the first word of the directory entry, the record offset the second.
int32_t ModuleImage::ModuleImageIdAt(int32_t index) const {
  if (index < 0 || index >= imageCount_) return -1;
  int32_t id = -1;
  View().ReadI32(imageDirectory_ + fmt::kImageEntriesOffset +
                     static_cast<int64_t>(index) * fmt::kImageEntrySize,
                 id);
  return id;
}

// Searches in directory order, so the first image wins when several share an id.
int32_t ModuleImage::FindModuleImage(int32_t id) const {
  for (int32_t j = 0; j < imageCount_; ++j) {
    if (ModuleImageIdAt(j) == id) return j;
  }
  return -1;
}

TransparencyTest ModuleImage::ModuleTransparency(int32_t index) const {
  TransparencyTest t;
  // A palette module gets the default result, whose index 0 makes palette entry 0 the transparent
  // one.
  if (!IsTrueColor()) return t;
  // Key bytes: blue, red, green; the fourth is not used.
  const uint8_t* key =
      block_.data() + colorKeyTable_ + static_cast<size_t>(index) * fmt::kColorKeySize;
  // At 24 bits the colour bytes carry the key, and -1 keeps the index from naming a palette entry.
  // The image index must lie in 0..ImageCount()-1.
  t.index = -1;
  t.blue = key[0];
  t.red = key[1];
  t.green = key[2];
  return t;
}

bool ModuleImage::SoundByIndex(int32_t index, BlobView& out) const {
  if (soundTable_ == 0 || index < 0 || index >= soundCount_) return false;
  int64_t rec =
      soundTable_ + fmt::kTableEntries + static_cast<int64_t>(index) * fmt::kSoundRecordSize;
  int32_t data = 0, size = 0;
  View().ReadI32(rec + fmt::kSoundRecordData, data);
  View().ReadI32(rec + fmt::kSoundRecordDataSize, size);
  out.data = block_.data() + data;
  out.size = static_cast<size_t>(size);
  return true;
}

int32_t ModuleImage::SoundIndexById(int32_t id) const {
  for (int32_t k = 0; k < soundCount_; ++k) {
    int32_t recordId = 0;
    View().ReadI32(
        soundTable_ + fmt::kTableEntries + static_cast<int64_t>(k) * fmt::kSoundRecordSize,
        recordId);
    if (recordId == id) return k;
  }
  return 0;
}

int32_t ModuleImage::FindEventProcedure(int32_t event) const {
  if (eventTable_ == 0 || event < 0 || event >= eventCount_) return -1;
  int32_t procedure = -1;
  View().ReadI32(
      eventTable_ + fmt::kTableEntries + static_cast<int64_t>(event) * fmt::kEventEntrySize,
      procedure);
  return procedure;
}

uint32_t ModuleImage::MenuRecordOffset(int32_t index) const {
  if (menuTable_ == 0 || index < 0 || index >= menuCount_) return 0;
  int32_t record = 0;
  View().ReadI32(
      menuTable_ + fmt::kTableEntries + static_cast<int64_t>(index) * fmt::kMenuEntrySize, record);
  return static_cast<uint32_t>(record);
}

bool ModuleImage::IconAt(size_t slot, BlobView& out) const {
  if (iconTable_ == 0 || slot >= fmt::kIconSlots) return false;
  int32_t data = 0, size = 0;
  View().ReadI32(iconTable_ + static_cast<int64_t>(slot) * fmt::kIconPairSize, data);
  View().ReadI32(
      iconTable_ + static_cast<int64_t>(slot) * fmt::kIconPairSize + fmt::kIconPairDataSize, size);
  if (data == 0) return false;
  out.data = block_.data() + data;
  out.size = static_cast<size_t>(size);
  return true;
}

bool ModuleImage::ModuleIcon(bool small, BlobView& out) const {
  size_t first = small ? fmt::kIconSmall : fmt::kIconLarge;
  size_t second = small ? fmt::kIconSmall2 : fmt::kIconLarge2;
  // IconAt leaves out untouched when it fails, so the fallback to the first icon starts from an
  // unchanged view.
  return IconAt(second, out) || IconAt(first, out);
}

}  // namespace pellamy
