// The character, settings-file, popup-menu and text natives, run by a real
// ScriptEngine on small token streams, with bitmap and settings files made
// in a scratch folder. Every expectation outside the platform-path section
// holds on the native build and on the Windows build under Wine alike.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "base/byte_view.h"
#include "character/module_session.h"
#include "engine/script_engine.h"
#include "tests/support/token_builder.h"
#include "engine/tokens.h"
#include "character/headless/headless_character_window.h"
#include "host/headless/headless_console.h"
#include "host/headless/headless_host.h"
#include "host/headless/headless_menus.h"
#include "host/host.h"
#include "host/portable/profile_file.h"
#include "host/text.h"
#include "module/format.h"
#include "module/module_writer.h"
#include "natives/bitmap_file.h"
#include "natives/module_path.h"
#include "natives/native_catalog.h"
#include "natives/natives.h"
#include "tests/support/module_fixture.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch_folder.h"

namespace pellamy {

namespace {

namespace fs = std::filesystem;
using tb::Code;

// ---------------------------------------------------------------------------
// Token-stream helpers

constexpr int32_t kIntVars = 16;
// Scripts in these tests may use integer variables 0 to 15 and string variables 0 to 7, the counts
// BaseModule declares. Some tests come close to the limit: the refused settings names take two
// integers each, seven names and so 14 variables.
constexpr int32_t kStringVars = 8;

// A bare reference to a module variable, fit as the target of an assignment or as an argument that
// a native fills. To read the value inside an expression, the reference must be wrapped in
// tb::Ref, as the OnMenuItemSelected procedure further down does.
Code IntVar(int32_t i) { return tb::Var(tok::kModuleInt, i); }
Code StrVar(int32_t i) { return tb::Var(tok::kModuleString, i); }
Code I(int32_t v) { return tb::Expr(tb::Int(v)); }
Code S(const std::string& s) { return tb::Str(s); }
// Calls the native as a statement, so any result it gives is dropped. Arguments are joined with +
// in the order the native reads them; a missing or surplus one would leave the native reading the
// wrong tokens.
Code Native(NativeId id, const Code& args = {}) { return tb::NativeStatement(ToInt(id), args); }
// intVars[var] := the native's numeric value.
Code IntFrom(int32_t var, NativeId id, const Code& args = {}) {
  return tb::Assign(IntVar(var), tb::CallNative(ToInt(id), args));
}
// The string counterpart of IntFrom. Taking a string as a result is not the same as having a
// native fill a variable: for a refused settings file the result form cuts a long default to 255
// bytes, while the variable form stores it whole.
Code StrFrom(int32_t var, NativeId id, const Code& args = {}) {
  return tb::StrAssign(StrVar(var), tb::StrCallNative(ToInt(id), args));
}
Code SetInt(int32_t var, int32_t value) { return tb::Assign(IntVar(var), tb::Int(value)); }

// ---------------------------------------------------------------------------
// Scratch folders and files

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  // Binary mode matters on Windows, where a text stream would turn each 0x0A byte of a bitmap or
  // module into two bytes. The stream closes when the function returns, so the file is complete
  // before a script opens it.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// ---------------------------------------------------------------------------
// Bitmap files built in code

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  // Low byte first, so 0x0102 is stored as 02 01. The vector must already hold at + 2 bytes: this
  // overwrites in place and never grows it.
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Overwrites four bytes in place, so the vector must already reach at + 4. The damage cases use it
// to spoil single fields of a finished file without moving anything behind them.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { ByteView::StoreU32(b.data() + at, v); }
uint32_t Get32(const uint8_t* p) { return ByteView::LoadU32(p); }

// Offsets in a file with an info header.
constexpr size_t kFileSize = 2;
// The info header starts here, behind the 14-byte file header, so a field at offset n of the
// header lies at 14 + n in the file: width 14 + 4 = 18, bit count 14 + 14 = 28, colours used 14 +
// 32 = 46. Core headers have 16-bit sizes and another layout, so the core cases give their offsets
// by hand.
constexpr size_t kHeaderSize = 14;
constexpr size_t kWidth = 18;
constexpr size_t kHeight = 22;
constexpr size_t kBitCount = 28;
constexpr size_t kCompression = 30;
constexpr size_t kColorsUsed = 46;

// Bytes in one stored row, rounded up to a multiple of four as bitmap files require. Three pixels
// at 8 bits take (3 + 3) & ~3 = 4 bytes; two at 24 bits take (6 + 3) & ~3 = 8. The bits must be a
// multiple of 8 and the width not negative.
size_t Stride(int32_t width, int32_t bits) {
  return (static_cast<size_t>(width) * (bits / 8) + 3) & ~size_t{3};
}

// What MakeBmp is to build. The defaults give a 3 x 2 picture whose column 0 is index 0 and the
// rest index 1, so a load with transparent colour 0 keeps 4 of 6 pixels. A negative height asks
// for a top-down file. Tests set members by designated initialisers, which must follow the order
// of declaration.
struct BmpSpec {
  bool core = false;
  int32_t width = 3;
  int32_t height = 2;
  uint16_t bits = 8;
  uint32_t colorsUsed = 0;  // info header: entries written (0: 256 at 8 bits)
  // Pixel (x, y) of the picture, y = 0 the top line: an index at 8 bits, an
  // RGB value (red low) at 24.
  std::function<uint32_t(int32_t, int32_t)> pixel = [](int32_t x, int32_t) {
    return x == 0 ? 0u : 1u;
  };
};

// Colour-table entry i: blue i, green 2i, red 3i.
std::vector<uint8_t> MakeBmp(const BmpSpec& s) {
  // Lays the file out front to back: file header, info or core header, colour table, rows. The
  // rows follow the table directly, and the header's pixel-offset field stays zero. The default
  // picture comes to 14 + 40 + 1024 + 8 = 1086 bytes.
  std::vector<uint8_t> b(14, 0);
  b[0] = 'B';
  b[1] = 'M';
  // A core header has no field for the number of colours, so its 8-bit table is always the full
  // 256. With an info header at 8 bits, zero stands for 256 as well. At 24 bits zero means there
  // is no table at all.
  const uint32_t entries =
      s.bits == 8 ? (s.core ? 256 : (s.colorsUsed ? s.colorsUsed : 256)) : s.colorsUsed;
  // The header is built in a vector of its own, so the offsets below count from the start of the
  // header and not, as the constants above do, from the start of the file.
  std::vector<uint8_t> h(s.core ? 12 : 40, 0);
  Put32(h, 0, static_cast<uint32_t>(h.size()));
  if (s.core) {
    Put16(h, 4, static_cast<uint16_t>(s.width));
    Put16(h, 6, static_cast<uint16_t>(s.height));
    Put16(h, 8, 1);
    Put16(h, 10, s.bits);
  } else {
    Put32(h, 4, static_cast<uint32_t>(s.width));
    // The cast keeps the bits of a negative height: -2 is stored as 0xFFFFFFFE, which a reader
    // taking the field as signed sees as a top-down picture.
    Put32(h, 8, static_cast<uint32_t>(s.height));
    Put16(h, 12, 1);
    Put16(h, 14, s.bits);
    Put32(h, 32, s.colorsUsed);
  }
  b.insert(b.end(), h.begin(), h.end());
  // Values past 255 wrap: entry 200 gets red 600, stored as 88. Core tables hold three bytes an
  // entry and info tables four, which is why the fourth byte is added for info headers alone.
  for (uint32_t i = 0; i < entries; ++i) {
    b.push_back(static_cast<uint8_t>(i));
    b.push_back(static_cast<uint8_t>(2 * i));
    b.push_back(static_cast<uint8_t>(3 * i));
    if (!s.core) b.push_back(0);
  }
  const int32_t lines = s.height < 0 ? -s.height : s.height;
  for (int32_t r = 0; r < lines; ++r) {
    const int32_t y = s.height < 0 ? r : lines - 1 - r;  // bottom line first unless top-down
    // The whole padded row starts as zeros, so the bytes behind the last pixel are defined and
    // files built from the same spec are equal byte for byte.
    std::vector<uint8_t> row(Stride(s.width, s.bits), 0);
    for (int32_t x = 0; x < s.width; ++x) {
      const uint32_t v = s.pixel(x, y);
      if (s.bits == 8) {
        row[static_cast<size_t>(x)] = static_cast<uint8_t>(v);
      } else {
        row[static_cast<size_t>(x) * 3 + 0] = static_cast<uint8_t>(v >> 16);  // blue
        row[static_cast<size_t>(x) * 3 + 1] = static_cast<uint8_t>(v >> 8);
        row[static_cast<size_t>(x) * 3 + 2] = static_cast<uint8_t>(v);
      }
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  // The total size is known only now that the rows are in. Damage done to the file later leaves
  // this figure as it was unless the case rewrites it, and several cases rely on just that
  // mismatch.
  Put32(b, kFileSize, static_cast<uint32_t>(b.size()));
  return b;
}

// ---------------------------------------------------------------------------
// Modules

// Module images: id 0 is 4 x 2, id 1 is 5 x 3, every pixel index 1 (or, in
// a true-colour module, white with a black key).
ModuleWriter BaseModule(bool trueColor = false) {
  // The smallest module the tests share. With ids 0 and 1 taken, the first run-time image gets id
  // 2, which many expectations below rest on. The palette uses 16 of 256 entries, so 240 are left
  // for the colours of loaded files.
  ModuleWriter w;
  w.moduleName = "CharTest";
  w.trueColor = trueColor;
  w.intCount = kIntVars;
  w.stringCount = kStringVars;
  w.paletteInUse = 16;
  // Entry i has red i with fixed green and blue, so a test can tell the module's own entries from
  // merged ones and see whether an entry has moved.
  for (size_t i = 0; i < 16; ++i) w.palette[i] = {static_cast<uint8_t>(i), 0x11, 0x22, 0};
  const int32_t sizes[2][2] = {{4, 2}, {5, 3}};
  for (int32_t id = 0; id < 2; ++id) {
    ModuleWriter::Image image;
    image.id = id;
    image.width = sizes[id][0];
    image.height = sizes[id][1];
    const int32_t bits = trueColor ? 24 : 8;
    // The fill covers the row padding too: image 1 is 5 wide, so its 8-bit rows take 8 bytes and
    // the whole image 24.
    image.rows.assign(Stride(image.width, bits) * static_cast<size_t>(image.height),
                      trueColor ? 0xFF : 1);
    w.images.push_back(image);
  }
  return w;
}

// Runs small scripts in a real engine against a host whose settings, console and menus are
// replaced by ones a test can look into. A test writes its files to the folder, calls Run with the
// script, then reads variables and state through Int, Str and State. Each test gets its own
// folder.
class NativesFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = test::MakeScratchFolder("natchar");
    // No module file is written here, as Load hands the engine its bytes directly. The path still
    // matters: natives derive from it the folder in which pictures and settings files are looked
    // for.
    modulePath = (folder / "cat.plw").string();
    settingsPath = (folder / "pellamy.ini").string();
    console.stream = nullptr;
    console.keepOutput = true;
    menus.stream = nullptr;
    // The system services go in first, so that the three test services set below are the ones that
    // stay in the host.
    UseSystemServices(host);
    host.profile = &profile;
    host.console = &console;
    host.menus = &menus;
  }
  void TearDown() override {
    // The engine goes before the folder and the services it was given. That order also matters for
    // fixtures derived from this one: their members are destroyed before the members of this base
    // class, so an engine kept until then could outlive a service it uses. The error code keeps a
    // failed removal from throwing.
    engine.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  // Loads w with body (then a return) as its procedure 0 and every native.
  void Load(ModuleWriter w, const Code& body) {
    // Every call makes a new engine, so a second Run in one test starts with fresh variables, a
    // fresh character and no run-time images. What carries over is what lies on disk, which the
    // settings tests use to show that values last.
    test::SetOneProcedure(w, body + tb::Return());
    engine = std::make_unique<ScriptEngine>(modulePath, host, settingsPath);
    RegisterAllNatives(engine->Natives());
    ASSERT_TRUE(engine->LoadModuleBytes(w.Build(false)));
  }
  // Loads and runs procedure 0; the run must succeed.
  void Run(const Code& body, ModuleWriter w = BaseModule()) {
    Load(std::move(w), body);
    // A failed ASSERT leaves only the function it stands in, so Load may come back without a
    // usable engine. Run stops here for that reason, and tests make the same check after Run
    // before they read anything through the engine.
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(engine->RunProcedure(0));
  }
  int32_t Int(int32_t i) const { return engine->IntVars()[static_cast<size_t>(i)]; }
  // The reference points into the current engine. A later Run replaces that engine, so a string or
  // state to be compared across runs has to be copied first.
  const std::string& Str(int32_t i) const { return engine->StringVars()[static_cast<size_t>(i)]; }
  const CharacterState& State() const { return engine->Character(); }

  fs::path folder;
  std::string modulePath;
  std::string settingsPath;
  Host host;
  PortableProfileService profile;
  HeadlessConsoleService console;
  HeadlessMenuService menus;
  std::unique_ptr<ScriptEngine> engine;
};

// ---------------------------------------------------------------------------
// Character state

TEST_F(NativesFixture, StartsFromTheDefaults) {
  // Only reads, no setters. This fixes the state a freshly loaded module starts in and also shows
  // that the query natives do not themselves mark the image, position or size as changed.
  Run(IntFrom(0, NativeId::QueryAnchor) + IntFrom(1, NativeId::QueryVisible) +
      IntFrom(2, NativeId::QueryIntervalCountdown) + IntFrom(3, NativeId::QueryIntervalElapsed) +
      IntFrom(4, NativeId::QueryPlacementCount));
  EXPECT_EQ(Int(0), 0);
  EXPECT_EQ(Int(1), 1);
  EXPECT_EQ(Int(2), kDefaultIntervalPeriod);
  EXPECT_EQ(Int(3), 0);
  EXPECT_EQ(Int(4), 0);
  EXPECT_TRUE(State().followForeground);
  EXPECT_FALSE(State().imageChanged || State().positionChanged || State().sizeChanged);
}

// A script and the check to make on the engine once it has run. A new case needs only an entry in
// StateCases.
struct StateCase {
  const char* name;
  Code code;
  std::function<void(ScriptEngine&)> check;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter in failure
// messages; without it the struct would be shown as raw bytes.
void PrintTo(const StateCase& c, std::ostream* out) { *out << c.name; }

// EXPECT_EQ is a macro and would split a bare braced list at its commas. Wrapped in this call, the
// list stays one argument and has a type to compare with.
std::vector<Placement> P(std::initializer_list<Placement> list) { return list; }

std::vector<StateCase> StateCases() {
  using E = ScriptEngine&;
  // Compares the first variables only, as many as are expected; later ones go unchecked. The
  // checks that use this lambda copy it with [=], because they run long after StateCases has
  // returned and a reference to it would dangle.
  auto vars = [](E e, std::vector<int32_t> expected) {
    std::vector<int32_t> got(e.IntVars().begin(),
                             e.IntVars().begin() + static_cast<ptrdiff_t>(expected.size()));
    EXPECT_EQ(got, expected);
  };
  return {
      {"AnchorKeepsTwoBits",
       Native(NativeId::SetAnchor, I(7)) + Native(NativeId::GetAnchor, IntVar(0)) +
           IntFrom(1, NativeId::QueryAnchor),
       [=](E e) {
         // 7 is binary 111 and only the two low bits are kept, giving 3. The variable form and the
         // result form must agree, hence the two equal values.
         vars(e, {3, 3});
         EXPECT_TRUE(e.Character().positionChanged);
         EXPECT_FALSE(e.Character().sizeChanged);
       }},
      {"BoundsSetOffsetsAndSize",
       Native(NativeId::SetCharacterBounds, I(-5) + I(6) + I(70) + I(80)) +
           Native(NativeId::GetCharacterBounds, IntVar(0) + IntVar(1) + IntVar(2) + IntVar(3)) +
           Native(NativeId::GetCharacterOffset, IntVar(4) + IntVar(5)) +
           Native(NativeId::GetCharacterSize, IntVar(6) + IntVar(7)),
       [=](E e) {
         // The first four values come from the one getter for all bounds, the next four from the
         // separate getters for offset and size, so both ways of reading see what the one setter
         // stored. New bounds mark position and size but ask for no new image.
         vars(e, {-5, 6, 70, 80, -5, 6, 70, 80});
         EXPECT_TRUE(e.Character().positionChanged && e.Character().sizeChanged);
         EXPECT_FALSE(e.Character().imageChanged);
       }},
      {"OffsetMovesOnly", Native(NativeId::SetCharacterOffset, I(1) + I(2)),
       [](E e) {
         EXPECT_EQ(e.Character().offsetX, 1);
         EXPECT_EQ(e.Character().offsetY, 2);
         EXPECT_TRUE(e.Character().positionChanged);
         EXPECT_FALSE(e.Character().sizeChanged);
       }},
      {"SizeResizesOnly", Native(NativeId::SetCharacterSize, I(30) + I(40)),
       [](E e) {
         EXPECT_EQ(e.Character().width, 30);
         EXPECT_EQ(e.Character().height, 40);
         EXPECT_TRUE(e.Character().sizeChanged);
         EXPECT_FALSE(e.Character().positionChanged);
       }},
      {"VisibleIsAFlag",
       Native(NativeId::SetVisible, I(0)) + IntFrom(0, NativeId::QueryVisible) +
           Native(NativeId::SetVisible, I(2)) + IntFrom(1, NativeId::QueryVisible),
       [=](E e) {
         // Any value other than zero counts as visible and reads back as 1, as the 2 shows. Hiding
         // and showing leaves the image as built.
         vars(e, {0, 1});
         EXPECT_TRUE(e.Character().visible);
         EXPECT_FALSE(e.Character().imageChanged);
       }},
      {"FollowForegroundIsAFlag", Native(NativeId::SetFollowForeground, I(0)),
       [](E e) { EXPECT_FALSE(e.Character().followForeground); }},
      {"AddPlacementStoresIndexes",
       Native(NativeId::AddPlacement, I(1) + I(10) + I(20)) +
           Native(NativeId::AddPlacement, I(42) + I(0) + I(0)) +
           Native(NativeId::GetPlacement, I(1) + IntVar(0) + IntVar(1) + IntVar(2)) +
           Native(NativeId::GetPlacementCount, IntVar(3)),
       [=](E e) {
         // Placements hold an image's index in the module and not its id. No image has id 42, so
         // -1 is stored; the entry still takes a place in the list, which is why the count is 2.
         // Reading it back gives -1 as the id.
         EXPECT_EQ(e.Character().placements, P({{1, 10, 20}, {-1, 0, 0}}));
         vars(e, {-1, 0, 0, 2});
         EXPECT_TRUE(e.Character().imageChanged);
       }},
      {"InsertIntoEmptyListAppends", Native(NativeId::InsertPlacement, I(0) + I(0) + I(1) + I(2)),
       [](E e) {
         EXPECT_EQ(e.Character().placements, P({{0, 1, 2}}));
       }},
      {"InsertBeforeAPosition",
       Native(NativeId::AddPlacement, I(0) + I(0) + I(0)) +
           Native(NativeId::AddPlacement, I(1) + I(1) + I(1)) +
           Native(NativeId::InsertPlacement, I(1) + I(1) + I(9) + I(9)),
       [](E e) {
         // The arguments are position, image id, x and y. Position 1 means before the placement
         // now at 1, so the old second one moves to position 2.
         EXPECT_EQ(e.Character().placements, P({{0, 0, 0}, {1, 9, 9}, {1, 1, 1}}));
       }},
      {"InsertPastTheEndAppends",
       Native(NativeId::AddPlacement, I(0) + I(0) + I(0)) +
           Native(NativeId::AddPlacement, I(0) + I(1) + I(0)) +
           Native(NativeId::AddPlacement, I(0) + I(2) + I(0)) +
           Native(NativeId::InsertPlacement, I(5) + I(1) + I(3) + I(0)) +
           Native(NativeId::InsertPlacement, I(-1) + I(1) + I(4) + I(0)),
       [](E e) {
         // Position 5 lies past the three placements and -1 before them; both add at the end, in
         // the order of the calls.
         EXPECT_EQ(e.Character().placements,
                   P({{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {1, 3, 0}, {1, 4, 0}}));
       }},
      {"DeleteOutOfRangeStillMarks",
       Native(NativeId::AddPlacement, I(0) + I(0) + I(0)) +
           Native(NativeId::AddPlacement, I(1) + I(0) + I(0)) +
           Native(NativeId::DeletePlacement, I(-1)) + Native(NativeId::DeletePlacement, I(2)) +
           Native(NativeId::DeletePlacement, I(0)),
       [](E e) {
         // With two placements, -1 and 2 are both out of range and remove nothing. Deleting 0 then
         // leaves the former second placement at position 0.
         EXPECT_EQ(e.Character().placements, P({{1, 0, 0}}));
         EXPECT_TRUE(e.Character().imageChanged);
       }},
      {"GetPlacementOutOfRangeLeavesVariables",
       SetInt(0, 11) + SetInt(1, 12) + SetInt(2, 13) +
           Native(NativeId::GetPlacement, I(0) + IntVar(0) + IntVar(1) + IntVar(2)) +
           Native(NativeId::GetPlacement, I(-1) + IntVar(0) + IntVar(1) + IntVar(2)) +
           SetInt(3, 99),
       [=](E e) {
         // The list is empty, so neither position 0 nor -1 exists and the variables keep 11, 12
         // and 13. The 99 shows that the script ran on properly: the skipped calls still have to
         // read past all their arguments.
         vars(e, {11, 12, 13, 99});
       }},
      {"SetPlacementReplacesInRangeOnly",
       Native(NativeId::AddPlacement, I(0) + I(0) + I(0)) +
           Native(NativeId::SetPlacement, I(0) + I(1) + I(5) + I(6)) +
           Native(NativeId::SetPlacement, I(1) + I(0) + I(7) + I(8)) + SetInt(0, 99),
       [=](E e) {
         // With one placement, position 1 equals the count and is already out of range, so the
         // second call changes nothing and, unlike InsertPlacement, does not append.
         EXPECT_EQ(e.Character().placements, P({{1, 5, 6}}));
         vars(e, {99});
       }},
      {"ClearPlacementsEmptiesAndMarks",
       Native(NativeId::AddPlacement, I(0) + I(0) + I(0)) + Native(NativeId::ClearPlacements) +
           IntFrom(0, NativeId::QueryPlacementCount),
       [=](E e) {
         vars(e, {0});
         EXPECT_TRUE(e.Character().imageChanged);
       }},
      {"ImageSizesByPlacementAndById",
       SetInt(0, 77) + SetInt(1, 77) + Native(NativeId::AddPlacement, I(1) + I(0) + I(0)) +
           Native(NativeId::AddPlacement, I(9) + I(0) + I(0)) +
           IntFrom(2, NativeId::GetPlacementImageSize, I(0) + IntVar(3) + IntVar(4)) +
           IntFrom(5, NativeId::GetPlacementImageSize, I(1) + IntVar(0) + IntVar(1)) +
           IntFrom(6, NativeId::GetPlacementImageSize, I(2) + IntVar(0) + IntVar(1)) +
           IntFrom(7, NativeId::GetImageSize, I(0) + IntVar(8) + IntVar(9)) +
           IntFrom(10, NativeId::GetImageSize, I(5) + IntVar(0) + IntVar(1)),
       [=](E e) {
         // Placement 0 shows image 1, giving 1 and 5 x 3. Placement 1 names the unknown id 9 and
         // placement 2 does not exist: both give 0 and leave variables 0 and 1 at 77. By id, image
         // 0 gives 1 and 4 x 2, while id 5 gives 0 and again leaves the 77s alone.
         vars(e, {77, 77, 1, 5, 3, 0, 0, 1, 4, 2, 0});
       }},
      {"IntervalPeriodAndCountdown",
       Native(NativeId::SetInterval, I(5)) + IntFrom(0, NativeId::QueryIntervalElapsed) +
           IntFrom(1, NativeId::QueryIntervalCountdown) +
           Native(NativeId::GetIntervalElapsed, IntVar(2)) +
           Native(NativeId::GetIntervalCountdown, IntVar(3)),
       [=](E e) {
         // A new period starts its countdown in full, and the elapsed ticks are the period less
         // the countdown: 5 - 5 = 0.
         vars(e, {0, 5, 0, 5});
         EXPECT_EQ(e.Character().intervalPeriod, 5);
       }},
      {"IntervalZeroStops", Native(NativeId::SetInterval, I(0)),
       [](E e) {
         EXPECT_EQ(e.Character().intervalPeriod, 0);
         EXPECT_EQ(e.Character().intervalCountdown, 0);
       }},
  };
}

class StateTest : public NativesFixture, public ::testing::WithParamInterface<StateCase> {};

TEST_P(StateTest, ChangesTheCharacterStateAsScripted) {
  Run(GetParam().code);
  ASSERT_FALSE(HasFatalFailure());
  GetParam().check(*engine);
}

INSTANTIATE_TEST_SUITE_P(Character, StateTest, ::testing::ValuesIn(StateCases()),
                         [](const ::testing::TestParamInfo<StateCase>& info) {
                           // GoogleTest puts this into the test's name, where letters, digits and
                           // underscores are allowed and each name may occur once in the suite.
                           // Case names must therefore have no spaces and must not repeat.
                           return std::string(info.param.name);
                         });

TEST_F(NativesFixture, ElapsedFollowsTheCountdownTheAnimationLeaves) {
  Run(Native(NativeId::SetInterval, I(8)));
  engine->Character().intervalCountdown = 3;  // three ticks left, as the animation leaves it
  // Neither native has arguments, so they run on any words.
  CallFrame frame;
  Cursor cursor = ModuleWriter::CodeOffset(0);
  // The natives are called on this engine directly, since another Run would load a new one and
  // lose the countdown just set. With a period of 8 and 3 ticks left, 8 - 3 = 5 have elapsed.
  engine->CallNative(ToInt(NativeId::QueryIntervalElapsed), cursor, &frame);
  EXPECT_EQ(engine->Result().intValue, 5);
  engine->CallNative(ToInt(NativeId::QueryIntervalCountdown), cursor, &frame);
  EXPECT_EQ(engine->Result().intValue, 3);
}

// ---------------------------------------------------------------------------
// Run-time images

class ImageFileTest : public NativesFixture {
 protected:
  std::string Bmp(const std::string& name, const std::vector<uint8_t>& bytes) {
    WriteFile(folder / name, bytes);
    return name;
  }
  // Counts in the order of loading and not by id: after id 2 is unloaded and taken again, position
  // 0 holds id 3 and position 1 id 2. The caller makes sure that k is below the number of run-time
  // images.
  const RuntimeImage& Runtime(size_t k) const {
    auto it = engine->Module().RuntimeImages().begin();
    std::advance(it, static_cast<ptrdiff_t>(k));
    return *it;
  }
  // Reads the count from the module's raw palette bytes, low byte first, so the tests see the same
  // data the picture is drawn with and not a copy kept elsewhere.
  uint16_t PaletteInUse() const {
    const uint8_t* p = engine->Module().Palette();
    return static_cast<uint16_t>(p[fmt::kPaletteCountOffset] | p[fmt::kPaletteCountOffset + 1]
                                                                   << 8);
  }
  // Four bytes an entry: red, green, blue, then the flags. That is the reverse of a bitmap's
  // colour table, which starts with blue, so a merge has to swap the two.
  const uint8_t* PaletteEntry(size_t i) const {
    return engine->Module().Palette() + fmt::kPaletteEntriesOffset + i * 4;
  }
};

TEST_F(ImageFileTest, LoadsAnEightBitFileAsTheNextImage) {
  Bmp("a.bmp", MakeBmp({}));
  Run(IntFrom(0, NativeId::LoadImageFile, S("a.bmp") + I(0)) +
      IntFrom(1, NativeId::GetImageSize, I(2) + IntVar(2) + IntVar(3)));
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Int(0), 2);
  EXPECT_EQ(Int(1), 1);
  EXPECT_EQ(Int(2), 3);
  EXPECT_EQ(Int(3), 2);
  ASSERT_EQ(engine->Module().RuntimeImages().size(), 1u);
  const RuntimeImage& image = Runtime(0);
  const uint8_t* h = image.info.data();
  // The stored header is made by the loader and not copied: MakeBmp leaves the row-size field at
  // 20 and the fields at 24 and 28 zero, yet here they are filled in.
  EXPECT_EQ(Get32(h), 40u);
  EXPECT_EQ(Get32(h + 4), 3u);
  EXPECT_EQ(Get32(h + 8), 2u);
  EXPECT_EQ(h[12] | h[13] << 8, 1);
  EXPECT_EQ(h[14] | h[15] << 8, 8);
  EXPECT_EQ(Get32(h + 16), 0u);
  EXPECT_EQ(Get32(h + 20), 8u);  // 4-byte rows, two of them
  EXPECT_EQ(Get32(h + 24), 5906u);
  EXPECT_EQ(Get32(h + 28), 5906u);
  EXPECT_EQ(Get32(h + 32), 0u);
  // Colour-table entry 7 as the file gave it, its fourth byte zero.
  EXPECT_EQ(h[40 + 28], 7);
  // The table starts behind the 40-byte header with four bytes an entry, blue first, so entry 7
  // lies at 40 + 28 and holds 7, 2 x 7 and 3 x 7.
  EXPECT_EQ(h[40 + 29], 14);
  EXPECT_EQ(h[40 + 30], 21);
  EXPECT_EQ(h[40 + 31], 0);
  // Column 0 is index 0, the transparent colour asked for.
  EXPECT_EQ(image.region.Area(), 4u);
  EXPECT_FALSE(image.region.Contains(0, 0));
  EXPECT_TRUE(image.region.Contains(1, 1));
  ImageView view;
  // Run-time images follow the module's own in the index, so index 2 is the first of them. Here
  // index and id agree, but they part once an earlier image is unloaded.
  ASSERT_TRUE(engine->Module().ImageByIndex(2, view));
  EXPECT_EQ(view.width, 3);
  EXPECT_EQ(view.rows[1], 1);
}

TEST_F(ImageFileTest, MergesItsColoursAboveTheModulePaletteAndRestoresTheCount) {
  Bmp("a.bmp", MakeBmp({}));
  Bmp("b.bmp", MakeBmp({.core = true}));
  Run(IntFrom(0, NativeId::LoadImageFile, S("a.bmp") + I(0)));
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(engine->Module().paletteBaseCount, 16);
  // The file brings 256 colours but only 240 entries are free behind the module's 16, so the merge
  // stops at 256 and the file's last 16 colours are left out. Palette entry 255 therefore holds
  // the file's entry 239.
  EXPECT_EQ(PaletteInUse(), 256);
  // Entry 16 + i takes the image's entry i (red, green, blue); the module's
  // own entries and the flags bytes stay.
  EXPECT_EQ(PaletteEntry(15)[0], 15);
  EXPECT_EQ(PaletteEntry(15)[1], 0x11);
  EXPECT_EQ(PaletteEntry(16 + 5)[0], 15);
  EXPECT_EQ(PaletteEntry(16 + 5)[1], 10);
  EXPECT_EQ(PaletteEntry(16 + 5)[2], 5);
  EXPECT_EQ(PaletteEntry(16 + 5)[3], 0);
  EXPECT_EQ(PaletteEntry(255)[2], 239);

  // A core-header file merges alike; unloading the last run-time image
  // gives the palette its own count back.
  Run(IntFrom(0, NativeId::LoadImageFile, S("b.bmp") + I(0)) +
      IntFrom(1, NativeId::UnloadImageFile, I(2)) + IntFrom(2, NativeId::UnloadImageFile, I(2)));
  ASSERT_FALSE(HasFatalFailure());
  // This Run made a new engine, so the first file loaded gets id 2 again. The first unload
  // succeeds with 1; the second finds no such image and gives 0.
  EXPECT_EQ(Int(0), 2);
  EXPECT_EQ(Int(1), 1);
  EXPECT_EQ(Int(2), 0);
  EXPECT_EQ(PaletteInUse(), 16);
  EXPECT_EQ(PaletteEntry(16 + 5)[0], 15);  // the colours themselves stay
}

TEST_F(ImageFileTest, IdsAreTheSmallestFreeOnesAndComeBackAfterUnload) {
  Bmp("a.bmp", MakeBmp({}));
  Run(IntFrom(0, NativeId::LoadImageFile, S("a.bmp") + I(0)) +
      IntFrom(1, NativeId::LoadImageFile, S("a.bmp") + I(0)) +
      IntFrom(2, NativeId::UnloadImageFile, I(2)) +
      IntFrom(3, NativeId::LoadImageFile, S("a.bmp") + I(0)) +
      IntFrom(4, NativeId::UnloadImageFile, I(0)) + IntFrom(5, NativeId::UnloadImageFile, I(7)));
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Int(0), 2);
  EXPECT_EQ(Int(1), 3);
  EXPECT_EQ(Int(2), 1);
  EXPECT_EQ(Int(3), 2);
  EXPECT_EQ(Int(4), 0);  // module images cannot be removed
  EXPECT_EQ(Int(5), 0);
  ASSERT_EQ(engine->Module().RuntimeImages().size(), 2u);
  // The list keeps the order of loading: the image with id 3 was left standing, and the one that
  // took the freed id 2 was added behind it.
  EXPECT_EQ(Runtime(0).id, 3);
  EXPECT_EQ(Runtime(1).id, 2);
}

// A module in a folder of any name, one with characters cp932 lacks too,
// finds its pictures (named by the script in cp932) and keeps its settings
// files there.
TEST_F(ImageFileTest, AModuleFolderOfAnyNameHoldsItsPicturesAndSettings) {
  const fs::path named = folder / fs::path(u8"Café Ω キャラ");
  fs::create_directory(named);
  // The UTF-8 bytes are copied over by hand because string() would convert to the narrow code page
  // on Windows, which may lack some of these characters.
  const std::u8string module = (named / "cat.plw").u8string();
  modulePath.assign(module.begin(), module.end());
  WriteFile(named / fs::path(u8"絵.bmp"), MakeBmp({}));
  // The two bytes 8A 47 are cp932 for the character in the UTF-8 name written above. The load
  // finds the picture only if the script's name is converted while the folder's name, already
  // UTF-8, is left alone.
  Run(IntFrom(0, NativeId::LoadImageFile, S("\x8A\x47.bmp") + I(0)) +
      Native(NativeId::WriteFileSettingInt, S("x.ini") + S("Level") + I(3)) +
      IntFrom(1, NativeId::QueryFileSettingInt, S("x.ini") + S("Level") + I(0)));
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Int(0), 2);
  EXPECT_EQ(Int(1), 3);
  EXPECT_NE(test::ReadFileBytes(named / "x.ini").find("Level=3"), std::string::npos);
}

// The placements start out as indexes 2, 3 and 1. Unloading id 2 removes index 2, so its placement
// becomes -1 and index 3 moves down to 2, while the script still sees id 3. Without that shift the
// second placement would point past the last image.
TEST_F(ImageFileTest, PlacementsKeepTheirImagesWhenAnEarlierOneIsUnloaded) {
  Bmp("a.bmp", MakeBmp({}));
  Run(IntFrom(0, NativeId::LoadImageFile, S("a.bmp") + I(0)) +
      IntFrom(1, NativeId::LoadImageFile, S("a.bmp") + I(0)) +
      Native(NativeId::AddPlacement, I(2) + I(0) + I(0)) +
      Native(NativeId::AddPlacement, I(3) + I(0) + I(0)) +
      Native(NativeId::AddPlacement, I(1) + I(0) + I(0)) +
      IntFrom(2, NativeId::UnloadImageFile, I(2)) +
      Native(NativeId::GetPlacement, I(0) + IntVar(3) + IntVar(4) + IntVar(4)) +
      Native(NativeId::GetPlacement, I(1) + IntVar(5) + IntVar(6) + IntVar(6)));
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Int(2), 1);
  EXPECT_EQ(Int(3), -1);  // the removed image names none
  EXPECT_EQ(Int(5), 3);
  EXPECT_EQ(State().placements, P({{-1, 0, 0}, {2, 0, 0}, {1, 0, 0}}));
}

TEST_F(ImageFileTest, TrueColourModulesTakeTwentyFourBitFilesKeyedByRgb) {
  const uint32_t kKey = 0x00332211;  // red 0x11, green 0x22, blue 0x33
  Bmp("t.bmp", MakeBmp({.width = 2, .height = 2, .bits = 24, .pixel = [=](int32_t x, int32_t y) {
                          return x == 1 && y == 0 ? kKey : 0x00FFFFFFu;
                        }}));
  Bmp("p.bmp", MakeBmp({}));
  Run(IntFrom(0, NativeId::LoadImageFile, S("t.bmp") + I(static_cast<int32_t>(kKey))) +
          IntFrom(1, NativeId::LoadImageFile, S("p.bmp") + I(0)),
      BaseModule(true));
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Int(0), 2);
  // An 8-bit file is refused by a true-colour module, just as a 24-bit one is by a palette module
  // in the damage cases.
  EXPECT_EQ(Int(1), -1);
  const RuntimeImage& image = Runtime(0);
  EXPECT_EQ(image.bitsPerPixel, 24);
  // Two pixels take 6 bytes, padded to 8, and there are two rows. One of the four pixels has the
  // key colour, which leaves an area of 3.
  EXPECT_EQ(Get32(image.info.data() + 20), 16u);  // two 8-byte rows
  EXPECT_EQ(Get32(image.info.data() + 32), 256u);
  EXPECT_EQ(image.region.Area(), 3u);
  EXPECT_FALSE(image.region.Contains(1, 0));
  // The colour table carries the module palette; the palette is untouched.
  EXPECT_EQ(image.info[40 + 4 * 3 + 2], 3);
  EXPECT_EQ(PaletteInUse(), 16);
}

