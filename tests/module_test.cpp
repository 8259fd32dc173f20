// Module files: decompression, loading and its refusals, lookups, regions,
// the position correction, and the writer/compressor round trip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>

#include "base/byte_view.h"
#include "base/error_codes.h"
#include "host/file_io.h"
#include "base/last_error.h"
#include "module/compress.h"
#include "module/decompress.h"
#include "module/loaded_module.h"
#include "module/module_writer.h"
#include "module/region.h"
#include "module/runtime_images.h"
#include "tests/support/reference_compress.h"
#include "tests/support/row_name.h"
#include "tests/support/scratch_folder.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace pellamy {
namespace {

// An in-memory profile service: enough to see what the loader reads and
// writes, without a file.
class MemoryProfile : public ProfileService {
 public:
  std::map<std::string, std::string> values;  // "path|section|key"
  // Both readers count here before they look the key up, so a load that asks for a setting shows
  // up even when the key is absent. Tests expect 0 after a refused load.
  int reads = 0;
  int writes = 0;

  // An absent key gives def, but a present one goes through atoi: "-12" gives -12, and text
  // without a leading number gives 0 rather than def.
  int32_t ReadInt(const std::string& path, const std::string& section, const std::string& key,
                  int32_t def) override {
    ++reads;
    auto it = values.find(path + "|" + section + "|" + key);
    return it == values.end() ? def : std::atoi(it->second.c_str());
  }
  // Copies at most size - 1 bytes, ends them with a zero and returns the length without that zero:
  // "Sample" into a 4-byte buffer gives "Sam" and 3. A size of 0 returns before the buffer is
  // touched, since size - 1 would wrap round.
  size_t ReadString(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& def, char* buffer, size_t size) override {
    ++reads;
    auto it = values.find(path + "|" + section + "|" + key);
    std::string v = it == values.end() ? def : it->second;
    if (size == 0) return 0;
    size_t n = std::min(v.size(), size - 1);
    std::memcpy(buffer, v.data(), n);
    buffer[n] = 0;
    return n;
  }
  // Joins the key the same way as the readers, so a later load with the same object reads back
  // what an earlier module saved.
  bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value) override {
    ++writes;
    values[path + "|" + section + "|" + key] = value;
    return true;
  }
};

// Lays out 8-bit pixel rows as a module stores them: the bottom line comes first and each row is
// filled up to the stride. A given row must not be longer than the stride, because the copy goes
// straight into the padded row.
std::vector<uint8_t> Rows8(int32_t w, const std::vector<std::vector<uint8_t>>& bottomUp) {
  std::vector<uint8_t> rows;
  size_t stride = ImageRowStride(w, 8);
  for (const auto& r : bottomUp) {
    std::vector<uint8_t> row(stride, 0xEE);  // padding bytes look opaque
    std::copy(r.begin(), r.end(), row.begin());
    rows.insert(rows.end(), row.begin(), row.end());
  }
  return rows;
}

// A small palette module with two images, sounds, events, a menu and icons.
ModuleWriter SampleWriter() {
  ModuleWriter w;
  w.moduleName = "Sample";
  w.creditText = "credit";
  w.versionText = "1.0";
  w.comment = "comment";
  w.code = {0x0001, 0x0000, 0x0002, 0x0000};
  ModuleWriter::Procedure p;
  p.codeOffset = ModuleWriter::CodeOffset(0);
  w.procedures.push_back(p);
  p.codeOffset = ModuleWriter::CodeOffset(2);
  w.procedures.push_back(p);
  w.onLoad = 0;
  w.intCount = 3;
  w.stringCount = 2;
  w.withEvents = true;
  // The position is the event number and the value a procedure index: event 0 has no procedure
  // (-1), event 1 runs procedure 1 and event 2 runs procedure 0. The lookup tests rely on this
  // crossing of numbers.
  w.events = {-1, 1, 0};
  w.paletteInUse = 16;
  for (int i = 0; i < 256; ++i) w.palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0};
  // The images at index 0 and 2 share id 7, so that a lookup by id has to choose between them.
  // Pixel 0 of image 1 is 5, which the lookup test reads back.
  w.images.push_back({7, 3, 2, Rows8(3, {{1, 0, 1}, {0, 0, 0}})});
  w.images.push_back({9, 2, 1, Rows8(2, {{5, 5}})});
  w.images.push_back({7, 1, 1, Rows8(1, {{5}})});
  w.sounds.push_back({40, {'R', 'I', 'F', 'F'}});
  w.sounds.push_back({41, {1, 2, 3}});
  ModuleWriter::Menu menu;
  menu.id = 5;
  ModuleWriter::MenuNode item;
  item.text = "Ab";
  item.id = -3;
  item.flags = fmt::kMenuChecked;
  ModuleWriter::MenuNode sub;
  // The submenu holds a copy of the item that also stands at the top level, so a walk of the whole
  // menu meets id -3 twice, at depth 0 and at depth 1.
  sub.submenu = true;
  sub.text = "Sub";
  sub.children.push_back(item);
  menu.entries = {item, sub};
  w.menus.push_back(menu);
  // The three icon entries have 3, 2 and 1 bytes, so the size alone tells a test which of them a
  // lookup returned.
  w.icons[fmt::kIconSmall] = {1, 1, 1};
  w.icons[fmt::kIconLarge] = {2, 2};
  w.icons[fmt::kIconLarge2] = {3};
  return w;
}

