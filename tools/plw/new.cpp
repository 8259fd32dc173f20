/*
 * Makes a new folder holding a small character that can be built: four bitmaps in art/, a module
 * source and a read-me. New turns its argument into a folder path and a base name, refuses a
 * folder that already has content, then writes the pictures, the source and the read-me in that
 * order. The pictures come from functions that give one colour per pixel, which BitmapFile calls
 * over the whole grid and packs into file bytes. SourceText and ReadMeText repeat sizes, file
 * names, the key colour and command ids as plain text, so a change to the art or to New has to be
 * carried over there by hand. A failed write stops the run and leaves the earlier files in place.
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host/file_io.h"
#include "host/file_names.h"
#include "tools/plw/commands.h"

namespace pellamy::plw {

namespace {

namespace fs = std::filesystem;

// Returns the status as well, so that New can answer a bad argument in one statement: 2 for wrong
// usage, against 1 for a failure on disk.
int NewUsage() {
  std::fprintf(stderr,
               "usage: plw new NAME   make a folder NAME with a small character to start from\n");
  return 2;
}

// ---- The art: three 48 x 48 pictures of a round pebble ------------------------

constexpr int kSize = 48;
// Colours are 0xRRGGBB. This one has to match the "key #FF00FF" of the image lines in SourceText,
// and no painted colour may equal it, or those pixels would turn transparent.
constexpr uint32_t kKey = 0xFF00FF;  // transparent in every picture
constexpr uint32_t kBody = 0x5AA05A;
constexpr uint32_t kBelly = 0xB4DCA0;
constexpr uint32_t kInk = 0x28281E;
constexpr uint32_t kCheek = 0xF08C8C;

// Open and Closed differ in the eyes alone; Happy also gets cheeks and a wider mouth.
enum class Face { Open, Closed, Happy };

// Tests the parts from front to back and returns at the first hit, so the order of the tests is
// the order of the layers: eyes, cheeks and mouth lie over the belly, and the belly over the body.
uint32_t PebblePixel(Face face, int x, int y) {
  const double dx = x - 23.5, dy = y - 26.5;
  // An ellipse with radii 21 and 19 around (23.5, 26.5): it fills columns 3 to 44 and rows 8 to
  // 45, clear of the picture's border.
  if (dx * dx / (21.0 * 21.0) + dy * dy / (19.0 * 19.0) > 1.0) return kKey;
  // Eyes at (16, 22) and (31, 22).
  for (int eyeX : {16, 31}) {
    const int ex = x - eyeX, ey = y - 22;
    switch (face) {
      case Face::Open:
        // A limit of 6 takes in offsets such as (2, 1), which give 5, but not (2, 2), which give
        // 8: a 5 x 5 square without its corners.
        if (ex * ex + ey * ey <= 6) return kInk;
        break;
      case Face::Closed:
        if (ey == 0 && ex >= -3 && ex <= 3) return kInk;
        break;
      case Face::Happy:  // an arch: ^ ^
        if (ey == -std::abs(ex) + 1 && ex >= -3 && ex <= 3) return kInk;
        break;
    }
  }
  if (face == Face::Happy && (x - 11) * (x - 11) + (y - 29) * (y - 29) <= 5) return kCheek;
  if (face == Face::Happy && (x - 36) * (x - 36) + (y - 29) * (y - 29) <= 5) return kCheek;
  // A mouth: a short line, a wide smile when happy.
  const int mouthHalf = face == Face::Happy ? 5 : 2;
  // Rows count downward, so the smile's middle, columns 21 to 25, sits on row 32 and its ends, out
  // to columns 18 and 28, on row 31.
  const int mouthY = face == Face::Happy ? 31 + (std::abs(x - 23) <= 2 ? 1 : 0) : 31;
  if (y == mouthY && std::abs(x - 23) <= mouthHalf) return kInk;
  const double bx = x - 23.5, by = y - 36.0;
  // The belly spans rows 30 to 42 and so takes in the mouth's rows; tested any earlier, it would
  // paint over the mouth.
  if (bx * bx / 100.0 + by * by / 36.0 <= 1.0) return kBelly;
  return kBody;
}

// The speech bubble above the pebble: 96 x 40, a rounded box with its tail
// at the bottom, pointing down at the pebble's head.
constexpr int kBubbleWidth = 96;
constexpr int kBubbleHeight = 40;
constexpr int kBubbleBox = 34;  // rows of the box; the tail below
constexpr uint32_t kPaper = 0xFFFFFF;

// Also answers for points beyond the picture, which BubblePixel asks about when it looks at the
// neighbours of a border pixel.
bool InBubble(int x, int y) {
  if (x < 0 || y < 0 || x >= kBubbleWidth || y >= kBubbleHeight) return false;
  // The tail narrows in whole pixels: row 34 allows 30 / 5 = 6 columns either side of column 48,
  // and row 39 allows 0, which leaves a single pixel as the tip.
  if (y >= kBubbleBox) return std::abs(x - kBubbleWidth / 2) * 5 <= (kBubbleHeight - 1 - y) * 6;
  constexpr int r = 8;
  // (cx, cy) is the point nearest to (x, y) in the box shrunk by r on all sides, and a pixel
  // belongs to the box when it is within r of that point. At the corner (2, 2) the nearest point
  // is (8, 8) and 36 + 36 = 72 exceeds 64, so it is cut off; (3, 3) gives 50 and stays.
  const int cx = x < r ? r : (x >= kBubbleWidth - r ? kBubbleWidth - 1 - r : x);
  const int cy = y < r ? r : (y >= kBubbleBox - r ? kBubbleBox - 1 - r : y);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

uint32_t BubblePixel(int x, int y) {
  if (!InBubble(x, y)) return kKey;
  // The outline is the shape's own outermost pixels, so it adds nothing to the size. Where the
  // tail joins the box, the pixels of row 33 have shape below them and stay paper, which leaves
  // the bubble open into its tail.
  const bool edge =
      !InBubble(x - 1, y) || !InBubble(x + 1, y) || !InBubble(x, y - 1) || !InBubble(x, y + 1);
  return edge ? kInk : kPaper;
}

// A 24-bit bitmap file, rows bottom first: the format every plw reads.
template <typename Pixel>
std::vector<uint8_t> BitmapFile(int width, int height, Pixel pixel) {
  // Bitmap rows are padded to a multiple of 4 bytes: 48 pixels take 144 bytes and need no padding,
  // while 50 would take 150 and be padded to 152.
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  // 54 is the 14-byte file header plus the 40-byte info header. The zero fill supplies the row
  // padding and the header fields not set below, among them compression, where 0 means
  // uncompressed.
  std::vector<uint8_t> file(54 + stride * height, 0);
  // Stores the low bytes of v lowest first, as the format wants on any machine: put(10, 54, 4)
  // writes 36 00 00 00 in hex.
  auto put = [&file](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put(2, static_cast<uint32_t>(file.size()), 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, static_cast<uint32_t>(width), 4);
  put(22, static_cast<uint32_t>(height), 4);
  put(26, 1, 2);
  put(28, 24, 2);
  for (int y = 0; y < height; ++y) {
    // A positive height in the header means bottom row first, so picture row 0 goes to the last
    // row of the file.
    uint8_t* row = &file[54 + static_cast<size_t>(height - 1 - y) * stride];
    for (int x = 0; x < width; ++x) {
      const uint32_t c = pixel(x, y);
      // Pixels are stored blue, green, red: kCheek, 0xF08C8C, becomes 8C 8C F0.
      row[3 * x] = static_cast<uint8_t>(c);
      row[3 * x + 1] = static_cast<uint8_t>(c >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(c >> 16);
    }
  }
  return file;
}

// ---- The source and the read-me -----------------------------------------------

// The module's name: the folder's own name, as far as a module name and a
// text of the language hold it without escapes.
std::string ModuleNameFor(const std::string& base) {
  constexpr size_t kNameMax = 32;
  std::string name;
  for (char c : base) {
    // Bytes outside printable ASCII are dropped, not replaced, whether char is signed or not.
    // Quotes and backslashes would disturb the quoted module line, and a line break would end the
    // comment that opens the source.
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && name.size() < kNameMax) name += c;
  }
  // A folder name with no usable character still yields a name for the module line.
  return name.empty() ? "New character" : name;
}

// base goes into file names and commands, name into text for people. The layout numbers follow the
// art: the window is 96 wide as the bubble and 40 + 48 = 88 high, and the pebble stands at x = (96
// - 48) / 2 = 24, y = 40, right under it. The characters )" end a raw string, so the module text
// must not contain them.
std::string SourceText(const std::string& base, const std::string& name) {
  return "// " + name + R"(: a small character to start from, made by plw new.
//
//   plw build )" +
         base + ".pel -o " + base + R"(.plw     build the module
//   pellamy --watch )" +
         base + R"(.pel               run it, and build and load it
//                                        again on every save
//
// It stands on the kit (docs/kit.md): the stage on the window's top edge,
// the animation player, the walker, the fall when the window changes and
// the speech bubble. The language is described in docs/language.md, the
// natives in docs/natives.md.

include "kit.pel"

module  ")" +
         name + R"("
credit  "Made with plw new"
version "1.0"
comment "Click me; right-click for my menu."

// The pictures: bitmaps in art/, magenta is transparent.
const Idle = 1
const Blink = 2
const Happy = 3
const Bubble = 4
image Idle   "art/idle.bmp"   key #FF00FF     // 48 x 48
image Blink  "art/blink.bmp"  key #FF00FF
image Happy  "art/happy.bmp"  key #FF00FF
image Bubble "art/bubble.bmp" key #FF00FF     // 96 x 40, its tail at the bottom

// The animations: each frame a picture and the ticks (100 ms) it shows.
const Idling = 0
const Smiling = 1

// The right-click menu: command ids arrive in OnMenuItemSelected.
const MainMenu = 1
const CmdStill = 10
const CmdReset = 11
menu MainMenu {
  item CmdStill "&Stay still"
  separator
  item CmdReset "&Reset the count"
}

const RightButton = 2
const Speed = 2             // pixels a tick along the edge

var clicks: int             // kept in the settings file between runs
var still: int              // the menu's "Stay still", kept too

// Says the count in the bubble for two seconds.
proc SayCount() { BubbleSay("Clicks: " + FormatDecimal(clicks, 0), 20) }

event OnLoad(ref keep: int) {
  clicks = QuerySettingInt("Clicks", 0)
  still = QuerySettingInt("Still", 0)
  StageSetup(96, 88, 0)                  // the window: the bubble above the pebble
  AnimDefine(Idling)   AnimFrame(Idle, 38)  AnimFrame(Blink, 2)
  AnimDefine(Smiling)  AnimFrame(Happy, 10)
  AnimSetPlace(0, 24, 40)                // placement 0: the pebble
  AnimPlay(Idling, 1)                    // looping
  BubbleSetup(1, Bubble, 0, 0, 4, 6)     // placement 1: the bubble; its margins
  if !still { WalkStart(Speed) }
  SetMenuItemChecked(MainMenu, CmdStill, still)
  SetInterval(1)                         // OnInterval every tick (100 ms)
}

event OnInterval() {
  if AnimDone() { AnimPlay(Idling, 1) }  // idling again after a smile
  KitTick()
}

event OnTargetChanged(state: int) {
  FallTargetChanged(state)
  StagePlace()
}

event OnClick(button: int, x: int, y: int) {
  if button == RightButton {
    ShowPopupMenu(MainMenu)
    return
  }
  clicks += 1
  WriteSettingInt("Clicks", clicks)
  AnimRestart(Smiling, 0)                // once
  SayCount()
}

event OnMenuItemSelected(menu: int, command: int) {
  if command == CmdStill {
    still = !still
    SetMenuItemChecked(MainMenu, CmdStill, still)
    WriteSettingInt("Still", still)
    if still { WalkStop() } else { WalkStart(Speed) }
  } else if command == CmdReset {
    clicks = 0
    WriteSettingInt("Clicks", 0)
    SayCount()
  }
}
)";
}

// The sample commands depend on SourceText: --pick 10 is CmdStill, button 2 is RightButton, and
// the click at 48,64 lands on the pebble, at (24, 24) within its picture.
std::string ReadMeText(const std::string& base, const std::string& name) {
  const std::string module = base + ".plw";
  return "# " + name + R"(

A small character made by `plw new`: a pebble that walks along the top edge
of the window you work in and blinks, smiles and says how often it was
clicked (a count kept in the host's settings file), and has a right-click
menu. Its source is `)" +
         base + R"(.pel`, built on the kit's behaviours; its pictures are in `art/`.

Build it and run it:

```
plw build )" +
         base + ".pel -o " + module + R"(
pellamy )" +
         module + R"(                 # pellamy.exe on Windows
```

Or let the host build it, run it, and build and load it again on every
save of the source or of its pictures (the clicks counted so far carry over):

```
pellamy --watch )" +
         base + R"(.pel
```

Without a desktop, `plw run` runs it headless, keeping its values in a
settings file of its own (here `try.ini`) as the host keeps them in its
own: two seconds of walking, a click, then the menu's "Stay still", with
what the window shows after each event:

```
plw run --settings try.ini --target 100,100,400,300 --ticks 20 --click 0,48,64 --pick 10 --click 2,48,64 --trace )" +
         module + R"(
```

A picture of the character as it stands after a click (the Linux `plw`;
the Windows one writes no pictures):

```
plw run --settings try.ini --target 100,100,400,300 --ticks 2 --click 0,48,64 --snapshot look.png )" +
         module + R"(
```

Its code and tables, with the names of the source:

```
plw dump )" +
         module + R"(
```
)";
}

bool WriteText(const fs::path& path, const std::string& text) {
  return WriteWholeFile(NativePathText(path), reinterpret_cast<const uint8_t*>(text.data()),
                        text.size());
}

}  // namespace

// argv[0] is NAME itself, since main strips the program and command names. A leading '-' is
// refused so that a mistyped option does not become a folder.
int New(int argc, char** argv) {
  if (argc != 1 || argv[0][0] == '-' || argv[0][0] == '\0') return NewUsage();
  const fs::path folder = NativeFilePath(argv[0]);
  // For "pets/blob" this gives "blob". With a trailing slash the normal form ends in an empty file
  // name, and the parent path below then yields "blob".
  std::string base = NativePathText(folder.lexically_normal().filename());
  if (base.empty() || base == "." || base == "..") {
    base = NativePathText(folder.lexically_normal().parent_path().filename());
  }
  // Still without a name of its own here are ".", ".." and the root folder, which could not name
  // the source file.
  if (base.empty() || base == "." || base == "..") return NewUsage();
  // The overloads taking an error code report failure without throwing. An existing empty folder
  // is accepted; one whose content cannot be read counts as not empty, because is_empty returns
  // false on an error.
  std::error_code error;
  // An author's work is never overwritten.
  if (fs::exists(folder, error) && !fs::is_empty(folder, error)) {
    std::fprintf(stderr, "plw: '%s' exists and is not empty\n", argv[0]);
    return 1;
  }
  // Makes the new folder and any missing parents too, as art lies inside it. Success clears the
  // error code, so the test below sees this call's result.
  fs::create_directories(folder / "art", error);
  if (error) {
    std::fprintf(stderr, "plw: cannot make '%s'\n", NativePathText(folder / "art").c_str());
    return 1;
  }
  const std::string name = ModuleNameFor(base);
  auto pebble = [](Face face) {
    // Fixes the face, leaving the (x, y) function that BitmapFile expects.
    return BitmapFile(kSize, kSize, [face](int x, int y) { return PebblePixel(face, x, y); });
  };
  // Owns its bytes. All four pictures are drawn into the list before the first one is written, and
  // the list lives until the loop ends.
  struct Picture {
    const char* file;
    std::vector<uint8_t> bytes;
  };
  for (const Picture& p :
       {Picture{"idle.bmp", pebble(Face::Open)}, Picture{"blink.bmp", pebble(Face::Closed)},
        Picture{"happy.bmp", pebble(Face::Happy)},
        Picture{"bubble.bmp", BitmapFile(kBubbleWidth, kBubbleHeight, BubblePixel)}}) {
    const std::vector<uint8_t>& bytes = p.bytes;
    const fs::path path = folder / "art" / p.file;
    if (!WriteWholeFile(NativePathText(path), bytes.data(), bytes.size())) {
      std::fprintf(stderr, "plw: cannot write '%s'\n", NativePathText(path).c_str());
      return 1;
    }
  }
  // The source is named after its folder: "pets/blob" gets "pets/blob/blob.pel", the name that the
  // commands in both texts use.
  const fs::path source = folder / NativeFilePath(base + ".pel");
  const fs::path readMe = folder / "README.md";
  for (const auto& [path, text] :
       {std::pair{source, SourceText(base, name)}, std::pair{readMe, ReadMeText(base, name)}}) {
    if (!WriteText(path, text)) {
      std::fprintf(stderr, "plw: cannot write '%s'\n", NativePathText(path).c_str());
      return 1;
    }
  }
  // Standard output gets just the path of the source, and only on success; the errors above go to
  // standard error.
  std::printf("%s\n", NativePathText(source).c_str());
  return 0;
}

}  // namespace pellamy::plw