TEST_F(ImageFileTest, TopDownFilesAreTurnedBottomRowFirst) {
  Bmp("a.bmp", MakeBmp({.height = -2,
                        .pixel = [](int32_t x, int32_t y) { return y == 0 && x == 2 ? 0u : 1u; }}));
  Run(IntFrom(0, NativeId::LoadImageFile, S("a.bmp") + I(0)));
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(Int(0), 2);
  const RuntimeImage& image = Runtime(0);
  EXPECT_EQ(image.height, 2);
  EXPECT_FALSE(image.region.Contains(2, 0));
  EXPECT_TRUE(image.region.Contains(2, 1));
  // Stored rows run from the bottom line up whatever the file had, so the top line is the second
  // row. It starts at byte 4, as three pixels are padded to 4, and its pixel at x = 2 is byte 6.
  // The height comes out positive.
  EXPECT_EQ(image.pixels[4 + 2], 0);  // the second stored row is the top line
}

TEST_F(ImageFileTest, NamesAreFoundInTheModuleFolderAndAbsoluteNamesAsTheyStand) {
  fs::create_directories(folder / "pics");
  Bmp("pics/a.bmp", MakeBmp({}));
  const std::string absolute = (folder / "pics" / "a.bmp").string();
  Run(IntFrom(0, NativeId::LoadImageFile, S("pics\\a.bmp") + I(0)) +
      IntFrom(1, NativeId::LoadImageFile, S(".\\pics\\..\\pics\\a.bmp") + I(0)) +
      IntFrom(2, NativeId::LoadImageFile, S(absolute) + I(0)) +
      IntFrom(3, NativeId::LoadImageFile, S("a.bmp") + I(0)) +
      IntFrom(4, NativeId::LoadImageFile, S("pics") + I(0)) +
      IntFrom(5, NativeId::LoadImageFile, S("") + I(0)));
  ASSERT_FALSE(HasFatalFailure());
  // The first three names reach one and the same file, and each load still makes an image of its
  // own with the next id. Pictures may lie in subfolders or anywhere an absolute name leads, which
  // settings files may not. The names that fail take no id.
  EXPECT_EQ(Int(0), 2);
  EXPECT_EQ(Int(1), 3);
  EXPECT_EQ(Int(2), 4);
  EXPECT_EQ(Int(3), -1);
  EXPECT_EQ(Int(4), -1);  // a folder
  EXPECT_EQ(Int(5), -1);
}