// Owns one scratch folder for the length of a test. The folder goes with the object, so paths
// handed out by File and Path are good only while it lives.
class TempDir {
 public:
  TempDir() { path_ = test::MakeScratchFolder("module"); }
  ~TempDir() {
    // The error_code overload keeps a folder that cannot be removed from throwing out of the
    // destructor, which would end the process.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // Writes the bytes and returns the full path, which lets a table of cases create each file right
  // in its initializer.
  std::string File(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::string p = (path_ / name).string();
    WriteWholeFile(p, bytes.data(), bytes.size());
    return p;
  }
  std::string Path(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Neither this nor Get32 knows the buffer's end when it reaches the pointer: the caller must keep
// at + 4 within the vector.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { ByteView::StoreU32(b.data() + at, v); }
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return ByteView::LoadU32(b.data() + at);
}

// --- Decompression -------------------------------------------------------

std::vector<uint8_t> Expand(const std::vector<uint8_t>& header, const std::vector<uint8_t>& stream,
                            size_t total, bool* ok) {
  // Header and body share one block because references may reach back from the body into the
  // header. The header must be in place before the expansion starts. Only the body is returned,
  // and after a failure its contents mean nothing beyond what was written so far.
  std::vector<uint8_t> block(header.size() + total);
  std::copy(header.begin(), header.end(), block.begin());
  *ok = ExpandBody(stream.data(), stream.size(), block.data(), header.size(), block.size());
  return std::vector<uint8_t>(block.begin() + static_cast<long>(header.size()), block.end());
}

// A body long enough for the expander's unchecked fast path: a group of
// eight longest references, each `distanceByte` + 1 back from where it
// starts, then a group of eight literals.
constexpr size_t kLongBody = 8 * 257 + 8;
// The control byte 0xFF announces eight references, and the length byte 0xFF stands for 257 bytes
// (255 + 2), so the first group gives 8 * 257 = 2056 bytes. The control byte 0x00 then announces
// the eight literals 0xA0 to 0xA7, which makes 2064 bytes, the value of kLongBody.
std::vector<uint8_t> LongBody(uint8_t distanceByte) {
  std::vector<uint8_t> stream = {0xFF};
  for (int i = 0; i < 8; ++i) stream.insert(stream.end(), {distanceByte, 0xFF});
  stream.push_back(0x00);
  for (int i = 0; i < 8; ++i) stream.push_back(static_cast<uint8_t>(0xA0 + i));
  return stream;
}
// LongBody(207) behind a 208-byte header: the header's bytes repeated, then
// the literals.
std::vector<uint8_t> LongBodyExpanded(const std::vector<uint8_t>& header) {
  std::vector<uint8_t> out;
  // A distance of 208 equals the header's length, so each output byte repeats the one 208 places
  // earlier and byte k is header[k % 208]. The last copied byte, k = 2055, is header[183].
  for (size_t k = 0; k < 8 * 257; ++k) out.push_back(header[k % header.size()]);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(0xA0 + i));
  return out;
}

// The header every stream of the item table expands after: bytes 0..207.
std::vector<uint8_t> CountingHeader() {
  std::vector<uint8_t> header(208);
  // Value and offset agree, so an expected result shows where a reference pointed: 8 back from the
  // start of the body at 208 gives 200, then 201.
  for (size_t i = 0; i < header.size(); ++i) header[i] = static_cast<uint8_t>(i);
  return header;
}

// One stream that must expand. The total counts body bytes only, without the 208 header bytes
// before them.
struct ItemCase {
  const char* name;
  std::vector<uint8_t> stream;
  size_t total;
  std::vector<uint8_t> expected;
};

// A control byte governs up to eight items, lowest bit first. A clear bit takes one literal; a set
// bit takes a distance byte d and a length byte n and copies n + 2 bytes from d + 1 back. In
// {0x02, 0x41, 0x00, 0x05} bit 0 gives the literal 0x41, then bit 1 copies 7 bytes from 1 back, 8
// bytes in all. The source may overlap the output, so copying has to go forward byte by byte in
// effect. Expansion stops once the total is reached, even with control bits left over.
std::vector<ItemCase> ItemCases() {
  const std::vector<uint8_t> header = CountingHeader();
  return {
      {"eight literals", {0x00, 1, 2, 3, 4, 5, 6, 7, 8}, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"run from distance byte 0", {0x02, 0x41, 0x00, 0x05}, 8, std::vector<uint8_t>(8, 0x41)},
      {"reference into the header", {0x01, 0x07, 0x00}, 2, {200, 201}},
      {"final group ends early", {0xFE, 9, 0xFF}, 1, {9}},
      {"empty body reads nothing", {}, 0, {}},
      {"overlapping copy repeats a pair", {0x04, 1, 2, 0x01, 0x02}, 6, {1, 2, 1, 2, 1, 2}},
      {"reference to the block's first byte", {0x01, 207, 0x00}, 2, {0, 1}},
      {"long body: references to the block's first byte", LongBody(207), kLongBody,
       LongBodyExpanded(header)},
  };
}

class ItemKind : public ::testing::TestWithParam<ItemCase> {};

TEST_P(ItemKind, Decodes) {
  const ItemCase& c = GetParam();
  bool ok = false;
  EXPECT_EQ(Expand(CountingHeader(), c.stream, c.total, &ok), c.expected);
  EXPECT_TRUE(ok);
}

INSTANTIATE_TEST_SUITE_P(Decompress, ItemKind, ::testing::ValuesIn(ItemCases()), test::RowName{});

struct CorruptStreamCase {
  const char* name;
  std::vector<uint8_t> stream;
  size_t total;
  // Most rows keep the usual header. One sets 4, so that after a single literal only 5 bytes exist
  // and the distance byte 0xFF, 256 back, points before the block.
  size_t headerSize = 208;
};

// The rows differ in what gives way first: the input runs out, the output would pass its total, or
// the source lies before the block. For the overrun, {0x01, 0x00, 0x05} asks for 5 + 2 = 7 bytes
// where the total allows 3. The two long bodies here and in ItemCases differ by one in distance,
// 209 against 208, to pin the boundary on the fast path too.
std::vector<CorruptStreamCase> CorruptStreamCases() {
  return {
      {"stream ends inside a group", {0x00, 1, 2}, 8},
      {"no control byte", {}, 1},
      {"reference overruns the body", {0x01, 0x00, 0x05}, 3},
      {"reference before the block", {0x02, 1, 0xFF, 0}, 3, 4},
      // The output so far is the 208-byte header: distance 209 is one byte
      // before the block.
      {"reference one byte before the block", {0x01, 208, 0x00}, 2},
      {"long body: reference one byte before the block", LongBody(208), kLongBody},
      {"reference missing its length byte", {0x01, 0x00}, 2},
  };
}

class CorruptStream : public ::testing::TestWithParam<CorruptStreamCase> {};

TEST_P(CorruptStream, IsRefused) {
  const CorruptStreamCase& c = GetParam();
  bool ok = true;
  // The header is all zeros because only its length matters here: the expanded bytes are dropped
  // and just the verdict is tested.
  Expand(std::vector<uint8_t>(c.headerSize), c.stream, c.total, &ok);
  EXPECT_FALSE(ok);
}

INSTANTIATE_TEST_SUITE_P(Decompress, CorruptStream, ::testing::ValuesIn(CorruptStreamCases()),
                         test::RowName{});

TEST(Compress, RoundTripsAndOptimalIsNeverLonger) {
  std::vector<std::vector<uint8_t>> bodies;
  // An empty body makes the block exactly 208 bytes long, so the compressor is given a start equal
  // to its end and the expander has nothing to write.
  bodies.push_back({});
  bodies.push_back(std::vector<uint8_t>(5000, 0));
  std::vector<uint8_t> mixed;
  // The seed is fixed, so a failure comes back with the same bytes on the next run. The arithmetic
  // is unsigned and wraps by definition.
  uint32_t seed = 12345;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Mostly repetitive with noise, like pictures and code.
    mixed.push_back(static_cast<uint8_t>((seed >> 16) % 7 == 0 ? seed >> 24 : (i / 3) % 11));
  }
  bodies.push_back(mixed);
  for (const auto& body : bodies) {
    // The compressor gets the whole block with the body's start, since matches may point into the
    // 208 bytes of 0x5A before it.
    std::vector<uint8_t> block(208 + body.size(), 0x5A);
    std::copy(body.begin(), body.end(), block.begin() + 208);
    auto optimal = CompressBody(block.data(), 208, block.size(), ParseMode::Optimal);
    auto greedy = CompressBody(block.data(), 208, block.size(), ParseMode::Greedy);
    EXPECT_LE(optimal.size(), greedy.size());
    for (const auto* stream : {&optimal, &greedy}) {
      std::vector<uint8_t> out(block.size());
      // The expander copies from the header as well, so the same 208 bytes must stand in the
      // output before it runs. Without them a reference into the header would bring back zeros.
      std::copy(block.begin(), block.begin() + 208, out.begin());
      ASSERT_TRUE(ExpandBody(stream->data(), stream->size(), out.data(), 208, out.size()));
      EXPECT_EQ(out, block);
    }
  }
}

