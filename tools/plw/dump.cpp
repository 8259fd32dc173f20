// plw dump: a module file in readable form. The header, a map of the
// sections, the program header, events, images, sounds, menus and icons,
// then every procedure disassembled with the image offset of each
// statement. Problems are marked inline with <!...> and counted; a module
// with problems, or one the loader refuses, exits with status 1.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/file_io.h"
#include "host/text.h"
#include "base/last_error.h"
#include "character/error_messages.h"
#include "module/events.h"
#include "module/module_image.h"
#include "module/region.h"
#include "tools/plw/commands.h"
#include "tools/plw/disassembler.h"
#include "tools/plw/procedure_table.h"
#include "module/source_map.h"
#include "host/text.h"

namespace pellamy::plw {
namespace {

// Dump loads one module, looks for a source map that fits it, and hands both to a ModuleDump,
// whose Write produces the listing on stdout and the exit status. The constructor finds and
// decodes the procedures before anything is printed, because the section map already needs to know
// where their code ends. The Print methods then run in a fixed order and share two pieces of
// state. bindings_ is filled while the program header and the events are listed and is read when
// the procedures are, so those two must come first. problems_ grows throughout and decides the
// status at the end.
constexpr uint32_t kMenuSeparator = 0x800;
constexpr int32_t kPaletteBits = 8;
constexpr int32_t kPaletteColumns = 6;

// GCC checks the C99 formats the listing uses (MinGW's plain printf attribute
// would check Microsoft's); clang knows no gnu_printf and checks C99 anyway.
#ifdef __clang__
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
#else
void Print(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
#endif
void Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
}

// Forms the plural by adding an "s": 1 gives "1 image", 0 gives "0 images". A noun such as "entry"
// needs its own wording, as PrintEvents does.
std::string Count(uint64_t n, const char* noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// A byte range of the image with end exclusive. Ranges may overlap or leave gaps; the listing
// shows them as they are and does not check them against each other.
struct Section {
  uint64_t start;
  uint64_t end;
  std::string name;
};

// Holds the image by reference and the map by pointer, so both must outlive it. disassembler_ is
// given this object's own table_ and keeps a reference to it, so a copied ModuleDump would still
// point at the table of the first one.
class ModuleDump {
 public:
  // Members are initialised in the order of their declaration, which puts table_ before
  // disassembler_ and both before the decoding loop. The loop adds one result per table entry, so
  // code_[i] belongs to table_.entries[i]; other methods index the two side by side.
  ModuleDump(const ModuleImage& image, size_t storedSize, const SourceMap* map)
      : image_(image),
        view_(image.View()),
        storedSize_(storedSize),
        table_(FindProcedures(image)),
        disassembler_(image, table_),
        map_(map) {
    for (const ProcedureEntry& e : table_.entries) code_.push_back(disassembler_.Decode(e));
    IndexNames();
  }

  int Write();

 private:
  // The outcome of the read is dropped, so a caller gets just a number and has to know that the
  // offset is meaningful. Offsets count from the start of the image, which for a compressed module
  // is the expanded form and not the stored file.
  int32_t Word(uint64_t offset) const {
    int32_t v = 0;
    view_.ReadI32(static_cast<int64_t>(offset), v);
    return v;
  }
  // Counts the problem and prints it on a line of its own, so it suits places where no output line
  // is half written.
  void Problem(const std::string& what) {
    ++problems_;
    Print("  <!%s>\n", what.c_str());
  }
  // Returns the reference as text, with any problem mark inside it, and counts the problem while
  // building it. Call it once per printed reference, or the total goes wrong. The index -1 is the
  // regular "none"; any other index outside the table, such as -2 or the table's size, is a
  // problem.
  std::string ProcedureRef(int32_t index) {
    if (index == -1) return "none";
    if (index < 0 || static_cast<size_t>(index) >= table_.entries.size()) {
      ++problems_;
      return "proc" + std::to_string(index) + " <!not in the procedure table>";
    }
    return "proc" + std::to_string(index) + NameOf(index);
  }
  // " NAME" from the build's map, when there is one that names it.
  std::string NameOf(int32_t index) const {
    const std::string name = map_ ? map_->ProcedureName(index) : std::string();
    return name.empty() ? name : " " + Cp932ToUtf8(name);
  }
  void IndexNames();
  void PrintNames(SourceMap::Storage storage, int32_t procedure, const char* title);

  void PrintHeader();
  void PrintSections();
  void PrintProgram();
  void PrintEvents();
  void PrintImages();
  void PrintSounds();
  void PrintMenus();
  void PrintIcons();
  void PrintProcedures();

  const ModuleImage& image_;
  const ByteView view_;
  size_t storedSize_;
  ProcedureTable table_;
  Disassembler disassembler_;
  const SourceMap* map_;
  // Parallel to table_.entries, filled once by the constructor.
  std::vector<ProcedureCode> code_;
  std::map<int32_t, std::vector<std::string>> bindings_;  // procedure -> what runs it
  // The map's variables by storage and procedure (module variables under
  // -1), each list in the map's order: one pass over the map for all
  // procedures instead of one per procedure.
  std::map<std::pair<SourceMap::Storage, int32_t>, std::vector<const SourceMap::Variable*>> names_;
  // Fed from several sides: Problem, ProcedureRef, bad parameter words, and the counts the
  // disassembler returns with each procedure.
  int problems_ = 0;
};

void ModuleDump::PrintHeader() {
  // A nonzero expanded size is what marks a compressed body. It includes the header, which is
  // itself stored plain, so the header size is subtracted from both figures to compare body with
  // body.
  const int32_t expanded = Word(fmt::kExpandedSizeOffset);
  if (expanded != 0) {
    Print("file: %zu bytes; the body is compressed: %zu bytes expand to %d (image %zu bytes)\n",
          storedSize_, storedSize_ - fmt::kHeaderSize,
          expanded - static_cast<int32_t>(fmt::kHeaderSize), image_.Size());
  } else {
    Print("file: %zu bytes, stored uncompressed\n", storedSize_);
  }
  Print("\nheader\n");
  // The magic is fixed text here, not read back from the image.
  Print("  0x000 magic           \"PLW \"\n");
  Print("  0x004 formatVersion   %d\n", Word(fmt::kFormatVersionOffset));
  Print("  0x008 moduleName      %s\n", QuoteText(image_.ModuleName()).c_str());
  Print("  0x02A creditText      %s\n", QuoteText(image_.CreditText()).c_str());
  Print("  0x04C versionText     %s\n", QuoteText(image_.VersionText()).c_str());
  Print("  0x05E comment         %s\n", QuoteText(image_.Comment()).c_str());
  const struct {
    size_t field;
    const char* name;
  } words[] = {{fmt::kProgramOffset, "programOffset"},
               {fmt::kImageOffset, "imageOffset"},
               {fmt::kEventOffset, "eventOffset"},
               {fmt::kSoundOffset, "soundOffset"},
               {176, "(not read)"},
               {fmt::kResourceOffset, "resourceOffset"},
               {fmt::kUseConsoleOffset, "useConsole"},
               {fmt::kRealOffset, "realOffset"},
               {fmt::kColorKeyOffset, "colorKeyOffset"},
               {fmt::kExpandedSizeOffset, "expandedSize"},
               {fmt::kIconOffset, "iconOffset"},
               {204, "(not read)"}};
  for (const auto& w : words) {
    const int32_t v = Word(w.field);
    // The console flag and the expanded size are plain numbers and print in decimal. The other
    // words print in hex as offsets, except that zero stays a bare 0.
    const bool offset = w.field != fmt::kUseConsoleOffset && w.field != fmt::kExpandedSizeOffset;
    std::string text = offset && v != 0 ? Hex(static_cast<uint32_t>(v)) : std::to_string(v);
    if (w.field == fmt::kColorKeyOffset)
      text += v == 0 ? "  (palette module, 8-bit images)" : "  (true-colour module, 24-bit images)";
    if (w.field == fmt::kUseConsoleOffset && v != 0) text += "  (the module wants a console)";
    Print("  0x%03zX %-15s %s\n", w.field, w.name, text.c_str());
  }
}

// Gathers ranges in whatever order the tables give them and sorts them at the end, so a new kind
// of section can be added anywhere before the sort.
void ModuleDump::PrintSections() {
  std::vector<Section> s;
  s.push_back({0, fmt::kHeaderSize, "header"});
  // The start begins at the maximum and the end at 0 so the first real range replaces both; an end
  // still at 0 means there was none. The result is one span over all decoded code: procedures at
  // 0x100..0x180 and 0x200..0x240 give 0x100..0x240, whatever lies between.
  uint64_t codeStart = UINT64_MAX, codeEnd = 0;
  for (size_t i = 0; i < code_.size(); ++i) {
    // A procedure with no decoded lines has no extent and must not pull the span towards its code
    // offset.
    if (code_[i].lines.empty()) continue;
    codeStart = std::min<uint64_t>(codeStart, table_.entries[i].codeOffset);
    codeEnd = std::max<uint64_t>(codeEnd, code_[i].end);
  }
  if (codeEnd > 0) s.push_back({codeStart, codeEnd, "code (the procedures' statements)"});
  s.push_back({image_.ProgramHeaderOffset(), table_.endOffset,
               "program header and procedure table (" + std::to_string(table_.entries.size()) +
                   " procedures)"});
  if (!table_.entries.empty()) {
    uint64_t lo = UINT64_MAX, hi = 0;
    for (const ProcedureEntry& e : table_.entries) {
      lo = std::min<uint64_t>(lo, e.recordOffset);
      // A record ends with one 4-byte word per parameter. The words those point to may lie outside
      // the record, so the inner loop widens the range for each of them.
      hi = std::max<uint64_t>(hi, e.recordOffset + fmt::kProcParamTable + 4 * e.parameters.size());
      for (uint32_t p : e.parameterOffsets) {
        lo = std::min<uint64_t>(lo, p);
        hi = std::max<uint64_t>(hi, uint64_t{p} + 4);
      }
    }
    s.push_back({lo, hi, "procedure records and parameter words"});
  }
  if (const uint32_t r = image_.RealSectionOffset()) {
    s.push_back({r, r + fmt::kRealProcedureTable + 4 * table_.entries.size(), "real section"});
    uint64_t lo = UINT64_MAX, hi = 0;
    for (const ProcedureEntry& e : table_.entries) {
      // A zero offset means the procedure has no real record; counting it would drag the start of
      // the range to 0.
      if (e.realRecordOffset == 0) continue;
      lo = std::min<uint64_t>(lo, e.realRecordOffset);
      hi = std::max<uint64_t>(hi, uint64_t{e.realRecordOffset} + 8);
    }
    if (hi > 0) s.push_back({lo, hi, "real records"});
  }
  // The table is a 4-byte count followed by 4 bytes per event, so 10 events take 44 bytes.
  if (const uint32_t e = image_.EventTableOffset())
    s.push_back({e, e + 4 + 4 * uint64_t(Word(e)), "event table"});
  const uint32_t dir = image_.ImageDirectoryOffset();
  s.push_back(
      {dir, dir + fmt::kImageEntriesOffset + fmt::kImageEntrySize * uint64_t(image_.ImageCount()),
       "image directory (palette and image table)"});
  for (int32_t j = 0; j < image_.ImageCount(); ++j) {
    ImageView iv;
    // Skipped quietly here, since PrintImages reports the same image as a problem and it should
    // count once.
    if (!image_.ModuleImageAt(j, iv)) continue;
    // The view's info pointer points into the image's own bytes, so subtracting the start of the
    // image gives the record's offset.
    const uint64_t rec = static_cast<uint64_t>(iv.info - view_.data());
    s.push_back(
        {rec,
         rec + fmt::kImageRowsOffset + iv.rowStride * static_cast<uint64_t>(std::max(iv.height, 0)),
         "image record " + std::to_string(j) + " (id " + std::to_string(image_.ModuleImageIdAt(j)) +
             ")"});
  }
  if (const uint32_t k = image_.ColorKeyTableOffset()) {
    s.push_back({k, k + fmt::kColorKeySize * uint64_t(image_.ImageCount()), "colour-key table"});
  }
  if (const uint32_t t = image_.SoundTableOffset()) {
    s.push_back({t, t + 4 + fmt::kSoundRecordSize * uint64_t(image_.SoundCount()), "sound table"});
    for (int32_t k = 0; k < image_.SoundCount(); ++k) {
      const uint64_t rec = t + 4 + fmt::kSoundRecordSize * static_cast<uint64_t>(k);
      // A sound record holds its id at 0, the data offset at 4 and the data size at 8. Offset and
      // size go through uint32_t before they are widened, so a value with the top bit set is not
      // sign-extended to 64 bits.
      const uint32_t data = static_cast<uint32_t>(Word(rec + 4));
      s.push_back({data, data + static_cast<uint64_t>(static_cast<uint32_t>(Word(rec + 8))),
                   "sound data " + std::to_string(k) + " (id " + std::to_string(Word(rec)) + ")"});
    }
  }
  if (const int32_t r = image_.HeaderWord(fmt::kResourceOffset)) {
    s.push_back({uint64_t(uint32_t(r)), uint64_t(uint32_t(r)) + fmt::kResourceDirectorySize,
                 "resource directory"});
  }
  if (const uint32_t m = image_.MenuTableOffset()) {
    s.push_back({m, m + 4 + 4 * uint64_t(image_.MenuCount()), "menu table"});
    for (int32_t i = 0; i < image_.MenuCount(); ++i) {
      const uint32_t rec = image_.MenuRecordOffset(i);
      // A menu record opens with a 16-bit id, so its entries begin 2 bytes in. The record stores
      // no length that is used here; its end is the farthest position the walk reports.
      uint64_t end = rec + 2;
      WalkMenuEntries(view_, rec + 2, [&](const MenuEntry& e) {
        // An entry with flags reaches to the end of its 4-byte flags word. For one without, the
        // start of its text is the last position known, so the text's own length is not counted.
        end = std::max<uint64_t>(end, (e.flagsOffset  ? e.flagsOffset + 4
                                       : e.textOffset ? e.textOffset
                                                      : 0));
        if (e.tag == fmt::kMenuEnd && e.depth == 0) end = std::max<uint64_t>(end, e.textOffset);
        return true;
      });
      s.push_back({rec, end, "menu record " + std::to_string(i)});
    }
  }
  if (const uint32_t t = image_.IconTableOffset()) {
    s.push_back({t, t + fmt::kIconTableSize, "icon table"});
    for (size_t slot = 0; slot < fmt::kIconSlots; ++slot) {
      // Each slot is 8 bytes, the data offset and then the size; a zero offset marks an empty
      // slot.
      const uint32_t data = static_cast<uint32_t>(Word(t + 8 * slot));
      if (data != 0)
        s.push_back({data, data + uint64_t(uint32_t(Word(t + 8 * slot + 4))),
                     "icon image " + std::to_string(slot)});
    }
  }
  // Stable, so sections that start at the same offset keep the order in which they were added.
  std::stable_sort(s.begin(), s.end(),
                   [](const Section& a, const Section& b) { return a.start < b.start; });
  Print("\nsections (image of %zu bytes)\n", image_.Size());
  for (const Section& x : s) {
    // The lengths are unsigned, so an end before its start prints as 0 instead of wrapping to a
    // huge number.
    Print("  %s .. %s  %8llu  %s\n", Hex(x.start).c_str(), Hex(x.end).c_str(),
          static_cast<unsigned long long>(x.end >= x.start ? x.end - x.start : 0), x.name.c_str());
  }
}

void ModuleDump::PrintProgram() {
  const uint32_t p = image_.ProgramHeaderOffset();
  Print("\nprogram header at %s\n", Hex(p).c_str());
  const char* names[] = {"OnLoad", "OnUnload", "OnInterval"};
  // The first three words of the program header are procedure indices, read at byte offsets 0, 4
  // and 8; names must keep that order.
  for (size_t i = 0; i < 3; ++i) {
    const int32_t index = image_.ProgramWord(4 * i);
    Print("  %-10s  %s\n", names[i], ProcedureRef(index).c_str());
    // Remembered for PrintProcedures, which shows what runs each procedure. An index beyond the
    // table is stored too but never looked up there.
    if (index >= 0) bindings_[index].push_back(names[i]);
  }
  Print("  module variables: int %d (A), uint %d (B), string %d (C), real %d (D)\n",
        image_.ProgramWord(fmt::kProgIntCount), image_.ProgramWord(fmt::kProgUIntCount),
        image_.ProgramWord(fmt::kProgStringCount), image_.RealVariableCount());
  Print("  procedure table at %s: %s; it ends at %s, where %s\n", Hex(table_.tableOffset).c_str(),
        Count(table_.entries.size(), "procedure").c_str(), Hex(table_.endOffset).c_str(),
        table_.endReason.c_str());
  if (const uint32_t r = image_.RealSectionOffset())
    Print("  real section at %s\n", Hex(r).c_str());
}

void ModuleDump::PrintEvents() {
  const uint32_t t = image_.EventTableOffset();
  if (t == 0) {
    Print("\nevents: none (no event table)\n");
    return;
  }
  const int32_t count = Word(t);
  Print("\nevent table at %s: %d entr%s\n", Hex(t).c_str(), count, count == 1 ? "y" : "ies");
  for (int32_t e = 0; e < count; ++e) {
    const int32_t index = image_.FindEventProcedure(e);
    // An event number without a row has no name. The listing calls it "(never raised)", while the
    // procedure it names is tagged with the number, for instance "event 7".
    const fmt::EventRow* event = fmt::EventAt(fmt::EventPlace::Table, e);
    const std::string name = event ? std::string(event->name) : "(never raised)";
    Print("  %2d %-20s %s\n", e, name.c_str(), ProcedureRef(index).c_str());
    if (index >= 0) bindings_[index].push_back(event ? name : "event " + std::to_string(e));
  }
}

void ModuleDump::PrintImages() {
  const uint32_t dir = image_.ImageDirectoryOffset();
  uint16_t version = 0;
  view_.ReadU16(dir + fmt::kPaletteVersionOffset, version);
  const int32_t inUse = image_.PaletteCountInUse();
  Print("\nimages at %s: palette version %s, %d of 256 entries in use, %s\n", Hex(dir).c_str(),
        Hex(version, 4).c_str(), inUse, Count(image_.ImageCount(), "image").c_str());
  const uint8_t* palette = image_.Palette();
  // Prints six colours to a row. With 8 entries in use, 0 to 5 fill the first row and 6 and 7 the
  // second; the last entry ends its row even when it is not full. Entries are 4 bytes apart, of
  // which the first three are shown.
  for (int32_t i = 0; i < inUse; ++i) {
    const uint8_t* e = palette + fmt::kPaletteEntriesOffset + 4 * i;
    const char* lead = i == 0 ? "  palette " : i % kPaletteColumns == 0 ? "          " : "  ";
    Print("%s%3d #%02X%02X%02X", lead, static_cast<int>(i), e[0], e[1], e[2]);
    if (i % kPaletteColumns == kPaletteColumns - 1 || i == inUse - 1) Print("\n");
  }
  for (int32_t j = 0; j < image_.ImageCount(); ++j) {
    ImageView iv;
    if (!image_.ModuleImageAt(j, iv)) {
      Problem("image " + std::to_string(j) + " cannot be read");
      continue;
    }
    const TransparencyTest t = image_.ModuleTransparency(j);
    std::string key;
    // An 8-bit image marks transparency by palette index, any other depth by a colour, so the
    // test's index or its colour fields are shown accordingly.
    if (iv.bitsPerPixel == kPaletteBits) {
      key = "index " + std::to_string(t.index) + " transparent";
    } else {
      char b[40];
      std::snprintf(b, sizeof b, "key #%02X%02X%02X transparent", t.red, t.green, t.blue);
      key = b;
    }
    const Region region = ScanImageRegion(iv.width, iv.height, iv.bitsPerPixel, iv.rows, t);
    const Rect box = region.Bounds();
    Print("  image %d: id %d, record %s, %dx%d, %d bits, %s; %llu opaque pixels", j,
          image_.ModuleImageIdAt(j), Hex(static_cast<uint64_t>(iv.info - view_.data())).c_str(),
          iv.width, iv.height, iv.bitsPerPixel, key.c_str(),
          static_cast<unsigned long long>(region.Area()));
    // An empty region has no meaningful bounds, so the box is left off for a wholly transparent
    // image.
    if (!region.Empty()) Print(" within %d,%d .. %d,%d", box.left, box.top, box.right, box.bottom);
    Print("\n");
  }
}

// What a sound's RIFF WAVE image says about itself.
std::string WaveSummary(const ByteView& v) {
  uint32_t riff = 0, wave = 0;
  // The four-character chunk tags as 32-bit little-endian numbers, so "RIFF" has its R in the
  // lowest byte. The tag kFmt ends in a space.
  constexpr uint32_t kRiff = 0x46464952, kWave = 0x45564157, kFmt = 0x20746D66, kData = 0x61746164;
  if (!v.ReadU32(0, riff) || !v.ReadU32(8, wave) || riff != kRiff || wave != kWave)
    return "not a RIFF WAVE image";
  uint16_t format = 0, channels = 0, bits = 0;
  uint32_t rate = 0, byteRate = 0, dataSize = 0;
  bool haveFormat = false, haveData = false;
  // Chunks begin after the 12-byte RIFF header, and each has an 8-byte header of tag and size.
  // Every turn advances by at least 8, so the loop ends even when all sizes are zero.
  for (int64_t at = 12; v.Contains(at, 8);) {
    uint32_t id = 0, size = 0;
    v.ReadU32(at, id);
    v.ReadU32(at + 4, size);
    // The format counts as present only if every field was readable; a chunk cut short leaves
    // haveFormat unset. The offsets include the 8-byte chunk header, and the block alignment at 20
    // is passed over.
    if (id == kFmt && v.ReadU16(at + 8, format) && v.ReadU16(at + 10, channels) &&
        v.ReadU32(at + 12, rate) && v.ReadU32(at + 16, byteRate) && v.ReadU16(at + 22, bits)) {
      haveFormat = true;
    }
    if (id == kData) {
      dataSize = size;
      haveData = true;
    }
    // RIFF pads chunks to an even length without counting the pad byte in the size: a size of 5
    // advances 8 + 5 + 1 = 14. The 64-bit sum cannot wrap for any 32-bit size.
    at += 8 + static_cast<int64_t>(size) + (size & 1);
  }
  if (!haveFormat) return "RIFF WAVE without a format chunk";
  char b[120];
  std::snprintf(b, sizeof b, "RIFF WAVE, format %u, %u channel%s, %u Hz, %u bits", format, channels,
                channels == 1 ? "" : "s", rate, bits);
  std::string s = b;
  // Playing time is data bytes over bytes per second, so 44100 bytes at 22050 give "2.00 s". It is
  // left out when the rate is zero, which would divide by zero.
  if (haveData && byteRate != 0) {
    std::snprintf(b, sizeof b, ", %.2f s", static_cast<double>(dataSize) / byteRate);
    s += b;
  }
  return s;
}

void ModuleDump::PrintSounds() {
  const uint32_t t = image_.SoundTableOffset();
  if (t == 0) {
    Print("\nsounds: none\n");
    return;
  }
  Print("\nsound table at %s: %s\n", Hex(t).c_str(), Count(image_.SoundCount(), "sound").c_str());
  for (int32_t k = 0; k < image_.SoundCount(); ++k) {
    BlobView blob;
    if (!image_.SoundByIndex(k, blob)) continue;
    // The blob carries just the data and its size, so the record's position is worked out again to
    // read the id.
    const uint64_t rec = t + 4 + fmt::kSoundRecordSize * static_cast<uint64_t>(k);
    Print("  sound %d: id %d, data %s, %zu bytes: %s\n", k, Word(rec),
          Hex(static_cast<uint64_t>(blob.data - view_.data())).c_str(), blob.size,
          WaveSummary(ByteView(blob.data, blob.size)).c_str());
  }
}

void ModuleDump::PrintMenus() {
  const int32_t resources = image_.HeaderWord(fmt::kResourceOffset);
  const uint32_t table = image_.MenuTableOffset();
  if (table == 0) {
    // Tells a module without any resource directory from one whose directory has no menu table.
    Print("\nmenus: none%s\n",
          resources != 0 ? " (the resource directory names no menu table)" : "");
    return;
  }
  Print("\nresource directory at %s, menu table at %s: %s\n", Hex(uint32_t(resources)).c_str(),
        Hex(table).c_str(), Count(image_.MenuCount(), "menu").c_str());
  for (int32_t i = 0; i < image_.MenuCount(); ++i) {
    const uint32_t rec = image_.MenuRecordOffset(i);
    int16_t id = 0;
    view_.ReadI16(rec, id);
    Print("  menu %d at %s\n", id, Hex(rec).c_str());
    const bool complete = WalkMenuEntries(view_, rec + 2, [&](const MenuEntry& e) {
      // Four spaces plus two per level, so an entry at depth 2 is indented by 8.
      const std::string indent(4 + 2 * static_cast<size_t>(e.depth), ' ');
      const std::string text =
          e.textOffset ? QuoteText(view_.ReadText(static_cast<int64_t>(e.textOffset), SIZE_MAX))
                       : "";
      // Submenus and items are printed; an end entry matches neither branch and shows up only as
      // the indentation dropping back.
      if (e.tag == fmt::kMenuSubmenu) {
        Print("%ssubmenu %s\n", indent.c_str(), text.c_str());
      } else if (e.tag == fmt::kMenuItem) {
        int16_t command = 0;
        uint32_t flags = 0;
        view_.ReadI16(static_cast<int64_t>(e.idOffset), command);
        view_.ReadU32(static_cast<int64_t>(e.flagsOffset), flags);
        std::string marks;
        // This mark must be appended first, because the separator line below cuts it off the front
        // of marks.
        if (flags & kMenuSeparator) marks += " separator";
        if (flags & fmt::kMenuGrayed) marks += " grayed";
        if (flags & fmt::kMenuChecked) marks += " checked";
        // Bits without a word of their own are shown in hex, so no flag goes unseen.
        const uint32_t rest = flags & ~(kMenuSeparator | fmt::kMenuGrayed | fmt::kMenuChecked);
        if (rest != 0) marks += " flags " + Hex(rest, 8);
        // A plain separator has command 0 and an empty text. The text has already been through
        // QuoteText, so empty means a pair of quotes. With command 5 the same flags print as an
        // item line: item 5 "" separator.
        if ((flags & kMenuSeparator) != 0 && command == 0 && text == "\"\"") {
          Print("%sseparator%s\n", indent.c_str(),
                marks.substr(std::string(" separator").size()).c_str());
        } else {
          Print("%sitem %d %s%s\n", indent.c_str(), command, text.c_str(), marks.c_str());
        }
      }
      return true;
    });
    if (!complete) Problem("menu " + std::to_string(id) + " runs past the end of the image");
  }
}

void ModuleDump::PrintIcons() {
  const uint32_t t = image_.IconTableOffset();
  if (t == 0) {
    Print("\nicons: none (the host's own icon is shown)\n");
    return;
  }
  Print("\nicon table at %s\n", Hex(t).c_str());
  // One name per icon slot, in slot order; the loop indexes this array up to kIconSlots.
  const char* names[] = {"small", "small2", "large", "large2"};
  for (size_t slot = 0; slot < fmt::kIconSlots; ++slot) {
    BlobView blob;
    if (!image_.IconAt(slot, blob)) {
      Print("  %-7s absent\n", names[slot]);
      continue;
    }
    const ByteView icon(blob.data, blob.size);
    int32_t w = 0, h = 0;
    uint16_t bits = 0;
    icon.ReadI32(fmt::kBiWidth, w);
    icon.ReadI32(fmt::kBiHeight, h);
    icon.ReadU16(fmt::kBiBitCount, bits);
    // The bitmap height in icon data covers the colour rows and the mask rows together, so a 32x32
    // icon stores 64 and is halved here.
    Print("  %-7s %s, %zu bytes, %dx%d, %u bits\n", names[slot],
          Hex(static_cast<uint64_t>(blob.data - view_.data())).c_str(), blob.size, w, h / 2, bits);
  }
}

// The variables the map names, as the listing spells them (A0, a1, rc0).
void ModuleDump::IndexNames() {
  if (map_ == nullptr) return;
  // Stores pointers into the map's own list, so the map must not change while this object is in
  // use. Module variables all go under -1, whatever procedure they carry, and PrintNames builds
  // its key the same way.
  for (const SourceMap::Variable& v : map_->variables)
    names_[{v.storage, v.storage == SourceMap::Storage::Module ? -1 : v.procedure}].push_back(&v);
}

void ModuleDump::PrintNames(SourceMap::Storage storage, int32_t procedure, const char* title) {
  const auto found = names_.find({storage, storage == SourceMap::Storage::Module ? -1 : procedure});
  if (found == names_.end()) return;
  std::string names;
  for (const SourceMap::Variable* variable : found->second) {
    const SourceMap::Variable& v = *variable;
    // The kinds u, s and r give B, C and D; any other kind is taken as int, A.
    const char upper = v.kind == 'u' ? 'B' : v.kind == 's' ? 'C' : v.kind == 'r' ? 'D' : 'A';
    // Module variables keep the capital, others take the small letter, and reference slots get an
    // "r" in front: a string reference in slot 0 becomes "rc0".
    std::string spelled = storage == SourceMap::Storage::Module
                              ? std::string(1, upper)
                              : std::string(storage == SourceMap::Storage::Ref ? "r" : "") +
                                    static_cast<char>(upper - 'A' + 'a');
    names +=
        (names.empty() ? "" : ", ") + spelled + std::to_string(v.slot) + " " + Cp932ToUtf8(v.name);
  }
  if (!names.empty()) Print("  %s: %s\n", title, names.c_str());
}

void ModuleDump::PrintProcedures() {
  if (map_ != nullptr) {
    Print("\nnames from the map of %s\n", Cp932ToUtf8(map_->source).c_str());
    PrintNames(SourceMap::Storage::Module, -1, "module variables");
  }
  Print("\nprocedures: %zu\n", table_.entries.size());
  for (size_t i = 0; i < table_.entries.size(); ++i) {
    const ProcedureEntry& e = table_.entries[i];
    const ProcedureCode& c = code_[i];
    std::string runs;
    // Looking up a procedure that nothing is bound to adds an empty list, which leaves runs empty
    // and the brackets off.
    for (const std::string& b : bindings_[static_cast<int32_t>(i)])
      runs += (runs.empty() ? "  [" : ", ") + b;
    if (!runs.empty()) runs += "]";
    Print("\nproc%zu%s  record %s, code %s .. %s%s\n", i, NameOf(static_cast<int32_t>(i)).c_str(),
          Hex(e.recordOffset).c_str(), Hex(e.codeOffset).c_str(), Hex(c.end).c_str(), runs.c_str());
    Print(
        "  locals: int %d, uint %d, string %d, real %d; reference slots: int %d, uint %d, string "
        "%d, real %d\n",
        e.intLocals, e.uintLocals, e.stringLocals, e.realLocals, e.intRefs, e.uintRefs,
        e.stringRefs, e.realRefs);
    std::string params;
    for (size_t k = 0; k < e.parameters.size(); ++k) {
      bool problem = false;
      params += (k ? ", " : "") + disassembler_.ParameterText(e, e.parameters[k], problem);
      // ParameterText only raises the flag, so the counting is done here.
      if (problem) ++problems_;
    }
    Print("  parameters: (%s)\n", params.c_str());
    PrintNames(SourceMap::Storage::Local, static_cast<int32_t>(i), "locals named");
    PrintNames(SourceMap::Storage::Ref, static_cast<int32_t>(i), "reference slots named");
    for (const CodeLine& l : c.lines) {
      std::string where;
      const SourceMap::Statement* st = map_ ? map_->StatementAt(l.offset) : nullptr;
      // The lookup may return a statement that does not begin at this offset. Its position is
      // shown only on the line where it starts.
      if (st != nullptr && st->offset == l.offset) {
        // A statement of an included file names its file.
        where = "    // " +
                (st->file != 0 ? Cp932ToUtf8(map_->FileOf(*st)) + ":" : std::string("line ")) +
                std::to_string(st->line) + ":" + std::to_string(st->column);
      }
      // A ">" marks a line that some jump of the procedure lands on.
      Print("  %s %s %s%s\n", Hex(l.offset).c_str(), l.isTarget ? ">" : " ", l.text.c_str(),
            where.c_str());
    }
    if (!c.stop.empty()) Print("  %s\n", c.stop.c_str());
    // The marks are already inside the decoded text; adding their count here, once per procedure,
    // brings them into the total.
    problems_ += c.problems;
  }
}

int ModuleDump::Write() {
  PrintHeader();
  PrintSections();
  PrintProgram();
  PrintEvents();
  PrintImages();
  PrintSounds();
  PrintMenus();
  PrintIcons();
  PrintProcedures();
  if (problems_ > 0) {
    Print("\n%d problem%s\n", problems_, problems_ == 1 ? "" : "s");
    // Flushed first so that the summary on stderr follows the listing when both go to the same
    // terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "plw dump: %d problem%s in the module\n", problems_,
                 problems_ == 1 ? "" : "s");
    return 1;
  }
  return 0;
}

}  // namespace

// The arguments start after the command name, so argv[0] is the module's path. Returns 2 for wrong
// usage, 1 for a module that is refused or has problems, and 0 otherwise.
int Dump(int argc, char** argv) {
  if (argc != 1) {
    std::fprintf(stderr, "usage: plw dump MODULE\n");
    return 2;
  }
  if (SaidItIsASource(argv[0])) return 1;
  std::vector<uint8_t> file;
  ModuleImage image;
  const bool read = ReadWholeFile(argv[0], file) == ReadFileResult::Ok;
  // Taken now because loading moves the bytes out of file, after which its size no longer tells
  // how large the stored module was.
  const size_t storedSize = file.size();
  // The build's map, when it is beside the module and made for these bytes.
  SourceMap map;
  std::vector<uint8_t> mapBytes;
  // Each step runs only if the one before succeeded, and a map that is absent or made for other
  // bytes simply means a listing without names. Matches needs the stored bytes, so this too must
  // come before the move.
  const bool hasMap = read &&
                      ReadWholeFile(SourceMapPathFor(argv[0]), mapBytes) == ReadFileResult::Ok &&
                      map.Parse(std::string(mapBytes.begin(), mapBytes.end())) &&
                      map.Matches(file.data(), file.size());
  // A file that cannot be read is loaded once more only for the loader's code.
  const bool loaded = read ? image.LoadFromBytes(std::move(file)) : image.Load(argv[0]);
  if (!loaded) {
    std::fprintf(stderr, "%s\n", ErrorLine(LastErrorCode(), kLabelModuleLoad).c_str());
    return 1;
  }
  Print("plw dump %s\n", argv[0]);
  // A map that parsed but did not match is withheld as a null pointer, which ModuleDump takes as
  // having no names or source positions. Image and map are locals here and outlive the temporary.
  return ModuleDump(image, storedSize, hasMap ? &map : nullptr).Write();
}

}  // namespace pellamy::plw