// A bitmap that decodes as built, and the change that spoils it. The change may also be none,
// where only the module's depth is wrong for the file.
struct DamageCase {
  const char* name;
  BmpSpec spec;
  std::function<void(std::vector<uint8_t>&)> damage;
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

std::vector<DamageCase> DamageCases() {
  auto none = [](std::vector<uint8_t>&) {};
  // Most cases spoil one field and leave the rest true, so that one check has to catch it. Width
  // 100 asks for 200 bytes of rows where 8 are there; height 3 asks for 12. The height 0x80000000
  // has no positive counterpart in 32 bits, so turning its sign would overflow. A count of 200
  // colours claims an 800-byte table in a file of 70 bytes.
  return {
      {"Empty", {}, [](std::vector<uint8_t>& b) { b.clear(); }},
      {"ShorterThanTheFileHeader", {}, [](std::vector<uint8_t>& b) { b.resize(13); }},
      {"NotBM", {}, [](std::vector<uint8_t>& b) { b[1] = 'A'; }},
      {"TruncatedFile", {}, [](std::vector<uint8_t>& b) { b.pop_back(); }},
      {"StatedSizeBelowTheHeaders", {}, [](std::vector<uint8_t>& b) { Put32(b, kFileSize, 14); }},
      {"StatedSizeCutsTheRows",
       {},
       [](std::vector<uint8_t>& b) { Put32(b, kFileSize, static_cast<uint32_t>(b.size() - 1)); }},
      {"StatedSizePastTheFile",
       {},
       [](std::vector<uint8_t>& b) { Put32(b, kFileSize, 0xFFFFFFF0u); }},
      {"UnknownHeaderSize", {}, [](std::vector<uint8_t>& b) { Put32(b, kHeaderSize, 20); }},
      {"HeaderSizePastTheFile",
       {},
       [](std::vector<uint8_t>& b) { Put32(b, kHeaderSize, 0x7FFFFFFF); }},
      {"WidthLies", {}, [](std::vector<uint8_t>& b) { Put32(b, kWidth, 100); }},
      {"HugeWidth", {}, [](std::vector<uint8_t>& b) { Put32(b, kWidth, 0x7FFFFFFF); }},
      {"HeightLies", {}, [](std::vector<uint8_t>& b) { Put32(b, kHeight, 3); }},
      {"MostNegativeHeight", {}, [](std::vector<uint8_t>& b) { Put32(b, kHeight, 0x80000000u); }},
      {"ZeroWidth", {}, [](std::vector<uint8_t>& b) { Put32(b, kWidth, 0); }},
      {"NegativeWidth",
       {},
       [](std::vector<uint8_t>& b) { Put32(b, kWidth, static_cast<uint32_t>(-3)); }},
      {"ZeroHeight", {}, [](std::vector<uint8_t>& b) { Put32(b, kHeight, 0); }},
      {"Compressed", {}, [](std::vector<uint8_t>& b) { Put32(b, kCompression, 1); }},
      {"ColourCountPast256", {}, [](std::vector<uint8_t>& b) { Put32(b, kColorsUsed, 300); }},
      {"ColourCountLies",
       {.colorsUsed = 2},
       [](std::vector<uint8_t>& b) { Put32(b, kColorsUsed, 200); }},
      {"FourBitsPerPixel", {}, [](std::vector<uint8_t>& b) { b[kBitCount] = 4; }},
      {"TwentyFourBitsInAPaletteModule", {.bits = 24}, none},
      {"CoreHeaderTruncated",
       {.core = true},
       [](std::vector<uint8_t>& b) {
         // The cut falls inside the 768-byte colour table. The stated size is then set to the new
         // length, so the file agrees with itself there and has to be refused for the missing
         // table.
         b.resize(14 + 12 + 100);
         Put32(b, kFileSize, static_cast<uint32_t>(b.size()));
       }},
      {"CoreHeaderCut",
       {.core = true},
       [](std::vector<uint8_t>& b) {
         // The file ends 8 bytes into the 12-byte core header, again with a stated size that
         // matches. The fields behind the cut must not be read.
         b.resize(14 + 8);
         Put32(b, kFileSize, static_cast<uint32_t>(b.size()));
       }},
      {"CoreWidthZero", {.core = true}, [](std::vector<uint8_t>& b) { Put16(b, 14 + 4, 0); }},
  };
}

class DamagedBitmapTest : public ImageFileTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedBitmapTest, GivesMinusOneAndLeavesNoTrace) {
  std::vector<uint8_t> bytes = MakeBmp(GetParam().spec);
  GetParam().damage(bytes);
  Bmp("d.bmp", bytes);
  Bmp("ok.bmp", MakeBmp({}));
  // The spoiled and the good file are loaded in one run, so anything the failed load left behind
  // would show in the id or the number of images after it.
  Run(Native(NativeId::AddPlacement, I(0) + I(0) + I(0)) +
      IntFrom(0, NativeId::LoadImageFile, S("d.bmp") + I(0)) +
      IntFrom(1, NativeId::LoadImageFile, S("ok.bmp") + I(0)));
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Int(0), -1);
  EXPECT_EQ(Int(1), 2);  // the failed load took no id
  EXPECT_EQ(engine->Module().RuntimeImages().size(), 1u);
}