// The match finder must give the parse of the reference finder (every
// distance updated at every position) byte for byte, in both modes: on
// bodies where matches are rare, where every position has a full window of
// candidates, where runs pass the longest match, where periods lie on both
// sides of the window, and on a real module image.
TEST(Compress, MatchFinderWritesTheReferenceParse) {
  // The callback gives body byte i from its index and a fresh random number, so one loop can build
  // patterned, random and mixed bodies alike.
  struct Case {
    const char* what;
    std::function<uint8_t(uint32_t i, uint32_t random)> byte;
    uint32_t size;
  };
  // A reference reaches at most 256 back and copies at most 257 bytes, and the table sits around
  // both limits. Period 255 lies inside the window, 256 uses the largest distance, and 257 is just
  // out of reach. Runs of 700 equal bytes need more than one longest match each. The bodies of one
  // and two bytes cover an input too short for much matching.
  const Case cases[] = {
      {"one byte", [](uint32_t, uint32_t) { return uint8_t{7}; }, 1},
      {"two bytes", [](uint32_t, uint32_t) { return uint8_t{7}; }, 2},
      {"random bytes", [](uint32_t, uint32_t r) { return static_cast<uint8_t>(r >> 24); }, 30000},
      {"two-letter alphabet", [](uint32_t, uint32_t r) { return static_cast<uint8_t>(r >> 31); },
       30000},
      {"runs longer than a match",
       [](uint32_t i, uint32_t) { return static_cast<uint8_t>(i / 700 % 3); }, 30000},
      {"runs with noise",
       [](uint32_t i, uint32_t r) {
         return static_cast<uint8_t>((r >> 16) % 53 == 0 ? r >> 24 : i / 40 % 5);
       },
       30000},
      {"period 255", [](uint32_t i, uint32_t) { return static_cast<uint8_t>(i % 255 * 7); }, 9000},
      {"period 256", [](uint32_t i, uint32_t) { return static_cast<uint8_t>(i % 256 * 7); }, 9000},
      {"period 257", [](uint32_t i, uint32_t) { return static_cast<uint8_t>(i % 257 * 7); }, 9000},
      {"period 300 with noise",
       [](uint32_t i, uint32_t r) {
         return static_cast<uint8_t>((r >> 16) % 29 == 0 ? r >> 24 : i % 300 % 13);
       },
       20000},
      {"header bytes repeated",
       [](uint32_t i, uint32_t) { return static_cast<uint8_t>(i % 208 + 1); }, 2000},
  };
  std::vector<std::pair<std::string, std::vector<uint8_t>>> blocks;
  for (const Case& c : cases) {
    std::vector<uint8_t> block(208);
    // The header counts from 1 to 208, and the last row of the table repeats the same values in
    // its body. There the first body byte already has a match 208 back, inside the header.
    for (uint32_t i = 0; i < 208; ++i) block[i] = static_cast<uint8_t>(i + 1);
    // Restarting the sequence for each row keeps a body unchanged when rows are added, removed or
    // reordered.
    uint32_t seed = 99991;
    for (uint32_t i = 0; i < c.size; ++i) {
      seed = seed * 1664525u + 1013904223u;
      block.push_back(c.byte(i, seed));
    }
    blocks.emplace_back(c.what, std::move(block));
  }
  blocks.emplace_back("a module image", SampleWriter().BuildImage());
  for (const auto& [what, block] : blocks) {
    for (ParseMode mode : {ParseMode::Optimal, ParseMode::Greedy}) {
      const auto got = CompressBody(block.data(), 208, block.size(), mode);
      const auto want = reference::ReferenceCompressBody(block.data(), 208, block.size(), mode);
      EXPECT_EQ(got, want) << what << (mode == ParseMode::Optimal ? ", optimal" : ", greedy");
    }
  }
}

// --- Loading and refusals -------------------------------------------------

TEST(LoadModule, CompressedAndStoredGiveTheSameImage) {
  ModuleWriter w = SampleWriter();
  std::vector<uint8_t> image = w.BuildImage();
  MemoryProfile profile;
  LoadedModule plain, packed;
  ASSERT_TRUE(plain.LoadModuleBytes(w.Build(false), profile, "s.ini"));
  std::vector<uint8_t> file = w.Build(true);
  ASSERT_TRUE(packed.LoadModuleBytes(file, profile, "s.ini"));
  // The expanded image keeps the size written in its header, which shows that the packed file
  // really took the compressed path.
  EXPECT_EQ(Get32(packed.Image().Bytes(), fmt::kExpandedSizeOffset), image.size());
  std::vector<uint8_t> a = plain.Image().Bytes(), b = packed.Image().Bytes();
  // This field is the one place where the two images may differ, as it is 0 in a stored module.
  // Clearing it in the copy lets the rest be compared byte for byte.
  Put32(b, fmt::kExpandedSizeOffset, 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, image);
}

TEST(LoadModule, ErrorCodesInTheLoadersOrder) {
  TempDir dir;
  ModuleWriter w = SampleWriter();
  std::vector<uint8_t> good = w.Build(false);
  std::vector<uint8_t> badMagic = good;
  badMagic[0] = 'X';
  std::vector<uint8_t> v135 = good;
  Put32(v135, fmt::kFormatVersionOffset, 135);
  std::vector<uint8_t> v134 = good;
  Put32(v134, fmt::kFormatVersionOffset, 134);
  std::vector<uint8_t> negative = good;
  // As a signed number this is -1. It is expected to load, so the version must be compared as
  // signed: as unsigned it would lie far above 134 and be refused.
  Put32(negative, fmt::kFormatVersionOffset, 0xFFFFFFFF);
  std::vector<uint8_t> badMagicAndVersion = v135;
  // Spoils the last byte of the magic while the version is already 135. Both tests would fail, so
  // the code reported shows which one runs first.
  badMagicAndVersion[3] = 0;
  std::filesystem::create_directories(dir.Path("adir"));
  // A sparse file far larger than memory: its block cannot be allocated.
  std::string huge = dir.File("huge.plw", {'P', 'L', 'W', ' '});
  std::error_code ec;
  // Extends the file to 2^40 bytes, 1 TiB, without writing them. The added bytes read as zeros, so
  // the version and the expanded size are 0 and neither gives cause for a refusal before the
  // allocation. Where the file system cannot do this, ec is set and the row is skipped below.
  std::filesystem::resize_file(huge, uintmax_t{1} << 40, ec);

  struct Case {
    const char* what;
    std::string path;
    uint32_t code;  // 0: loads
  } cases[] = {
      {"missing file", dir.Path("missing.plw"), kErrorFileNotFound},
      {"a folder is not a file", dir.Path("adir"), kErrorFileNotFound},
      {"a file larger than memory", huge, ec ? 0 : kErrorNoMemoryForFile},
      {"wrong magic", dir.File("m.plw", badMagic), kErrorNotModuleFile},
      {"magic is tested before the version", dir.File("mv.plw", badMagicAndVersion),
       kErrorNotModuleFile},
      {"version 135", dir.File("v135.plw", v135), kErrorVersionNotSupported},
      {"version 134", dir.File("v134.plw", v134), 0},
      {"negative version", dir.File("neg.plw", negative), 0},
      {"empty file", dir.File("empty.plw", {}), kErrorNotModuleFile},
  };
  for (const Case& c : cases) {
    if (c.path == huge && ec) continue;  // no sparse files here
#ifdef PELLAMY_SANITIZED
    // A sanitizer's allocator ends the process where new would throw.
    if (c.path == huge) continue;
#endif
    // A new profile for each row starts the read counter at 0, so the check below speaks of this
    // load alone.
    MemoryProfile profile;
    LoadedModule m;
    // The code outlives a call, so it is cleared first. Otherwise a load that set none could pass
    // on the code of the row before.
    SetLastErrorCode(0);
    bool ok = m.LoadModuleFile(c.path, profile, "s.ini");
    EXPECT_EQ(ok, c.code == 0) << c.what;
    if (c.code != 0) {
      EXPECT_EQ(LastErrorCode(), c.code) << c.what;
      EXPECT_EQ(profile.reads, 0) << c.what << ": settings read on a failed load";
    }
  }
}