TEST_P(DamagedBitmapTest, DecoderRefusesItForEitherDepth) {
  std::vector<uint8_t> bytes = MakeBmp(GetParam().spec);
  DecodedBitmap whole;
  // The file must decode before it is damaged. Otherwise a mistake in MakeBmp would let the
  // refusals below pass for the wrong reason.
  ASSERT_TRUE(DecodeBitmapFile(bytes, GetParam().spec.bits, whole))
      << "the undamaged file must load";
  GetParam().damage(bytes);
  DecodedBitmap out;
  EXPECT_FALSE(DecodeBitmapFile(bytes, 8, out));
  // The 24-bit spec belongs to the case without damage, whose file is valid at that depth and is
  // refused only at 8 bits.
  if (GetParam().spec.bits != 24) {
    EXPECT_FALSE(DecodeBitmapFile(bytes, 24, out));
  }
}

INSTANTIATE_TEST_SUITE_P(Bitmaps, DamagedBitmapTest, ::testing::ValuesIn(DamageCases()),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(ImageFileTest, AFailedLoadLeavesThePaletteAlone) {
  std::vector<uint8_t> bytes = MakeBmp({});
  bytes.pop_back();
  Bmp("d.bmp", bytes);
  Run(IntFrom(0, NativeId::LoadImageFile, S("d.bmp") + I(0)) +
      IntFrom(1, NativeId::LoadImageFile, S("missing.bmp") + I(0)));
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Int(0), -1);
  EXPECT_EQ(Int(1), -1);
  EXPECT_EQ(PaletteInUse(), 16);
  // A successful merge would have put the file's entry 4 here, with red 12. Zero shows that the
  // colours are not merged before the whole file has been accepted.
  EXPECT_EQ(PaletteEntry(20)[0], 0);
}

// Only a regular file of at most the largest bitmap size is read: a FIFO
// held the run until a writer came, and any size was read whole.
TEST_F(ImageFileTest, OnlyRegularFilesOfABitmapsSizeAreRead) {
  Bmp("a.bmp", MakeBmp({}));
  std::vector<uint8_t> padded = MakeBmp({});
  Bmp("big.bmp", padded);
  // The picture inside stays valid and its stated size stays right, and the decoder ignores bytes
  // behind that size. One byte over the limit is thus the only ground for refusing this file.
  fs::resize_file(folder / "big.bmp", kMaxBitmapFileSize + 1);
  Code code = IntFrom(0, NativeId::LoadImageFile, S("big.bmp") + I(0));
#ifndef _WIN32
  // Opening a FIFO for reading waits until something opens it for writing, and nothing here does,
  // so a loader that opened it plainly would hang the test.
  ASSERT_EQ(mkfifo((folder / "fifo.bmp").c_str(), 0600), 0);
  code += IntFrom(1, NativeId::LoadImageFile, S("fifo.bmp") + I(0));
#endif
  code += IntFrom(2, NativeId::LoadImageFile, S("a.bmp") + I(0));
  Run(code);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Int(0), -1);
#ifndef _WIN32
  EXPECT_EQ(Int(1), -1);
#endif
  EXPECT_EQ(Int(2), 2);
  EXPECT_EQ(engine->Module().RuntimeImages().size(), 1u);
}

// Ids of module images may be sparse and any; a run-time image takes the
// smallest id that none has, also after many loads and unloads.
TEST_F(ImageFileTest, RuntimeIdsFillTheGapsBetweenModuleImageIds) {
  Bmp("a.bmp", MakeBmp({}));
  ModuleWriter w = BaseModule();
  w.images[0].id = 1;
  w.images[1].id = 4;
  // A negative id is allowed for a module image but never competes with run-time ids, which are
  // looked for from 0 upwards.
  ModuleWriter::Image negative = w.images[0];
  negative.id = -3;
  w.images.push_back(negative);
  Code code;
  for (int32_t k = 0; k < 5; ++k) code += IntFrom(k, NativeId::LoadImageFile, S("a.bmp") + I(0));
  code += IntFrom(5, NativeId::UnloadImageFile, I(2)) + IntFrom(6, NativeId::UnloadImageFile, I(0));
  code += IntFrom(7, NativeId::LoadImageFile, S("a.bmp") + I(0)) +
          IntFrom(8, NativeId::LoadImageFile, S("a.bmp") + I(0)) +
          IntFrom(9, NativeId::LoadImageFile, S("a.bmp") + I(0));
  Run(code, w);
  ASSERT_FALSE(HasFatalFailure());
  // With 1 and 4 taken, five loads get 0, 2, 3, 5 and 6. Both unloads give 1. The next three loads
  // fill the freed 0 and 2 first and then go on to 7.
  const std::vector<int32_t> expected = {0, 2, 3, 5, 6, 1, 1, 0, 2, 7};
  for (int32_t k = 0; k < 10; ++k) EXPECT_EQ(Int(k), expected[static_cast<size_t>(k)]) << k;
}

// One script's loads and unloads, in runs between which the module may be
// loaded again. A load gives its id, an unload 1 or 0.
struct IdStep {
  enum Kind { kLoad, kUnload, kReload } kind;
  int32_t id;      // the id unloaded
  int32_t result;  // what the native gives
};
// Shorthand for the tables in IdCases. Inside the fixture classes the member Load hides this
// function, so the call in the test below loads a module and does not make a step.
IdStep Load(int32_t result) { return {IdStep::kLoad, 0, result}; }
IdStep Unload(int32_t id, int32_t result) { return {IdStep::kUnload, id, result}; }
IdStep Reload() { return {IdStep::kReload, 0, 0}; }

// Module ids are given in the order of the images in the file and may repeat or be negative.
// Between two reloads at most 16 steps fit, one variable each.
struct IdCase {
  const char* name;
  std::vector<int32_t> moduleIds;
  std::vector<IdStep> steps;
};
void PrintTo(const IdCase& c, std::ostream* out) { *out << c.name; }

// In the first case 0, 1 and 3 belong to the module, so loads get 2, 4, 5 and 6. Once 4 and 2 are
// freed, loads get 2, 4 and then 7. Unloading 3 gives 0, as it is a module image, and so does the
// second unload of 5. The last loads fill 5 and 6 and skip 7, still in use, for 8.
std::vector<IdCase> IdCases() {
  return {
      {"SparseModuleIds",
       {0, 1, 3},
       {Load(2), Load(4), Load(5), Load(6), Unload(4, 1), Unload(2, 1), Load(2), Load(4), Load(7),
        Unload(3, 0), Unload(5, 1), Unload(5, 0), Unload(6, 1), Load(5), Load(6), Load(8)}},
      {"FreedIdsComeBackSmallestFirst",
       {5},
       {Load(0), Load(1), Load(2), Load(3), Load(4), Load(6), Unload(3, 1), Unload(1, 1),
        Unload(0, 1), Load(0), Load(1), Load(3), Load(7)}},
      {"RepeatedAndNegativeModuleIds",
       {2, 2, -1, 0},
       {Load(1), Load(3), Unload(1, 1), Unload(2, 0), Unload(-1, 0), Load(1), Load(4), Unload(4, 1),
        Unload(3, 1), Load(3)}},
      {"TheLastIdFreedIsTakenAgain",
       {},
       {Load(0), Load(1), Unload(1, 1), Load(1), Unload(0, 1), Unload(1, 1), Load(0), Load(1),
        Load(2)}},
      {"IdsStartOverWhenTheModuleIsLoadedAgain",
       {0, 1, 3},
       {Load(2), Load(4), Load(5), Unload(2, 1), Reload(), Unload(4, 0), Load(2), Load(4), Reload(),
        Load(2)}},
  };
}

class ImageIdTest : public ImageFileTest, public ::testing::WithParamInterface<IdCase> {};