// A huge file is judged by its header and its size before its body is
// read: 1 GiB of junk, or a header the loader refuses, once cost a read of
// the whole file (and where that much memory could not be had, the wrong
// code, 0x20000002). The files are sparse; on POSIX the loads run in a child
// whose address space ends 64 MB above what it uses, so a read of the body
// fails.
TEST(LoadModule, AHugeFileIsRefusedOnItsHeader) {
  TempDir dir;
  std::vector<uint8_t> newer = SampleWriter().Build(false);
  Put32(newer, fmt::kFormatVersionOffset, 135);
  std::vector<uint8_t> overstated = SampleWriter().Build(false);
  // Only the header is kept. The later resize adds zeros behind it, so nothing but the header and
  // the file's size can lead to the refusal.
  newer.resize(fmt::kHeaderSize);
  overstated.resize(fmt::kHeaderSize);
  Put32(overstated, fmt::kExpandedSizeOffset, 100);  // below the header's own size
  const struct {
    const char* what;
    std::string path;
    uint32_t code;
  } cases[] = {
      {"junk", dir.File("junk.plw", {'j', 'u', 'n', 'k'}), kErrorNotModuleFile},
      {"a newer version", dir.File("newer.plw", newer), kErrorVersionNotSupported},
      {"an impossible expanded size", dir.File("overstated.plw", overstated), kErrorNotModuleFile},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    std::filesystem::resize_file(c.path, uintmax_t{1} << 30, ec);
    if (ec) GTEST_SKIP() << "no sparse files here: " << ec.message();
  }
  // Returns the number of wrong cases because the child's failures are recorded in its own copy of
  // the test framework. There ADD_FAILURE only prints; the exit status is what carries the verdict
  // to the parent.
  const auto load = [&] {
    int wrong = 0;
    for (const auto& c : cases) {
      MemoryProfile profile;
      LoadedModule m;
      SetLastErrorCode(0);
      if (m.LoadModuleFile(c.path, profile, "s.ini") || LastErrorCode() != c.code) {
        ADD_FAILURE() << c.what << ": 0x" << std::hex << LastErrorCode();
        ++wrong;
      }
    }
    return wrong;
  };
#if defined(_WIN32) || defined(PELLAMY_SANITIZED)
  // In this branch the loads run in the test process itself, so ADD_FAILURE marks the test
  // directly and the count is not needed.
  load();
#else
  // The child has to leave through _exit on each path. If it returned from the test body, it would
  // go on to run the remaining tests a second time.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // What the child already uses, and 64 MB more.
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    // The first number in statm is the size of the address space in pages. At 4096 bytes a page,
    // 10000 pages are 40960000 bytes in use. Exit status 4 means that the number could not be
    // read.
    unsigned long pages = 0;
    if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) _exit(4);
    std::fclose(statm);
    const rlim_t used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    // Adds 64 << 20 = 67108864 bytes to what is in use, far less than the 1 GiB of one file. The
    // limit must come after the measurement and before the loads.
    const rlimit limit{used + (64u << 20), used + (64u << 20)};
    setrlimit(RLIMIT_AS, &limit);
    // Status 0 means that all the cases were refused with their own codes, and 3 that at least one
    // was not.
    _exit(load() == 0 ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Must come before the exit status is read, which has a meaning only for a child that ended by
  // exiting.
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

// Every structural lie a file can tell, each applied to a good module, is
// refused as not a module file without reading outside the block.
TEST(LoadModule, RefusesStructurallyImpossibleFiles) {
  ModuleWriter w = SampleWriter();
  // The stored form is used because its header offsets point straight into the file's bytes. In a
  // compressed file the tables would not be found there.
  const std::vector<uint8_t> good = w.Build(false);
  // These offsets are read from the good module instead of being written as numbers, so the
  // patches still hit their tables when the sample grows. The patches capture them by reference
  // and must run within this function.
  const uint32_t program = Get32(good, fmt::kProgramOffset);
  const uint32_t images = Get32(good, fmt::kImageOffset);
  const uint32_t sounds = Get32(good, fmt::kSoundOffset);
  const uint32_t events = Get32(good, fmt::kEventOffset);
  const uint32_t resources = Get32(good, fmt::kResourceOffset);
  const uint32_t menus = Get32(good, resources + fmt::kResourceMenuTable);
  const uint32_t icons = Get32(good, fmt::kIconOffset);
  // The record's offset lies 4 bytes into an image entry. The patches use the same place to send
  // the first record past the end or into the header.
  const uint32_t firstRecord = Get32(good, images + fmt::kImageEntriesOffset + 4);
  const uint32_t menuRecord = Get32(good, menus + 4);
  const uint32_t size = static_cast<uint32_t>(good.size());

  using Patch = std::function<void(std::vector<uint8_t>&)>;
  struct Case {
    const char* what;
    Patch patch;
  } cases[] = {
      {"shorter than the header", [](auto& b) { b.resize(100); }},
      {"program offset past the end", [&](auto& b) { Put32(b, fmt::kProgramOffset, size + 10); }},
      {"program offset 0", [&](auto& b) { Put32(b, fmt::kProgramOffset, 0); }},
      {"image offset negative", [&](auto& b) { Put32(b, fmt::kImageOffset, 0x80000000u); }},
      {"program header cut by the end", [&](auto& b) { Put32(b, fmt::kProgramOffset, size - 8); }},
      {"negative variable count",
       [&](auto& b) { Put32(b, program + fmt::kProgIntCount, 0xFFFFFFFF); }},
      {"image count beyond the directory",
       [&](auto& b) { Put32(b, images + fmt::kImageCountOffset, 1u << 28); }},
      {"image record past the end",
       [&](auto& b) { Put32(b, images + fmt::kImageEntriesOffset + 4, size - 4); }},
      {"image rows past the end", [&](auto& b) { Put32(b, firstRecord + fmt::kBiHeight, 100000); }},
      {"image width negative", [&](auto& b) { Put32(b, firstRecord + fmt::kBiWidth, 0xFFFFFFFE); }},
      {"palette count above 256",
       [&](auto& b) {
         // Both bytes become 1, which makes the 16-bit count 0x0101 = 257, the smallest such pair
         // above the 256 colours allowed.
         b[images + 2] = 0x01;
         b[images + 3] = 0x01;
       }},
      {"sound data past the end", [&](auto& b) { Put32(b, sounds + 4 + 8, size); }},
      {"sound count beyond the table", [&](auto& b) { Put32(b, sounds, 0x10000000); }},
      {"event count beyond the table", [&](auto& b) { Put32(b, events, 0x7FFFFFFF); }},
      {"menu table past the end",
       [&](auto& b) { Put32(b, resources + fmt::kResourceMenuTable, size + 1); }},
      {"menu record past the end", [&](auto& b) { Put32(b, menus + 4, size - 1); }},
      {"menu text runs off the end", [&](auto& b) { b.resize(menuRecord + 6); }},
      {"icon data past the end", [&](auto& b) { Put32(b, icons + 4, 1000000); }},
      {"icon table past the end", [&](auto& b) { Put32(b, fmt::kIconOffset, size - 8); }},
      {"colour keys past the end", [&](auto& b) { Put32(b, fmt::kColorKeyOffset, size - 4); }},
      {"real section past the end", [&](auto& b) { Put32(b, fmt::kRealOffset, size - 20); }},
      // Inside the header a table would read the expandedSize field, which
      // differs with how the module is stored.
      {"event table inside the header", [&](auto& b) { Put32(b, fmt::kEventOffset, 0xC2); }},
      {"menu table inside the header",
       [&](auto& b) { Put32(b, resources + fmt::kResourceMenuTable, 0xC1); }},
      {"image record inside the header",
       [&](auto& b) { Put32(b, images + fmt::kImageEntriesOffset + 4, 0x10); }},
      {"menu record inside the header", [&](auto& b) { Put32(b, menus + 4, 0xC0); }},
      {"sound data inside the header", [&](auto& b) { Put32(b, sounds + 4 + 4, 0xC0); }},
      {"program header inside the header", [&](auto& b) { Put32(b, fmt::kProgramOffset, 0xB0); }},
  };
  for (const Case& c : cases) {
    // Each patch works on a fresh copy, so a refusal comes from that one lie and not from an
    // earlier one.
    std::vector<uint8_t> bad = good;
    c.patch(bad);
    MemoryProfile profile;
    LoadedModule m;
    SetLastErrorCode(0);
    EXPECT_FALSE(m.LoadModuleBytes(bad, profile, "s.ini")) << c.what;
    EXPECT_EQ(LastErrorCode(), kErrorNotModuleFile) << c.what;
    // A refused load must also leave the object unloaded, not half filled with the offsets it had
    // read so far.
    EXPECT_FALSE(m.Loaded()) << c.what;
  }
}

struct CompressedBodyCase {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> patch;  // of the sample, compressed
};

// The patches attack the stream or the size it claims. A group of 17 input bytes gives at most
// 2056 output bytes, about 121 for each, so 0xFFFFFFF0 from this small file cannot be true and is
// to be refused as a bad file, not as a lack of memory. A size just 1 too large needs the stream
// to be followed to its end, where one byte is still wanting.
std::vector<CompressedBodyCase> CompressedBodyCases() {
  return {
      {"stream cut short", [](auto& b) { b.resize(b.size() - 3); }},
      {"expanded size below the header", [](auto& b) { Put32(b, fmt::kExpandedSizeOffset, 100); }},
      {"expanded size out of proportion",
       [](auto& b) { Put32(b, fmt::kExpandedSizeOffset, 0xFFFFFFF0u); }},
      {"expanded size a little too large",
       [](auto& b) { Put32(b, fmt::kExpandedSizeOffset, Get32(b, fmt::kExpandedSizeOffset) + 1); }},
      {"reference before the block",
       [](auto& b) {
         b.resize(208);
         b.insert(b.end(), {0x01, 0xFF, 0x00});
         // The new stream is a single reference of 0 + 2 bytes, and 208 + 2 = 210 agrees with it.
         // The size is therefore right and only the distance can cause the refusal.
         Put32(b, fmt::kExpandedSizeOffset, 208 + 2);
         // 256 back from byte 208 is before the header's first byte.
       }},
  };
}

// Corrupt or oversized compressed bodies.
class CompressedBody : public ::testing::TestWithParam<CompressedBodyCase> {};

TEST_P(CompressedBody, IsRefused) {
  std::vector<uint8_t> bad = SampleWriter().Build(true);
  GetParam().patch(bad);
  MemoryProfile profile;
  LoadedModule m;
  SetLastErrorCode(0);
  EXPECT_FALSE(m.LoadModuleBytes(bad, profile, "s.ini"));
  EXPECT_EQ(LastErrorCode(), kErrorNotModuleFile);
}

INSTANTIATE_TEST_SUITE_P(LoadModule, CompressedBody, ::testing::ValuesIn(CompressedBodyCases()),
                         test::RowName{});

TEST(LoadModule, HeaderOnlyCompressedModuleIsRefusedForItsMissingSections) {
  // expandedSize 208 expands to the header alone; without its required
  // sections such a module cannot run.
  std::vector<uint8_t> b(208, 0);
  Put32(b, 0, fmt::kMagic);
  // The empty stream behind the header matches this size, so expansion itself succeeds. All the
  // section offsets are still 0, and the refusal has to come from the checks on the expanded
  // image.
  Put32(b, fmt::kExpandedSizeOffset, 208);
  MemoryProfile profile;
  LoadedModule m;
  EXPECT_FALSE(m.LoadModuleBytes(b, profile, "s.ini"));
  EXPECT_EQ(LastErrorCode(), kErrorNotModuleFile);
}

// --- Lookups ---------------------------------------------------------------

TEST(ModuleTables, LookupsByIdIndexAndEvent) {
  MemoryProfile profile;
  LoadedModule m;
  ASSERT_TRUE(m.LoadModuleBytes(SampleWriter().Build(), profile, "s.ini"));
  EXPECT_EQ(m.ModuleName(), "Sample");
  EXPECT_EQ(m.ModuleCreditText(), "credit");
  EXPECT_EQ(m.ModuleVersionText(), "1.0");
  EXPECT_EQ(m.ModuleComment(), "comment");
  EXPECT_FALSE(m.UsesConsole());
  EXPECT_EQ(m.ColorCount(), 256);
  EXPECT_EQ(m.paletteBaseCount, 16);
  // The palette block does not start with the colours: the sample's entry 0 is 0, 255, 0, while
  // the second byte here is 3. Code that wants colours must first step over what stands before
  // them.
  EXPECT_EQ(m.Palette()[0], 0x00);
  EXPECT_EQ(m.Palette()[1], 0x03);

  EXPECT_EQ(m.ImageIndexById(7), 0) << "first of two images with one id";
  EXPECT_EQ(m.ImageIndexById(9), 1);
  EXPECT_EQ(m.ImageIndexById(8), -1);
  EXPECT_EQ(m.ImageIdByIndex(2), 7);
  // The module has three images, so 3 is the first index past the end. Both ends of the range give
  // -1 instead of reading outside the directory.
  EXPECT_EQ(m.ImageIdByIndex(3), -1);
  EXPECT_EQ(m.ImageIdByIndex(-1), -1);
  ImageView view;
  ASSERT_TRUE(m.ImageByIndex(1, view));
  EXPECT_EQ(view.width, 2);
  EXPECT_EQ(view.height, 1);
  EXPECT_EQ(view.rows[0], 5);
  EXPECT_FALSE(m.ImageByIndex(3, view));
  EXPECT_NE(m.RegionByIndex(2), nullptr);
  EXPECT_EQ(m.RegionByIndex(3), nullptr);

  // Run-time images are numbered after the module's.
  RuntimeImage extra;
  // Id 9 is also the id of the module's image 1. The module holds indexes 0 to 2, so this image
  // becomes index 3 and the next one, with id 12, index 4.
  extra.id = 9;
  extra.width = 1;
  extra.height = 1;
  extra.info.assign(1064, 0);
  // One pixel fills a row of 4 bytes; the other three are padding.
  extra.pixels = {3, 0, 0, 0};
  m.AddRuntimeImage(extra);
  extra.id = 12;
  m.AddRuntimeImage(extra);
  EXPECT_EQ(m.ImageIndexById(9), 1) << "module images are searched first";
  EXPECT_EQ(m.ImageIndexById(12), 4);
  EXPECT_EQ(m.ImageIdByIndex(4), 12);
  ASSERT_TRUE(m.ImageByIndex(4, view));
  EXPECT_EQ(view.rows[0], 3);
  EXPECT_NE(m.RegionByIndex(4), nullptr);
  EXPECT_EQ(m.RegionByIndex(5), nullptr);
  // Removal returns the index the image had and closes the gap, so id 12 moves from 4 to 3. The
  // second call returns -1 although the module still has an image 9, because only run-time images
  // can be removed. Indexes kept from before a removal may be stale.
  EXPECT_EQ(m.RemoveRuntimeImage(9), 3) << "the run-time image, not the module's";
  EXPECT_EQ(m.RemoveRuntimeImage(9), -1);
  EXPECT_EQ(m.ImageIndexById(12), 3);

  BlobView sound;
  ASSERT_TRUE(m.SoundByIndex(1, sound));
  EXPECT_EQ(sound.size, 3u);
  EXPECT_EQ(sound.data[2], 3);
  EXPECT_FALSE(m.SoundByIndex(2, sound));
  EXPECT_EQ(m.SoundIndexById(41), 1);
  // Unlike the image lookup, this one has no failure value: an unknown id gives the same 0 as the
  // first sound.
  EXPECT_EQ(m.SoundIndexById(99), 0) << "an unknown id selects the first sound";

  // The value -1 comes back for an event stored without a procedure, for one past the count of 3
  // and for a negative number, so a caller need not check the range first.
  EXPECT_EQ(m.FindEventProcedure(0), -1);
  EXPECT_EQ(m.FindEventProcedure(1), 1);
  EXPECT_EQ(m.FindEventProcedure(2), 0);
  EXPECT_EQ(m.FindEventProcedure(3), -1) << "events past the count";
  EXPECT_EQ(m.FindEventProcedure(-1), -1);

  BlobView icon;
  ASSERT_TRUE(m.ModuleIcon(true, icon));
  EXPECT_EQ(icon.size, 3u) << "only the first small icon";
  ASSERT_TRUE(m.ModuleIcon(false, icon));
  EXPECT_EQ(icon.size, 1u) << "the second large icon wins";
}

// What the natives never do, ids given from outside: a run-time image with
// a module image's id, two with one id, ids above every id taken so far.
TEST(RuntimeImageList, TheFreeIdFollowsEveryAddAndRemove) {
  // One add or remove, with the id that must be free afterwards.
  struct Step {
    bool take;
    int32_t id;
    int32_t free;  // Free() after the step
  };
  // The free id is the lowest number from 0 up that neither a module image nor a run-time image
  // holds. With 0 to 5 taken, adding 6 gives 8, since the module has 7. An id held twice stays
  // taken until both images are gone, as the two adds and two removes of 0 show. Removing 9
  // changes nothing while the module holds it, and negative ids have no influence.
  const Step steps[] = {
      {true, 9, 0},  {false, 9, 0},  {true, 0, 1},   {true, 0, 1},   {false, 0, 1},  {false, 0, 0},
      {true, 3, 0},  {true, 0, 1},   {true, 1, 2},   {true, 2, 4},   {false, 3, 3},  {true, 3, 4},
      {true, 4, 5},  {true, 5, 6},   {true, 6, 8},   {true, 8, 10},  {false, 9, 10}, {false, 8, 8},
      {false, 2, 2}, {false, -5, 2}, {true, -2, 2},  {false, -2, 2}, {true, 2, 8},   {false, 7, 8},
      {true, 12, 8}, {true, 8, 10},  {true, 10, 11}, {true, 11, 13},
  };
  RuntimeImageList list;
  // These are the ids of the module's own images, with 7 twice as in the sample. They count as
  // taken although the list has no image for them.
  list.Reset({7, 9, 7});
  EXPECT_EQ(list.FreeId(), 0);
  for (size_t k = 0; k < std::size(steps); ++k) {
    const Step& s = steps[k];
    if (s.take) {
      RuntimeImage image;
      image.id = s.id;
      list.Add(std::move(image));
    } else {
      list.Remove(s.id);
    }
    EXPECT_EQ(list.FreeId(), s.free) << "step " << k << (s.take ? " adds " : " removes ") << s.id;
  }
  list.Reset({0, 1});
  EXPECT_EQ(list.FreeId(), 2) << "a reset forgets the run-time ids";
  EXPECT_TRUE(list.Images().empty());
}

// The place an unload reports, against a plain vector of the ids in order,
// through growth, repeated ids and the renumberings that drop gone slots.
TEST(RuntimeImageList, RemovesTheFirstImageWithAnIdAndGivesItsPlace) {
  RuntimeImageList list;
  std::vector<int32_t> model;
  uint32_t seed = 12345;
  // Takes the number from the upper bits of the sequence, as the low bits of such a generator
  // repeat in short cycles.
  auto next = [&](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int32_t>((seed >> 16) % range);
  };
  for (int32_t step = 0; step < 4000; ++step) {
    // Grows for the first half, then mostly shrinks.
    const bool add = next(100) < (step < 2000 ? 60 : 35);
    // With only 60 ids and thousands of steps, repeated ids and removals of absent ones both come
    // up often.
    const int32_t id = next(60);
    if (add) {
      RuntimeImage image;
      image.id = id;
      list.Add(std::move(image));
      model.push_back(id);
      continue;
    }
    const auto found = std::find(model.begin(), model.end(), id);
    // The place has to be worked out before the erase below, which makes the iterator invalid.
    const int32_t place = found == model.end() ? -1 : static_cast<int32_t>(found - model.begin());
    if (found != model.end()) model.erase(found);
    ASSERT_EQ(list.Remove(id), place) << "step " << step << " removes " << id;
  }
  // Right places alone do not prove the contents, so the remaining ids must also stand in the
  // model's order.
  std::vector<int32_t> ids;
  for (const RuntimeImage& image : list.Images()) ids.push_back(image.id);
  EXPECT_EQ(ids, model);
  // Runs over a copy because the body erases from the model itself. Going from front to back, the
  // id sought is the first one left, hence place 0 even when the id occurs again later.
  for (int32_t id : std::vector<int32_t>(model)) {
    ASSERT_EQ(list.Remove(id), 0) << "the first one left has the first id left";
    model.erase(model.begin());
  }
  EXPECT_TRUE(list.Images().empty());
}

TEST(ModuleTables, TrueColourModuleWithoutImagesMayEndWithItsEmptyKeyTable) {
  ModuleWriter w;
  w.trueColor = true;
  // Built without compression, so the offsets patched below apply to the file as it is.
  std::vector<uint8_t> file = w.Build(false);
  // Point the key table at the very end, where a writer may leave it.
  Put32(file, fmt::kColorKeyOffset, static_cast<uint32_t>(file.size()));
  MemoryProfile profile;
  LoadedModule m;
  ASSERT_TRUE(m.LoadModuleBytes(file, profile, "s.ini"));
  EXPECT_EQ(m.ColorCount(), 16777216);
  // The key table could stand at the very end because no images means no keys to read. An event
  // table is different: its count alone needs bytes beyond this offset.
  Put32(file, fmt::kEventOffset, static_cast<uint32_t>(file.size()));
  EXPECT_FALSE(m.LoadModuleBytes(file, profile, "s.ini")) << "an event table needs its count";
}

TEST(ModuleTables, MinimalModuleHasNoOptionalSections) {
  ModuleWriter w;
  w.moduleName = "Bare";
  MemoryProfile profile;
  LoadedModule m;
  ASSERT_TRUE(m.LoadModuleBytes(w.Build(), profile, "s.ini"));
  EXPECT_EQ(m.FindEventProcedure(0), -1);
  // The answer is 0 even in a module without sounds, so an index from here proves nothing.
  // SoundByIndex still has to be asked, and it fails below.
  EXPECT_EQ(m.SoundIndexById(1), 0);
  BlobView blob;
  EXPECT_FALSE(m.SoundByIndex(0, blob));
  EXPECT_FALSE(m.ModuleIcon(true, blob));
  EXPECT_FALSE(m.ModuleIcon(false, blob));
  EXPECT_EQ(m.Image().MenuCount(), 0);
  EXPECT_EQ(m.Image().RealVariableCount(), 0);
  EXPECT_EQ(m.ColorCount(), 256);
}

TEST(ModuleTables, MenuTextsArePaddedAndWalkedInTemplateOrder) {
  MemoryProfile profile;
  LoadedModule m;
  ASSERT_TRUE(m.LoadModuleBytes(SampleWriter().Build(), profile, "s.ini"));
  ByteView v = m.Image().View();
  // The record begins with the 2-byte menu id, and the entries follow at record + 2. The first
  // entry's tag takes two more bytes, so its text starts at record + 4.
  uint32_t record = m.Image().MenuRecordOffset(0);
  int16_t menuId = 0;
  v.ReadI16(record, menuId);
  EXPECT_EQ(menuId, 5);
  // "Ab" (even length) takes two zero bytes, "Sub" (odd) one.
  EXPECT_EQ(SkipMenuText(v, record + 4), record + 4 + 4);
  std::vector<std::pair<int16_t, int>> seen;
  std::vector<int16_t> ids;
  ASSERT_TRUE(WalkMenuEntries(v, record + 2, [&](const MenuEntry& e) {
    seen.push_back({e.tag, e.depth});
    // Only items are read for an id; the entries that open or close a level are just recorded.
    if (e.tag == fmt::kMenuItem) {
      int16_t id = 0;
      v.ReadI16(e.idOffset, id);
      ids.push_back(id);
    }
    return true;
  }));
  std::vector<std::pair<int16_t, int>> expected = {{2, 0}, {0, 0}, {2, 1}, {1, 1}, {1, 0}};
  // Tag 2 is an item, 0 opens a submenu and 1 closes a level. The order is the item, the submenu,
  // its child at depth 1, the end of the submenu at depth 1 and the end of the menu at depth 0. A
  // closing entry therefore has the depth of the level it ends.
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(ids, (std::vector<int16_t>{-3, -3}));
}

TEST(ModuleTables, UnknownMenuTagEndsTheWalk) {
  // One item fills bytes 0 to 9: the tag, "A" with its single zero, and 6 more bytes. The unknown
  // tag 7 follows at offset 10, and the walk stops there with success, so the tag 2 behind it is
  // not visited.
  std::vector<uint8_t> b = {2, 0, 'A', 0, 9, 0, 0, 0, 0, 0, 7, 0, 2, 0};
  ByteView v(b.data(), b.size());
  int entries = 0;
  // The comma counts the entry and then returns true, which lets the walk go on; ending it is left
  // to the tag.
  EXPECT_TRUE(WalkMenuEntries(v, 0, [&](const MenuEntry&) { return ++entries, true; }));
  EXPECT_EQ(entries, 1);
}

// --- Regions -----------------------------------------------------------------

TEST(Regions, ScanFollowsTheOpaqueRuns) {
  // Used with its default index, where pixel value 0 is the transparent one and the others are
  // opaque.
  TransparencyTest t;
  {
    // Width 5: three padding bytes per row, which must not count as pixels.
    auto rows = Rows8(5, {{1, 0, 1, 1, 0}, {0, 0, 0, 0, 2}});
    // Right and bottom edges are exclusive. In the stored row 1, 0, 1, 1, 0 the runs are x 0 to 1
    // and x 2 to 4, on line y = 1; the second row gives x 4 to 5 on y = 0. The result lists the
    // upper line first, although it is stored last.
    Region r = ScanImageRegion(5, 2, 8, rows.data(), t);
    // First stored row is the bottom line y = 1.
    std::vector<Rect> expected = {{4, 0, 5, 1}, {0, 1, 1, 2}, {2, 1, 4, 2}};
    EXPECT_EQ(r.Rects(), expected);
  }
  {
    auto rows = Rows8(3, {{0, 0, 0}, {0, 0, 0}});
    EXPECT_TRUE(ScanImageRegion(3, 2, 8, rows.data(), t).Empty());
  }
  {
    auto rows = Rows8(3, {{4, 4, 4}, {4, 4, 4}, {4, 4, 4}});
    Region r = ScanImageRegion(3, 3, 8, rows.data(), t);
    EXPECT_EQ(r.Rects(), (std::vector<Rect>{{0, 0, 3, 3}})) << "identical lines merge";
  }
  {
    // A run-time image's own transparent index.
    TransparencyTest seven;
    // With 7 as the transparent index, 0 becomes an opaque pixel, so only the middle one of 7, 0,
    // 7 is left in the region.
    seven.index = 7;
    auto rows = Rows8(3, {{7, 0, 7}});
    EXPECT_EQ(ScanImageRegion(3, 1, 8, rows.data(), seven).Rects(),
              (std::vector<Rect>{{1, 0, 2, 1}}));
    TransparencyTest none;
    // No 8-bit pixel can equal 300, so this index makes the whole image opaque: 3 pixels, area 3.
    none.index = 300;
    EXPECT_EQ(ScanImageRegion(3, 1, 8, rows.data(), none).Area(), 3u);
  }
  // A width of 0 must give an empty region before any row is read, since the row pointer is null
  // here.
  EXPECT_TRUE(ScanImageRegion(0, 5, 8, nullptr, t).Empty());
}

TEST(Regions, TrueColourImagesUseTheirOwnKey) {
  ModuleWriter w;
  w.trueColor = true;
  // Two 2x1 images with pixels (blue, green, red) = (0x10,0x30,0x20) and
  // (1,2,3); image 0 keys the first colour, image 1 the second.
  std::vector<uint8_t> row = {0x10, 0x30, 0x20, 1, 2, 3, 0, 0};
  // The writer takes the key in the pixel order blue, green, red. Two pixels use 6 bytes, and the
  // row is filled up to 8.
  w.images.push_back({1, 2, 1, row, {0x10, 0x30, 0x20}});
  w.images.push_back({2, 2, 1, row, {1, 2, 3}});
  std::vector<uint8_t> file = w.Build();
  MemoryProfile profile;
  LoadedModule m;
  ASSERT_TRUE(m.LoadModuleBytes(file, profile, "s.ini"));
  EXPECT_EQ(m.ColorCount(), 16777216);
  // Key bytes on disk: blue, red, green.
  uint32_t keys = Get32(m.Image().Bytes(), fmt::kColorKeyOffset);
  // The stored key swaps the last two parts: green 0x30 and red 0x20 come out as 0x20 and then
  // 0x30. Comparing pixel bytes with key bytes place by place would therefore miss the transparent
  // colour.
  EXPECT_EQ(m.Image().Bytes()[keys], 0x10);
  EXPECT_EQ(m.Image().Bytes()[keys + 1], 0x20);
  EXPECT_EQ(m.Image().Bytes()[keys + 2], 0x30);
  // Both images have the same pixels, so the different regions can only come from the keys. Image
  // 0 makes pixel 0 transparent and keeps x 1 to 2; image 1 does the opposite.
  EXPECT_EQ(m.RegionByIndex(0)->Rects(), (std::vector<Rect>{{1, 0, 2, 1}}));
  EXPECT_EQ(m.RegionByIndex(1)->Rects(), (std::vector<Rect>{{0, 0, 1, 1}}));
}

// --- Position correction ----------------------------------------------------

TEST(FieldRevision, ReadAtLoadWrittenAtUnload) {
  MemoryProfile profile;
  LoadedModule m;
  ASSERT_TRUE(m.LoadModuleBytes(SampleWriter().Build(), profile, "s.ini"));
  // The profile is still empty, so both values come from the default.
  EXPECT_EQ(m.fieldRevisionX, 0);
  EXPECT_EQ(m.fieldRevisionY, 0);
  m.fieldRevisionX = -12;
  m.fieldRevisionY = 7;
  // Saving also unloads the module, as the next check shows, so whatever is still wanted from it
  // must be taken before this call.
  m.SaveFieldRevision(profile, "s.ini");
  EXPECT_FALSE(m.Loaded());
  // The section is the module's own name, which keeps the corrections of several modules apart in
  // one settings file.
  EXPECT_EQ(profile.values["s.ini|Sample|FieldRevisionX"], "-12");
  EXPECT_EQ(profile.values["s.ini|Sample|FieldRevisionY"], "7");

  LoadedModule again;
  ASSERT_TRUE(again.LoadModuleBytes(SampleWriter().Build(), profile, "s.ini"));
  EXPECT_EQ(again.fieldRevisionX, -12);
  EXPECT_EQ(again.fieldRevisionY, 7);
}

TEST(FieldRevision, PrepareHookFailureFailsTheLoadBeforeSettingsAreRead) {
  MemoryProfile profile;
  LoadedModule m;
  bool called = false;
  EXPECT_FALSE(
      m.LoadModuleBytes(SampleWriter().Build(), profile, "s.ini", [&](const ModuleImage& image) {
        called = true;
        // The hook is given the image after expansion, with its program header readable: 3 is the
        // sample's intCount.
        EXPECT_EQ(image.ProgramWord(fmt::kProgIntCount), 3);
        // The hook sets its own reason for failing, and the load has to leave that code in place
        // instead of putting a general one over it.
        SetLastErrorCode(kErrorNoMemoryForModule);
        return false;
      }));
  EXPECT_TRUE(called);
  EXPECT_EQ(LastErrorCode(), kErrorNoMemoryForModule);
  EXPECT_EQ(profile.reads, 0);
}

}  // namespace
}  // namespace pellamy