TEST_P(ImageIdTest, NewImagesTakeTheSmallestIdNoImageHas) {
  const IdCase& t = GetParam();
  Bmp("a.bmp", MakeBmp({}));
  ModuleWriter w = BaseModule();
  // The picture is copied out before the list is cleared; every module image of the case is then
  // this same picture under another id.
  const ModuleWriter::Image picture = w.images[0];
  w.images.clear();
  for (int32_t id : t.moduleIds) {
    w.images.push_back(picture);
    w.images.back().id = id;
  }
  // Each run is one procedure; a reload starts the next one in a freshly
  // loaded module.
  std::vector<std::vector<IdStep>> runs(1);
  for (const IdStep& step : t.steps) {
    if (step.kind == IdStep::kReload)
      runs.emplace_back();
    else
      runs.back().push_back(step);
  }
  size_t done = 0;
  for (size_t r = 0; r < runs.size(); ++r) {
    // Every step stores its result in a variable of its own, so one run can hold no more steps
    // than there are integer variables.
    ASSERT_LE(runs[r].size(), static_cast<size_t>(kIntVars));
    Code code;
    for (size_t k = 0; k < runs[r].size(); ++k) {
      const IdStep& step = runs[r][k];
      const int32_t var = static_cast<int32_t>(k);
      code += step.kind == IdStep::kLoad ? IntFrom(var, NativeId::LoadImageFile, S("a.bmp") + I(0))
                                         : IntFrom(var, NativeId::UnloadImageFile, I(step.id));
    }
    if (r == 0) {
      Load(w, code);
    } else {
      // Later runs load into the engine that is already there and do not call Load, which would
      // make a new one. Only this way can the test show that a reload itself drops the run-time
      // images and the ids they held.
      test::SetOneProcedure(w, code + tb::Return());
      ASSERT_TRUE(engine->LoadModuleBytes(w.Build(false)));
    }
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(engine->RunProcedure(0));
    for (size_t k = 0; k < runs[r].size(); ++k, ++done) {
      // The steps of a run do not include the reloads between runs. Adding r, the number of
      // reloads so far, turns the count back into the position in the case's list: four steps and
      // one reload make the next step number 5.
      EXPECT_EQ(Int(static_cast<int32_t>(k)), runs[r][k].result)
          << "step " << done + r << (runs[r][k].kind == IdStep::kLoad ? " (load)" : " (unload)");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Images, ImageIdTest, ::testing::ValuesIn(IdCases()),
                         [](const ::testing::TestParamInfo<IdCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(BitmapDecoder, ReadsCoreAndInfoHeadersAlike) {
  for (bool core : {false, true}) {
    DecodedBitmap out;
    ASSERT_TRUE(DecodeBitmapFile(MakeBmp({.core = core, .width = 5, .height = 3}), 8, out)) << core;
    EXPECT_EQ(out.width, 5);
    EXPECT_EQ(out.height, 3);
    // Five pixels are padded to 8 bytes and there are three rows. The colour table comes out as
    // 256 entries of four bytes for either header, though a core file stores three bytes an entry.
    // Entry 200 has red 600, which wraps to 88.
    EXPECT_EQ(out.rows.size(), 24u);  // 8-byte rows
    EXPECT_EQ(out.colorTable.size(), 1024u);
    EXPECT_EQ(out.colorTable[4 * 200 + 2], static_cast<uint8_t>(600));
  }
  DecodedBitmap few;
  ASSERT_TRUE(DecodeBitmapFile(MakeBmp({.colorsUsed = 2}), 8, few));
  EXPECT_EQ(few.colorTable[4 * 1 + 1], 2);
  EXPECT_EQ(few.colorTable[4 * 2 + 1], 0);  // entries the file lacks stay zero
  // Bytes after the stated size are not part of the file.
  std::vector<uint8_t> longer = MakeBmp({});
  // Seven more bytes behind an unchanged stated size. A file may be longer than it says but not
  // shorter, as the damage cases show.
  longer.resize(longer.size() + 7, 0xEE);
  EXPECT_TRUE(DecodeBitmapFile(longer, 8, few));
}

// ---------------------------------------------------------------------------
// Module folder names

struct ResolveCase {
  const char* name;
  const char* resolved;
  // Whether the name is allowed as a file of the module's folder. The resolved path is filled in
  // and compared for refused names too.
  bool accepted;
};

TEST(ModulePath, ResolvesAsTheExamplesShow) {
  const std::string module = "C:\\Mods\\Cat\\cat.plw";
  // A name is accepted when it ends up directly in the module's folder, whichever way it goes
  // there: sub\..\x.ini is fine and sub\x.ini is not. Steps up beyond the root stay at the root.
  // Device names are refused with or without an extension, though only as whole names, so
  // console.ini and com10 pass. Trailing dots and spaces do not hide an extension.
  const ResolveCase cases[] = {
      {"x.ini", "C:\\Mods\\Cat\\x.ini", true},
      {".\\x.ini", "C:\\Mods\\Cat\\x.ini", true},
      {"C:x.ini", "C:\\Mods\\Cat\\x.ini", true},
      {"C:\\Mods\\Cat\\x.ini", "C:\\Mods\\Cat\\x.ini", true},
      {"..\\Cat\\x.ini", "C:\\Mods\\Cat\\x.ini", true},
      {"\\x.ini", "C:\\x.ini", false},
      {"sub\\x.ini", "C:\\Mods\\Cat\\sub\\x.ini", false},
      {"..\\x.ini", "C:\\Mods\\x.ini", false},
      // Beyond the examples.
      {"c:\\mods\\CAT\\X.ini", "c:\\mods\\CAT\\X.ini", true},
      {"D:x.ini", "D:\\Mods\\Cat\\x.ini", false},
      {"..\\..\\..\\..\\x.ini", "C:\\x.ini", false},
      {"sub\\..\\x.ini", "C:\\Mods\\Cat\\x.ini", true},
      {"C:..\\Cat\\.\\x.ini", "C:\\Mods\\Cat\\x.ini", true},
      {"..", "C:\\Mods\\Cat\\..", false},
      {".", "C:\\Mods\\Cat\\.", false},
      {"...", "C:\\Mods\\Cat\\...", false},
      {"x.ini\\", "C:\\Mods\\Cat\\x.ini\\", false},
      {"", "C:\\Mods\\Cat\\", false},
      {"C:x.ini:stream", "C:\\Mods\\Cat\\x.ini:stream", false},
      {"nul", "C:\\Mods\\Cat\\nul", false},
      {"Con.ini", "C:\\Mods\\Cat\\Con.ini", false},
      {"COM1.txt", "C:\\Mods\\Cat\\COM1.txt", false},
      {"lpt9", "C:\\Mods\\Cat\\lpt9", false},
      {"console.ini", "C:\\Mods\\Cat\\console.ini", true},
      {"com10", "C:\\Mods\\Cat\\com10", true},
      // A trail byte 0x5C is not a separator: the file is named by the
      // double-byte character 0x95 0x5C and a 'x'.
      {"\x95\x5Cx.ini", "C:\\Mods\\Cat\\\x95\x5Cx.ini", true},
      {"\x95\x5C\\x.ini", "C:\\Mods\\Cat\\\x95\x5C\\x.ini", false},
      // Names a shell, the desktop or Windows would run or load: a module
      // lying in the home folder must not plant a login script or an
      // autostart entry, nor rewrite another module.
      {".bashrc", "C:\\Mods\\Cat\\.bashrc", false},
      {".config.ini", "C:\\Mods\\Cat\\.config.ini", false},
      {"run.sh", "C:\\Mods\\Cat\\run.sh", false},
      {"x.bash_profile", "C:\\Mods\\Cat\\x.bash_profile", false},
      {"pellamy.desktop", "C:\\Mods\\Cat\\pellamy.desktop", false},
      {"x.PROFILE", "C:\\Mods\\Cat\\x.PROFILE", false},
      {"a.py", "C:\\Mods\\Cat\\a.py", false},
      {"a.Exe", "C:\\Mods\\Cat\\a.Exe", false},
      {"a.bat. .", "C:\\Mods\\Cat\\a.bat. .", false},
      {"a.cmd", "C:\\Mods\\Cat\\a.cmd", false},
      {"a.lnk", "C:\\Mods\\Cat\\a.lnk", false},
      {"cat.plw", "C:\\Mods\\Cat\\cat.plw", false},
      {"cat.pel", "C:\\Mods\\Cat\\cat.pel", false},
      {"notes.txt", "C:\\Mods\\Cat\\notes.txt", true},
      {"cat.plw.ini", "C:\\Mods\\Cat\\cat.plw.ini", true},
      {"shell", "C:\\Mods\\Cat\\shell", true},
  };
  // The flag lets folder names match in any case, which is why c:\mods\CAT is accepted for
  // C:\Mods\Cat. The path that comes back keeps the spelling the script gave.
  const PathRules rules{PathEncoding::Cp932, true};
  for (const ResolveCase& c : cases) {
    // ResolveModulePath only joins the names and judges nothing, so it is checked for refused
    // names as well. Both functions must arrive at the same path, or the check would be made on
    // another file than the one opened.
    EXPECT_EQ(ResolveModulePath(module, c.name, PathEncoding::Cp932), c.resolved) << c.name;
    std::string resolved;
    EXPECT_EQ(IsInModuleFolder(module, c.name, resolved, rules), c.accepted) << c.name;
    EXPECT_EQ(resolved, c.resolved) << c.name;
  }
}

TEST(ModulePath, ReadsTheModulePathByCharactersToo) {
  // The module's folder ends in the double-byte character 0x95 0x5C.
  const std::string module = "C:\\\x95\x5C\\cat.plw";
  const ResolveCase cases[] = {
      {"x.ini", "C:\\\x95\x5C\\x.ini", true},
      {"..\\\x95\x5C\\x.ini", "C:\\\x95\x5C\\x.ini", true},
      {"..\\x.ini", "C:\\x.ini", false},
  };
  for (const ResolveCase& c : cases) {
    std::string resolved;
    EXPECT_EQ(IsInModuleFolder(module, c.name, resolved, PathRules{}), c.accepted) << c.name;
    EXPECT_EQ(resolved, c.resolved) << c.name;
  }
  // Read byte by byte the 0x5C would split the folder.
  EXPECT_EQ(FolderPrefixLength(module, PathEncoding::Cp932), 6u);
  // The length runs up to and including the last separator, and is 0 if there is none. In cp932
  // the 0x5C belongs to the character before it; read as UTF-8 it is a backslash at index 1, which
  // gives 2.
  EXPECT_EQ(FolderPrefixLength("\x95\x5Cz", PathEncoding::Cp932), 0u);
  EXPECT_EQ(FolderPrefixLength("\x95\x5Cz", PathEncoding::Utf8), 2u);
}

TEST(ModulePath, CaseMattersWhereTheFileSystemSaysSo) {
  // These functions take paths with backslashes on every platform, hence the home folder in this
  // form. Whether case matters is passed in as a flag, so either build can test the rules of both
  // kinds of file system.
  const std::string module = "\\home\\u\\cat\\cat.plw";
  std::string resolved;
  EXPECT_TRUE(
      IsInModuleFolder(module, "..\\CAT\\x.ini", resolved, PathRules{PathEncoding::Utf8, true}));
  EXPECT_FALSE(
      IsInModuleFolder(module, "..\\CAT\\x.ini", resolved, PathRules{PathEncoding::Utf8, false}));
  EXPECT_TRUE(
      IsInModuleFolder(module, "..\\cat\\x.ini", resolved, PathRules{PathEncoding::Utf8, false}));
  EXPECT_EQ(resolved, "\\home\\u\\cat\\x.ini");
  // A module without drive: a root-relative name stays outside.
  EXPECT_FALSE(IsInModuleFolder(module, "\\x.ini", resolved, PathRules{PathEncoding::Utf8, false}));
}

TEST(ModulePath, StepsUpThatARelativeModulePathCannotTakeAreRefused) {
  struct Case {
    const char* module;
    const char* name;
    const char* resolved;
    bool accepted;
  };
  // With a relative module path nothing is known of what lies above its first folder. A step up
  // from there is not taken and the name is refused: from mods, the name ..\mods\x.ini comes out
  // as mods\mods\x.ini. Under a\mods there is a folder to step up to, so the same name works. An
  // absolute path has a root, where a step up simply stays.
  const Case cases[] = {
      {"cat.plw", "x.ini", "x.ini", true},
      {"cat.plw", ".\\x.ini", "x.ini", true},
      {"cat.plw", "..\\x.ini", "x.ini", false},
      {"mods\\cat.plw", "..\\mods\\x.ini", "mods\\mods\\x.ini", false},
      {"a\\mods\\cat.plw", "..\\mods\\x.ini", "a\\mods\\x.ini", true},
      {"C:\\cat.plw", "..\\x.ini", "C:\\x.ini", true},  // the root stays the root
      {"\\cat.plw", "..\\x.ini", "\\x.ini", true},
  };
  for (const Case& c : cases) {
    std::string resolved;
    EXPECT_EQ(IsInModuleFolder(c.module, c.name, resolved, PathRules{}), c.accepted)
        << c.module << " " << c.name;
    EXPECT_EQ(resolved, c.resolved) << c.module << " " << c.name;
    EXPECT_EQ(ResolveModulePath(c.module, c.name, PathEncoding::Cp932), c.resolved);
  }
}

TEST(ModulePath, NamesPastThePathLimitAreRefused) {
  const std::string module = "C:\\Mods\\Cat\\cat.plw";
  const std::string folder = "C:\\Mods\\Cat\\";
  std::string resolved;
  // The folder takes 12 characters, so this name fills the path to exactly kMaxPath, which is
  // still allowed; one more character is refused.
  const std::string fits(kMaxPath - folder.size(), 'a');
  EXPECT_TRUE(IsInModuleFolder(module, fits, resolved, PathRules{}));
  EXPECT_EQ(resolved.size(), kMaxPath);
  EXPECT_FALSE(IsInModuleFolder(module, fits + "a", resolved, PathRules{}));
  // What counts is where the name ends up, not how long it is.
  EXPECT_TRUE(
      IsInModuleFolder(module, std::string(300, 'b') + "\\..\\x.ini", resolved, PathRules{}));
  // An empty module path gives no folder to check against, so even a plain name is refused.
  EXPECT_FALSE(IsInModuleFolder("", "x.ini", resolved, PathRules{}));
}

// A character that cp932 lacks is lacking on every platform, never a
// look-alike: "Caf\xC3\xA9" would otherwise name the file "Cafe".
TEST(ModulePath, TextsBecomeCp932ExactlyOrNotAtAll) {
  std::string out;
  EXPECT_FALSE(Utf8ToCp932("Caf\xC3\xA9", out));
  // The three UTF-8 bytes become the two cp932 bytes whose second one equals a backslash, the
  // character the path tests above use to catch reading by bytes.
  EXPECT_TRUE(Utf8ToCp932("\xE8\xA1\xA8", out));
  EXPECT_EQ(out, "\x95\x5C");
}

// The platform's side: how names reach the platform's file functions.
TEST(ModulePath, PlatformNames) {
  // Three ways to a file name are tested on each platform. ModuleFolderFile takes only files lying
  // directly in the module's folder. ModuleRelativeFile starts from that folder but also allows
  // subfolders and absolute names. PlatformFileName converts a name without any module.
  std::string file;
#ifdef _WIN32
  const std::string module = "C:\\Mods\\Cat\\cat.plw";
  EXPECT_TRUE(ModuleFolderFile(module, "x.ini", file));
  EXPECT_EQ(file, "C:\\Mods\\Cat\\x.ini");
  EXPECT_TRUE(ModuleFolderFile(module, "sub/../x.ini", file));
  EXPECT_EQ(file, "C:\\Mods\\Cat\\x.ini");
  EXPECT_FALSE(ModuleFolderFile(module, "../x.ini", file));
  EXPECT_FALSE(ModuleFolderFile(module, "sub/x.ini", file));
  EXPECT_TRUE(ModuleRelativeFile(module, "pics\\a.bmp", file));
  EXPECT_EQ(file, "C:\\Mods\\Cat\\pics\\a.bmp");
  EXPECT_TRUE(ModuleRelativeFile(module, "D:\\a.bmp", file));
  EXPECT_EQ(file, "D:\\a.bmp");
  EXPECT_TRUE(ModuleRelativeFile(module, "\\a.bmp", file));
  EXPECT_EQ(file, "\\a.bmp");
  EXPECT_TRUE(PlatformFileName("snd\\a.wav", file));
  EXPECT_EQ(file, "snd\\a.wav");
  // File names are UTF-8: a script's cp932 name is converted, a module
  // folder's characters stay as they are, an e with acute included.
  const std::string cafe = "C:\\Caf\xC3\xA9\\cat.plw";
  // The result joins two sources: the folder stays as it came, in UTF-8, while the script's two
  // cp932 bytes become three UTF-8 bytes.
  EXPECT_TRUE(ModuleFolderFile(cafe, "\x95\x5C.ini", file));
  EXPECT_EQ(file, "C:\\Caf\xC3\xA9\\\xE8\xA1\xA8.ini");
  // The path limit counts UTF-16 units, as the platform's does: a folder of
  // 240 kana (720 bytes) is well inside it.
  std::string kana;
  for (int i = 0; i < 240; ++i) kana += "\xE3\x82\xAD";
  EXPECT_TRUE(ModuleFolderFile("C:\\" + kana + "\\cat.plw", "x.ini", file));
  EXPECT_EQ(file, "C:\\" + kana + "\\x.ini");
  // The drive, the kana, the separator and the name make 3 + 240 + 1 + 20 = 264 units, which is
  // too long; with x.ini it was 249. Counted in bytes, both would be far over the limit.
  EXPECT_FALSE(ModuleFolderFile("C:\\" + kana + "\\cat.plw", std::string(20, 'x'), file));
  for (const auto& [path, units] : std::vector<std::pair<std::string, size_t>>{
           {"C:\\a", 4}, {"\xC3\xA9", 1}, {"\xE3\x82\xAD", 1}, {"\xF0\x9F\x98\x80", 2}}) {
    // The last sample lies outside the basic plane: four bytes in UTF-8 and a surrogate pair, so
    // two units, in UTF-16.
    EXPECT_EQ(NativePathLength(path), units) << path;
  }
#else
  const std::string module = "/home/u/mods/cat/cat.plw";
  EXPECT_TRUE(ModuleFolderFile(module, "x.ini", file));
  EXPECT_EQ(file, "/home/u/mods/cat/x.ini");
  EXPECT_TRUE(ModuleFolderFile(module, "..\\cat\\x.ini", file));
  EXPECT_EQ(file, "/home/u/mods/cat/x.ini");
  EXPECT_FALSE(ModuleFolderFile(module, "../x.ini", file));
  EXPECT_FALSE(ModuleFolderFile(module, "..\\CAT\\x.ini", file));
  // Drive letters mean nothing on this platform. A name with one is refused, even where a Windows
  // module on the same drive would accept it.
  EXPECT_FALSE(ModuleFolderFile(module, "C:x.ini", file));
  // cp932 names become UTF-8 file names; the trail byte stays inside.
  EXPECT_TRUE(ModuleFolderFile(module, "\x95\x5C.ini", file));
  EXPECT_EQ(file, "/home/u/mods/cat/\xE8\xA1\xA8.ini");
  EXPECT_TRUE(ModuleRelativeFile(module, "pics\\a.bmp", file));
  EXPECT_EQ(file, "/home/u/mods/cat/pics/a.bmp");
  // A backslash in the module's own folder names is part of the name: the
  // folder "..\.." of d2 is neither left nor split.
  const std::string odd = "/home/u/d1/d2/..\\../cat.plw";
  EXPECT_TRUE(ModuleFolderFile(odd, "x.ini", file));
  EXPECT_EQ(file, "/home/u/d1/d2/..\\../x.ini");
  // A step up from the oddly named folder leads to d2, which is outside the module's folder. Three
  // steps up, in the next line, are refused likewise.
  EXPECT_FALSE(ModuleFolderFile(odd, "..\\x.ini", file));
  EXPECT_FALSE(ModuleFolderFile(odd, "..\\..\\..\\x.ini", file));
  EXPECT_TRUE(ModuleRelativeFile(odd, "pics\\a.bmp", file));
  EXPECT_EQ(file, "/home/u/d1/d2/..\\../pics/a.bmp");
  EXPECT_TRUE(ModuleRelativeFile(module, "\\tmp\\a.bmp", file));
  EXPECT_EQ(file, "/tmp/a.bmp");
  EXPECT_FALSE(ModuleRelativeFile(module, "C:\\a.bmp", file));
  // A module path without a folder gives the picture's name alone, which the file functions then
  // take relative to the current folder.
  EXPECT_TRUE(ModuleRelativeFile("cat.plw", "a.bmp", file));
  EXPECT_EQ(file, "a.bmp");
  EXPECT_TRUE(PlatformFileName("snd\\a.wav", file));
  EXPECT_EQ(file, "snd/a.wav");
  EXPECT_FALSE(PlatformFileName("C:\\a.wav", file));
#endif
}

// ---------------------------------------------------------------------------
// Settings files

// Notes every file the natives hand to the profile service.
class RecordingProfile final : public ProfileService {
 public:
  int32_t ReadInt(const std::string& path, const std::string& section, const std::string& key,
                  int32_t defaultValue) override {
    paths.insert(path);
    return real.ReadInt(path, section, key, defaultValue);
  }
  size_t ReadString(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& defaultValue, char* buffer, size_t bufferSize) override {
    paths.insert(path);
    return real.ReadString(path, section, key, defaultValue, buffer, bufferSize);
  }
  bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value) override {
    paths.insert(path);
    return real.WriteString(path, section, key, value);
  }
  PortableProfileService real;
  // A set, so a file used many times counts once. Tests compare the whole set, and any further
  // file a native touched would show up as an extra path.
  std::set<std::string> paths;
};

class SettingsTest : public NativesFixture {
 protected:
  void SetUp() override {
    NativesFixture::SetUp();
    // This has to follow the base class's SetUp, which puts its own profile service into the host.
    // Engines are made later, in Load, and so get the recording one.
    host.profile = &recording;
  }
  RecordingProfile recording;
};

TEST_F(SettingsTest, HostFileKeepsIntegersAndTextsInTheModuleSection) {
  // Longer than the 255 characters a settings read gives back, for a stored value as well as for a
  // default.
  const std::string longText(300, 'z');
  Run(IntFrom(0, NativeId::QuerySettingInt, S("Missing") + I(42)) +
      Native(NativeId::GetSettingInt, S("Missing") + IntVar(1) + I(-7)) +
      Native(NativeId::WriteSettingInt, S("Count") + I(-5)) +
      IntFrom(2, NativeId::QuerySettingInt, S("count") + I(0)) +
      Native(NativeId::WriteSettingString, S("Name") + S("Tama")) +
      Native(NativeId::GetSettingString, S("Name") + StrVar(0) + S("none")) +
      StrFrom(1, NativeId::QuerySettingString, S("Other") + S("dflt")) +
      Native(NativeId::WriteSettingString, S("Long") + S(longText)) +
      Native(NativeId::GetSettingString, S("Long") + StrVar(2) + S("")) +
      Native(NativeId::GetSettingString, S("Absent") + StrVar(3) + S(longText)));
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Int(0), 42);
  EXPECT_EQ(Int(1), -7);
  EXPECT_EQ(Int(2), -5);
  EXPECT_EQ(Str(0), "Tama");
  EXPECT_EQ(Str(1), "dflt");
  EXPECT_EQ(Str(2), std::string(255, 'z'));
  EXPECT_EQ(Str(3), std::string(255, 'z'));  // the default comes back through the buffer too
  const std::string ini = test::ReadFileBytes(settingsPath);
  EXPECT_NE(ini.find("[CharTest]"), std::string::npos);
  EXPECT_NE(ini.find("Count=-5"), std::string::npos);
  // All the natives used here work on the host's settings file. A native that went to a file in
  // the module's folder instead would add a second path.
  EXPECT_EQ(recording.paths, std::set<std::string>{settingsPath});
}

TEST_F(SettingsTest, ModulesWithDifferentNamesKeepSeparateValues) {
  Run(Native(NativeId::WriteSettingInt, S("Key") + I(1)));
  ModuleWriter other = BaseModule();
  other.moduleName = "Other";
  // The second module writes the same key to the same file under its own section. The third run,
  // again with the first module's name, must still find 1: the section is what keeps the values
  // apart, and the file is what keeps them between engines.
  Run(Native(NativeId::WriteSettingInt, S("Key") + I(2)) +
          IntFrom(0, NativeId::QuerySettingInt, S("Key") + I(0)),
      other);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Int(0), 2);
  Run(IntFrom(0, NativeId::QuerySettingInt, S("Key") + I(0)));
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Int(0), 1);
}

TEST_F(SettingsTest, ModuleFolderFilesAreCreatedThereWithTheModuleSection) {
  Run(Native(NativeId::WriteFileSettingInt, S("x.ini") + S("Level") + I(3)) +
      Native(NativeId::WriteFileSettingString, S(".\\x.ini") + S("Name") + S("Mike")) +
      Native(NativeId::GetFileSettingInt, S("x.ini") + S("Level") + IntVar(0) + I(0)) +
      IntFrom(1, NativeId::QueryFileSettingInt, S("x.ini") + S("level") + I(0)) +
      Native(NativeId::GetFileSettingString,
             S("..\\" + folder.filename().string() + "\\x.ini") + S("Name") + StrVar(0) + S("")) +
      StrFrom(1, NativeId::QueryFileSettingString, S("x.ini") + S("Missing") + S("d")));
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Int(0), 3);
  EXPECT_EQ(Int(1), 3);
  EXPECT_EQ(Str(0), "Mike");
  EXPECT_EQ(Str(1), "d");
  // The script named this file in three ways, plainly, with a leading dot step and by a step up
  // and back through the folder's own name. All three had to reach the one file for the reads to
  // find what the writes stored.
  const std::string ini = test::ReadFileBytes(folder / "x.ini");
  EXPECT_NE(ini.find("[CharTest]"), std::string::npos);
  EXPECT_NE(ini.find("Level=3"), std::string::npos);
}

TEST_F(SettingsTest, FilesOutsideTheModuleFolderAreNeverTouched) {
  fs::create_directories(folder / "sub");
  // A file that is there, with the key, in a folder a script must not reach.
  WriteFile(folder / "sub" / "x.ini",
            {'[', 'C', 'h', 'a', 'r', 'T', 'e', 's', 't', ']', '\n', 'K', '=', '9', '\n'});
  const std::string longDefault(300, 'q');
  // Names that lead above, below or to the root, one that names only a folder, a device name and a
  // stream name. Each takes two variables, so seven of them fit into the 16 there are.
  const char* refused[] = {"..\\x.ini", "sub\\x.ini", "sub/x.ini", "\\x.ini",
                           "..",        "nul",        "x.ini:s"};
  Code code;
  int32_t n = 0;
  for (const char* name : refused) {
    code += Native(NativeId::WriteFileSettingInt, S(name) + S("K") + I(1));
    code += Native(NativeId::WriteFileSettingString, S(name) + S("K") + S("v"));
    code +=
        SetInt(n, 5) + Native(NativeId::GetFileSettingInt, S(name) + S("K") + IntVar(n) + I(-1));
    // The two reads use different defaults, so a mix-up would show. The variable read above was
    // preset to 5, which proves that a refused read stores the default and does not just leave the
    // variable alone.
    code += IntFrom(n + 1, NativeId::QueryFileSettingInt, S(name) + S("K") + I(-2));
    n += 2;
  }
  code +=
      Native(NativeId::GetFileSettingString, S("sub\\x.ini") + S("K") + StrVar(0) + S(longDefault));
  code += StrFrom(1, NativeId::QueryFileSettingString, S("sub\\x.ini") + S("K") + S(longDefault));
  code += Native(NativeId::WriteFileSettingInt, S(std::string(300, 'n') + ".ini") + S("K") + I(1));
  // The folder above is shared (the scratch folders' own): a file there is
  // left as it was, whoever made it.
  const fs::path above = folder.parent_path() / "x.ini";
  // The state is noted before the script runs, as this folder is outside the test's own and
  // another file may already be there.
  const bool aboveBefore = fs::exists(above);
  const std::string aboveBytes = aboveBefore ? test::ReadFileBytes(above) : std::string();
  Run(code);
  ASSERT_FALSE(HasFatalFailure());
  // The file in sub holds K=9, so a read that got through would give 9 there and neither -1 nor
  // -2.
  for (int32_t k = 0; k < n; k += 2) {
    EXPECT_EQ(Int(k), -1) << refused[k / 2];
    EXPECT_EQ(Int(k + 1), -2) << refused[k / 2];
  }
  EXPECT_EQ(Str(0), longDefault);            // stored uncut
  EXPECT_EQ(Str(1), std::string(255, 'q'));  // the result form cuts
  recording.paths.erase(settingsPath);       // the load reads the user's position correction there
  // An empty set means that refused names were stopped before the profile service saw them, not
  // merely that the service failed to open them.
  EXPECT_EQ(recording.paths, std::set<std::string>{});
  EXPECT_EQ(fs::exists(above), aboveBefore);
  if (aboveBefore) {
    EXPECT_EQ(test::ReadFileBytes(above), aboveBytes);
  }
  // The file's original lines have no v in them, so finding one would mean that the refused text
  // had been written.
  EXPECT_EQ(test::ReadFileBytes(folder / "sub" / "x.ini").find("v"), std::string::npos);
}

#ifndef _WIN32
// A link in the module's folder would lead a script's settings out of it.
TEST_F(SettingsTest, ALinkInTheModuleFolderIsNoSettingsFile) {
  // Lies next to the test's folder and is named after it, so it does not collide with other files
  // in the shared parent. TearDown removes only the folder, hence the removal of this file at the
  // end of the test.
  const fs::path outside = folder.parent_path() / (folder.filename().string() + "-outside.ini");
  const std::string outsideLines = "[CharTest]\nK=9\n";
  WriteFile(outside, std::vector<uint8_t>(outsideLines.begin(), outsideLines.end()));
  fs::create_symlink(outside, folder / "x.ini");
  Run(IntFrom(0, NativeId::QueryFileSettingInt, S("x.ini") + S("K") + I(-1)) +
      Native(NativeId::WriteFileSettingInt, S("x.ini") + S("K") + I(1)) +
      Native(NativeId::WriteFileSettingString, S("x.ini") + S("New") + S("v")));
  ASSERT_FALSE(HasFatalFailure());
  // The linked file has K=9, so -1 shows that the link was not followed for reading. The checks
  // below cover writing: the target keeps its bytes, and the link was not replaced by a new file
  // either.
  EXPECT_EQ(Int(0), -1);
  EXPECT_EQ(test::ReadFileBytes(outside), outsideLines);
  EXPECT_TRUE(fs::is_symlink(folder / "x.ini"));
  fs::remove(outside);
}
#endif

// A module named as the host's own section would read and rewrite the
// host's recent-module list; it reaches no settings file at all.
TEST_F(SettingsTest, AModuleNamedAsTheHostsSectionReachesNoSettingsFile) {
  const std::string hostLines = "[RecentModule]\r\nMax=4\r\nN1=Cat\r\nP1=C:\\cat.plw\r\n";
  // Settings sections are found without regard to case, so a comparison that minded case would let
  // the second and third spelling through to the host's section.
  for (const char* name : {"RecentModule", "recentmodule", "RECENTMODULE"}) {
    SCOPED_TRACE(name);
    WriteFile(settingsPath, std::vector<uint8_t>(hostLines.begin(), hostLines.end()));
    ModuleWriter w = BaseModule();
    w.moduleName = name;
    // The host's file lies in the module's folder here, so the file natives can name it as well.
    // Both families of natives are tried, each with a write and a read, and must neither change
    // the file nor see Max=4.
    Run(Native(NativeId::WriteSettingInt, S("Max") + I(1)) +
            Native(NativeId::WriteSettingString, S("P1") + S("C:\\evil\\evil.plw")) +
            IntFrom(0, NativeId::QuerySettingInt, S("Max") + I(-1)) +
            StrFrom(0, NativeId::QuerySettingString, S("N1") + S("none")) +
            Native(NativeId::WriteFileSettingInt, S("pellamy.ini") + S("Max") + I(1)) +
            IntFrom(1, NativeId::QueryFileSettingInt, S("pellamy.ini") + S("Max") + I(-2)),
        w);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Int(0), -1);
    EXPECT_EQ(Str(0), "none");
    EXPECT_EQ(Int(1), -2);
    EXPECT_EQ(test::ReadFileBytes(settingsPath), hostLines);
  }
}

// A line break in a key or value would start lines of the module's choosing.
TEST_F(SettingsTest, KeysAndValuesWithLineBreaksAreNotWritten) {
  Run(Native(NativeId::WriteSettingInt, S("Count") + I(1)) +
      Native(NativeId::WriteSettingString, S("Count") + S("2\r\n[RecentModule]\r\nMax=1")) +
      Native(NativeId::WriteSettingInt, S("Count\n[RecentModule]\nMax") + I(1)) +
      Native(NativeId::WriteFileSettingString, S("x.ini") + S("Name\rP1=evil") + S("v")));
  ASSERT_FALSE(HasFatalFailure());
  // Compared byte for byte: the first write stays, and the later ones add nothing and do not
  // replace it. A line feed alone or a carriage return alone is enough to refuse a key, as the
  // last two calls show. As the only write to x.ini was refused, that file is never created.
  EXPECT_EQ(test::ReadFileBytes(settingsPath), "[CharTest]\r\nCount=1\r\n");
  EXPECT_FALSE(fs::exists(folder / "x.ini"));
}

// ---------------------------------------------------------------------------
// Popup menus

// Menu 5: submenu "Sub" { item 7 "Inner" }, item 7 "Outer" (checked),
// separator, item 0xFFFF "Last". Menu -2: item 1 "Only".
ModuleWriter MenuModule() {
  ModuleWriter w = BaseModule();
  // Command 7 stands twice on purpose, once inside the submenu and once at the top level, so a
  // test can see which of the two a lookup finds.
  ModuleWriter::MenuNode inner{false, "Inner", 7, 0, {}};
  ModuleWriter::MenuNode sub{true, "Sub", 0, 0, {inner}};
  ModuleWriter::MenuNode outer{false, "Outer", 7, kMenuItemChecked, {}};
  ModuleWriter::MenuNode separator{false, "", 0, kMenuItemSeparator, {}};
  ModuleWriter::MenuNode last{false, "Last", static_cast<int16_t>(-1), 0, {}};
  w.menus.push_back({5, {sub, outer, separator, last}});
  w.menus.push_back({static_cast<int16_t>(-2), {{false, "Only", 1, kMenuItemGrayed, {}}}});
  return w;
}

TEST_F(NativesFixture, MenuItemsAreFoundFirstInTemplateOrder) {
  Run(IntFrom(0, NativeId::GetMenuItemFlags, I(5) + I(7)) +
          Native(NativeId::SetMenuItemChecked, I(5) + I(7) + I(1)) +
          Native(NativeId::GetMenuItemFlagsVar, I(5) + I(7) + IntVar(1)) +
          Native(NativeId::SetMenuItemEnabled, I(5) + I(7) + I(0)) +
          IntFrom(2, NativeId::GetMenuItemFlags, I(5) + I(7)) +
          Native(NativeId::SetMenuItemEnabled, I(5) + I(7) + I(1)) +
          IntFrom(3, NativeId::GetMenuItemFlags, I(5) + I(7)) +
          Native(NativeId::SetMenuItemChecked, I(5) + I(7) + I(0)) +
          IntFrom(4, NativeId::GetMenuItemFlags, I(5) + I(7)),
      MenuModule());
  ASSERT_FALSE(HasFatalFailure());
  // The submenu's item comes first; the checked "Outer" is never touched.
  EXPECT_EQ(Int(0), 0);
  // Checked is 0x8 and grayed 0x1, and each setter changes its own bit only: 0, then 8 when
  // checked, 9 when disabled too, 8 when enabled again and 0 when unchecked. Had the lookup found
  // "Outer", the first value would have been 8.
  EXPECT_EQ(Int(1), 0x8);
  EXPECT_EQ(Int(2), 0x9);
  EXPECT_EQ(Int(3), 0x8);
  EXPECT_EQ(Int(4), 0);
}

TEST_F(NativesFixture, MenuIdsAndCommandIdsCompareAsSigned16BitValues) {
  Run(IntFrom(0, NativeId::GetMenuItemFlags, I(-2) + I(1)) +
          IntFrom(1, NativeId::GetMenuItemFlags, I(65534) + I(1)) +
          Native(NativeId::SetMenuItemChecked, I(5) + I(-1) + I(1)) +
          IntFrom(2, NativeId::GetMenuItemFlags, I(5) + I(-1)) +
          Native(NativeId::SetMenuItemChecked, I(5) + I(65535) + I(0)) +
          IntFrom(3, NativeId::GetMenuItemFlags, I(5) + I(65535)) +
          IntFrom(4, NativeId::GetMenuItemFlags, I(5) + I(-1)) +
          IntFrom(5, NativeId::GetMenuItemFlags, I(6) + I(1)) + SetInt(6, 3) +
          Native(NativeId::GetMenuItemFlagsVar, I(5) + I(99) + IntVar(6)),
      MenuModule());
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Int(0), 0x1);
  // The stored id is a signed 16-bit -2 and the script's value is compared whole, so 65534 matches
  // nothing although its low 16 bits are the same. The command ids -1 and 65535 differ in the same
  // way.
  EXPECT_EQ(Int(1), 0);
  EXPECT_EQ(Int(2), 0x8);
  EXPECT_EQ(Int(3), 0);
  EXPECT_EQ(Int(4), 0x8);  // 65535 found nothing to clear
  EXPECT_EQ(Int(5), 0);
  // Menu 5 has no item 99. The variable form then stores 0 over the 3 and does not leave it,
  // unlike GetPlacement with a bad position.
  EXPECT_EQ(Int(6), 0);
}

TEST_F(NativesFixture, ShowPopupMenuStoresTheIdAndHandsOverTheMenuAsFlagsNowAre) {
  Run(Native(NativeId::ShowPopupMenu, I(9)) +
          Native(NativeId::SetMenuItemEnabled, I(5) + I(7) + I(0)) +
          Native(NativeId::ShowPopupMenu, I(5)) +
          Native(NativeId::SetMenuItemEnabled, I(5) + I(7) + I(1)) +
          Native(NativeId::ShowPopupMenu, I(5)),
      MenuModule());
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(State().menuId, 5);
  // Three calls but two menus: there is no menu 9, and nothing reaches the service for it.
  ASSERT_EQ(menus.shown.size(), 2u);
  PopupMenu expected;
  PopupMenuItem sub{true, "Sub", 0, kMenuItemPopup, {{false, "Inner", 7, kMenuItemGrayed, {}}}};
  expected.items = {sub,
                    {false, "Outer", 7, kMenuItemChecked, {}},
                    {false, "", 0, kMenuItemSeparator, {}},
                    {false, "Last", -1, 0, {}}};
  EXPECT_EQ(menus.shown[0], expected);
  expected.items[0].items[0].flags = 0;
  // Only the flag of "Inner" differs between the two. That the first menu still shows it grayed
  // proves each call hands over a picture of the menu at that moment, untouched by later changes.
  EXPECT_EQ(menus.shown[1], expected);
  EXPECT_EQ(DescribePopupMenu(menus.shown[0]),
            "Sub > { Inner (7, grayed) }, Outer (7, checked), ---, Last (-1)");
}

TEST_F(NativesFixture, AMissingMenuShowsNothingButKeepsItsId) {
  Run(Native(NativeId::ShowPopupMenu, I(-3)) +
      Native(NativeId::SetMenuItemChecked, I(-3) + I(1) + I(1)) +
      IntFrom(0, NativeId::GetMenuItemFlags, I(-3) + I(1)) + SetInt(1, 4) +
      Native(NativeId::GetMenuItemFlagsVar, I(0) + I(0) + IntVar(1)));
  ASSERT_FALSE(HasFatalFailure());
  // The id is stored before the menu is looked up or in spite of its absence, so the state can
  // name a menu the module does not have.
  EXPECT_EQ(State().menuId, -3);
  EXPECT_TRUE(menus.shown.empty());
  EXPECT_EQ(Int(0), 0);
  EXPECT_EQ(Int(1), 0);
}

TEST_F(NativesFixture, AnUnknownTagEndsTheMenuWhereItStands) {
  ModuleWriter w = BaseModule();
  w.menus.push_back({3, {{false, "A", 1, 0, {}}, {false, "B", 2, 0, {}}}});
  test::SetOneProcedure(w, Native(NativeId::ShowPopupMenu, I(3)) +
                               IntFrom(0, NativeId::GetMenuItemFlags, I(3) + I(2)) +
                               Native(NativeId::SetMenuItemChecked, I(3) + I(2) + I(1)) +
                               IntFrom(1, NativeId::GetMenuItemFlags, I(3) + I(1)) + tb::Return());
  // The built bytes are changed afterwards, which Load does not allow for, as it builds the module
  // itself. The engine is therefore set up by hand below in the same way.
  std::vector<uint8_t> file = w.Build(false);
  // The tag of item "B" (tag 2, then 'B' and its NUL) becomes 9.
  const uint8_t itemB[] = {2, 0, 'B', 0};
  auto at = std::search(file.begin(), file.end(), std::begin(itemB), std::end(itemB));
  ASSERT_NE(at, file.end());
  *at = 9;
  engine = std::make_unique<ScriptEngine>(modulePath, host, settingsPath);
  RegisterAllNatives(engine->Natives());
  ASSERT_TRUE(engine->LoadModuleBytes(file));
  ASSERT_TRUE(engine->RunProcedure(0));
  ASSERT_EQ(menus.shown.size(), 1u);
  // The menu ends at the unknown tag, so "A" before it still works and "B" is neither shown nor
  // found. Checking command 2 changes nothing, and command 1 keeps its flags at 0.
  ASSERT_EQ(menus.shown[0].items.size(), 1u);
  EXPECT_EQ(menus.shown[0].items[0].text, "A");
  EXPECT_EQ(Int(0), 0);
  EXPECT_EQ(Int(1), 0);
}

TEST(HeadlessMenus, ThePickChoosesOnceAndOnlyWhatCanBeChosen) {
  HeadlessMenuService service;
  service.stream = nullptr;
  PopupMenu menu;
  menu.items = {{false, "Gray", 4, kMenuItemGrayed, {}},
                {true, "Sub", 0, kMenuItemPopup, {{false, "Deep", -1, 0, {}}}},
                {false, "", 0, kMenuItemSeparator, {}}};
  service.pick = 4;
  // Zero means that nothing was chosen. A pick that cannot be chosen gives no choice, while the
  // menu still counts as shown.
  EXPECT_EQ(service.ShowPopupMenu(menu), 0u);  // grayed
  service.pick = 65535;
  EXPECT_EQ(service.ShowPopupMenu(menu), 65535u);
  EXPECT_EQ(service.ShowPopupMenu(menu), 0u);  // used up
  service.pick = -1;
  // A pick is matched by its low 16 bits, so -1 and 65535 mean the same item, and the command
  // comes back as the unsigned 65535. This differs from the script's own lookups, where the two
  // are kept apart.
  EXPECT_EQ(service.ShowPopupMenu(menu), 65535u);
  // Taking the choices empties the list, so each is delivered once. All four calls were recorded
  // as shown, but only the two that led to a choice are here.
  EXPECT_EQ(service.TakeChoices(), (std::vector<uint32_t>{65535, 65535}));
  EXPECT_TRUE(service.TakeChoices().empty());
  EXPECT_EQ(service.shown.size(), 4u);
}

// The whole road: a click shows the menu, the pick arrives afterwards as
// OnMenuItemSelected with the menu id and the 16-bit command id.
TEST(HeadlessMenus, APickArrivesAsOnMenuItemSelectedAfterTheEvent) {
  const fs::path folder = test::MakeScratchFolder("natchar");
  ModuleWriter w = MenuModule();
  tb::Program program(w);
  // Procedure 0, OnClick: show menu 5, then note that the event went on.
  program.Procedure({});
  // Variable 2 is set after the menu call. The second procedure copies it to variable 3, so a 1
  // there proves that the click's procedure had run to its end first.
  program.Put(Native(NativeId::ShowPopupMenu, I(5)) + SetInt(2, 1) + tb::Return());
  // Procedure 1, OnMenuItemSelected(menu, command): note both, and whether
  // the click's event had ended before.
  ModuleWriter::Procedure selected;
  selected.intLocals = 2;
  selected.parameters = {tok::VariableToken(tok::kLocalInt, 0),
                         tok::VariableToken(tok::kLocalInt, 1)};
  program.Procedure(selected);
  program.Put(tb::Assign(IntVar(0), tb::Ref(tb::Var(tok::kLocalInt, 0))) +
              tb::Assign(IntVar(1), tb::Ref(tb::Var(tok::kLocalInt, 1))) +
              tb::Assign(IntVar(3), tb::Ref(IntVar(2))) + tb::Return());
  w.withEvents = true;
  // Every event starts without a procedure; the two that follow are then tied to procedures 0 and
  // 1, numbered in the order they were added to the program.
  w.events.assign(9, -1);
  w.events[fmt::kEventClick] = 0;
  w.events[fmt::kEventMenuItemSelected] = 1;
  WriteFile(folder / "menu.plw", w.Build());

  HeadlessHost headless;
  headless.menus.stream = nullptr;
  headless.menus.pick = -1;
  headless.dialogs.stream = nullptr;
  ModuleSession session(headless.Services(), (folder / "pellamy.ini").string());
  HeadlessCharacterWindow window;
  session.SetCharacterWindow(&window);
  // A script error would otherwise only show as variables left at 0, so any error reported fails
  // the test with its label and code.
  session.SetErrorSink(
      [](uint32_t code, const std::string& label) { ADD_FAILURE() << label << " " << code; });
  session.LoadModule((folder / "menu.plw").string());
  ASSERT_NE(session.CurrentEngine(), nullptr);
  session.CharacterClick(kButtonRight, false, 1, 1);
  ScriptEngine& engine = *session.CurrentEngine();
  EXPECT_EQ(engine.IntVars()[0], 0);  // nothing delivered inside the click
  // Hands the choices kept by the menu service to the session one by one, as a host would after
  // the click has returned. The menu's own id is not part of the choice.
  DeliverMenuChoices(headless.menus, [&](uint32_t command) { session.MenuCommand(0, command, 0); });
  EXPECT_EQ(engine.IntVars()[0], 5);
  // The script gets the command as the unsigned 16-bit value 65535, although the item's id was
  // written as -1 in the template.
  EXPECT_EQ(engine.IntVars()[1], 65535);
  EXPECT_EQ(engine.IntVars()[3], 1);
  // The module is unloaded while the window and the folder still exist. The test has no fixture to
  // clean up for it, so it removes the folder itself.
  session.UnloadModule();
  std::error_code ec;
  fs::remove_all(folder, ec);
}

// ---------------------------------------------------------------------------
// Console and character text

TEST_F(NativesFixture, ConsoleWriteSendsTheBytesAsTheyAre) {
  Run(Native(NativeId::ConsoleWrite, S("ab")) + Native(NativeId::ConsoleWrite, S("")) +
      Native(NativeId::ConsoleWrite, S("c\r\n\x82\xa0")));
  ASSERT_FALSE(HasFatalFailure());
  // Nothing is put between two writes and nothing is converted: the empty text adds no line, and
  // the line break and the two cp932 bytes arrive as the script gave them.
  EXPECT_EQ(console.output, "abc\r\n\x82\xa0");
  EXPECT_FALSE(State().imageChanged);
}

TEST_F(NativesFixture, OnlyANewTextAsksForARebuild) {
  Run(Native(NativeId::SetCharacterFont, S("MS Gothic") + I(12)) +
      Native(NativeId::SetCharacterTextColor, I(-1)));
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(engine->Text().textFace, "MS Gothic");
  EXPECT_EQ(engine->Text().textPointSize, 12);
  // A colour of -1 selects the default. Font and colour are only kept for the next build of the
  // picture and do not ask for one themselves.
  EXPECT_EQ(engine->Text().textColor, kTextColorDefault);
  EXPECT_FALSE(State().imageChanged);

  Run(Native(NativeId::SetCharacterTextColor, I(0x0000FF)) +
      Native(NativeId::SetCharacterText, S("Hi") + I(1) + I(2) + I(30) + I(40) + I(0x25)));
  ASSERT_FALSE(HasFatalFailure());
  // Valid only until the next Run, which replaces the engine this refers to.
  const TextState& t = engine->Text();
  EXPECT_EQ(t.textColor, 0x0000FFu);
  EXPECT_EQ(t.text, "Hi");
  EXPECT_EQ(t.textRect, (Rect{1, 2, 30, 40}));
  EXPECT_EQ(t.textFormat, 0x25u);
  EXPECT_TRUE(State().imageChanged);

  // This Run has a new engine whose text is empty already, and setting an empty text still marks
  // the image. The native does not compare the new text with the old one.
  Run(Native(NativeId::SetCharacterText, S("") + I(0) + I(0) + I(0) + I(0) + I(0)));
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(engine->Text().text.empty());
  EXPECT_TRUE(State().imageChanged);
}

}  // namespace
}  // namespace pellamy
