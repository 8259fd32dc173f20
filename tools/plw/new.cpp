/*
 * Makes a starter folder for a character: three drawn bitmaps, a module source and a read-me. New
 * settles the folder's name first, refuses a place already in use, then writes the pictures before
 * the texts. PebblePixel decides one pixel, BitmapFile turns a whole face into file bytes, and
 * SourceText and ReadMeText fill the names into fixed text. The parts depend on each other by
 * value: the source names the picture files, their key colour and their size, and the read-me's
 * sample run uses a menu id from the source.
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

int NewUsage() {
  std::fprintf(stderr,
               "usage: plw new NAME   make a folder NAME with a small character to start from\n");
  return 2;
}

// ---- The art: three 48 x 48 pictures of a round pebble ------------------------

constexpr int kSize = 48;
// Colours are 0xRRGGBB. This one must stay equal to the key #FF00FF that SourceText writes for
// each image, or the background would show.
constexpr uint32_t kKey = 0xFF00FF;  // transparent in every picture
constexpr uint32_t kBody = 0x5AA05A;
constexpr uint32_t kBelly = 0xB4DCA0;
constexpr uint32_t kInk = 0x28281E;
constexpr uint32_t kCheek = 0xF08C8C;

enum class Face { Open, Closed, Happy };

// The tests run from the front layer to the back, and the first that matches gives the colour. The
// mouth, for one, has to come before the belly, since row 31 crosses the belly's ellipse and would
// be painted over. y counts downwards from the top row.
uint32_t PebblePixel(Face face, int x, int y) {
  const double dx = x - 23.5, dy = y - 26.5;
  // Half-axes of 21 and 19 around (23.5, 26.5) fill columns 3 to 44 and rows 8 to 45, which leaves
  // a transparent margin on every side of the 48 x 48 picture.
  if (dx * dx / (21.0 * 21.0) + dy * dy / (19.0 * 19.0) > 1.0) return kKey;
  // Eyes at (16, 22) and (31, 22).
  for (int eyeX : {16, 31}) {
    const int ex = x - eyeX, ey = y - 22;
    switch (face) {
      case Face::Open:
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
  // Happy lowers the middle five columns by one: columns 21 to 25 sit on row 32, the three on
  // either side on row 31, so the ends curve up.
  const int mouthY = face == Face::Happy ? 31 + (std::abs(x - 23) <= 2 ? 1 : 0) : 31;
  if (y == mouthY && std::abs(x - 23) <= mouthHalf) return kInk;
  const double bx = x - 23.5, by = y - 36.0;
  if (bx * bx / 100.0 + by * by / 36.0 <= 1.0) return kBelly;
  return kBody;
}

// A 24-bit bitmap file, rows bottom first: the format every plw reads.
std::vector<uint8_t> BitmapFile(Face face) {
  // Bitmap rows are padded to a multiple of 4 bytes. 48 pixels take 144, already a multiple, so
  // the file has 54 + 144 * 48 = 6966 bytes; another kSize may need the padding.
  const size_t stride = (kSize * 3 + 3) & ~size_t{3};
  std::vector<uint8_t> file(54 + stride * kSize, 0);
  // Stores the low bytes of v lowest first, as the format wants: 6966 is 0x1B36, so file[2] gets
  // 0x36 and file[3] gets 0x1B.
  auto put = [&file](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put(2, static_cast<uint32_t>(file.size()), 4);
  // The pixels start after the 14-byte file header and the 40-byte info header. Fields not set
  // here stay zero, which for the compression field means plain pixels.
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, kSize, 4);
  put(22, kSize, 4);
  put(26, 1, 2);
  put(28, 24, 2);
  for (int y = 0; y < kSize; ++y) {
    // A positive height means that the bottom row comes first, so y 0 goes to the last row of the
    // file.
    uint8_t* row = &file[54 + static_cast<size_t>(kSize - 1 - y) * stride];
    for (int x = 0; x < kSize; ++x) {
      const uint32_t c = PebblePixel(face, x, y);
      // Stored as blue, green, red: the cheek 0xF08C8C becomes 8C 8C F0.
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
    // Non-ASCII bytes fail the range test whether char is signed or not. Quotes and backslashes
    // are dropped because SourceText puts the name between quotes unescaped. Past 32 characters
    // the rest is dropped.
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && name.size() < kNameMax) name += c;
  }
  return name.empty() ? "New character" : name;
}

std::string SourceText(const std::string& base, const std::string& name) {
  return "// " + name + R"(: a small character to start from, made by plw new.
//
//   plw build )" +
         base + ".pel -o " + base + R"(.plw     build the module
//   pellamy --watch )" +
         base + R"(.pel               run it, and build and load it
//                                        again on every save
//
// The language is described in docs/language.md, the natives in
// docs/natives.md.

module  ")" +
         name + R"("
credit  "Made with plw new"
version "1.0"
comment "Click me; right-click for my menu."

// The pictures: 48 x 48 bitmaps in art/, magenta is transparent.
const Idle = 1
const Blink = 2
const Happy = 3
image Idle  "art/idle.bmp"  key #FF00FF
image Blink "art/blink.bmp" key #FF00FF
image Happy "art/happy.bmp" key #FF00FF

// The right-click menu: command ids arrive in OnMenuItemSelected.
const MainMenu = 1
const CmdStill = 10
const CmdReset = 11
menu MainMenu {
  item CmdStill "&Stay still"
  separator
  item CmdReset "&Reset the count"
}

const FromRightEdge = 1     // anchor: x counts from the target's right edge
const RightButton = 2

var clicks: int             // kept in the settings file between runs
var still: int              // the menu's "Stay still", kept too
var tick: int
var happy: int              // ticks left with the happy face

// The picture of this moment: a blink now and then, a bob while idle.
proc Draw() {
  var picture: int = Idle
  if happy > 0 {
    picture = Happy
  } else if tick % 40 == 0 {
    picture = Blink
  }
  var bob: int = 0
  if !still && (tick / 5) % 2 == 1 { bob = 1 }
  SetPlacement(0, picture, 0, bob)
}

event OnLoad(ref keep: int) {
  clicks = QuerySettingInt("Clicks", 0)
  still = QuerySettingInt("Still", 0)
  SetAnchor(FromRightEdge)
  SetCharacterBounds(-64, -48, 48, 48)   // above the target's top right corner
  AddPlacement(Idle, 0, 0)
  SetMenuItemChecked(MainMenu, CmdStill, still)
  SetInterval(1)                         // OnInterval every tick (100 ms)
}

event OnInterval() {
  tick += 1
  if happy > 0 { happy -= 1 }
  Draw()
}

event OnClick(button: int, x: int, y: int) {
  if button == RightButton {
    ShowPopupMenu(MainMenu)
    return
  }
  clicks += 1
  happy = 10
  WriteSettingInt("Clicks", clicks)
  Draw()
}

event OnMenuItemSelected(menu: int, command: int) {
  if command == CmdStill {
    still = !still
    SetMenuItemChecked(MainMenu, CmdStill, still)
    WriteSettingInt("Still", still)
  } else if command == CmdReset {
    clicks = 0
    WriteSettingInt("Clicks", 0)
  }
}
)";
}

// The sample run's --pick 10 is CmdStill in SourceText, and its 20 ticks of 100 ms are the two
// seconds the text speaks of; change them together.
std::string ReadMeText(const std::string& base, const std::string& name) {
  return "# " + name + R"(

A small character made by `plw new`: a pebble that bobs and blinks, smiles
when clicked (and counts the clicks in the host's settings file), and has a
right-click menu. Its source is `)" +
         base + R"(.pel`, its pictures are in `art/`.

Build it and run it:

```
plw build )" +
         base + ".pel -o " + base + R"(.plw
pellamy )" +
         base + R"(.plw                 # pellamy.exe on Windows
```

Or let the host build it, run it, and build and load it again on every
save of the source or of its pictures (the clicks counted so far carry over):

```
pellamy --watch )" +
         base + R"(.pel
```

Without a desktop, `plw run` runs it headless: two seconds of animation, a
click, then the menu's "Stay still":

```
plw run --target 100,100,400,300 --ticks 20 --click 0,24,24 --pick 10 --click 2,24,24 )" +
         base + R"(.plw
```
)";
}

bool WriteText(const fs::path& path, const std::string& text) {
  return WriteWholeFile(NativePathText(path), reinterpret_cast<const uint8_t*>(text.data()),
                        text.size());
}

}  // namespace

int New(int argc, char** argv) {
  // A leading dash is refused, so plw new --help prints the usage instead of making a folder.
  if (argc != 1 || argv[0][0] == '-' || argv[0][0] == '\0') return NewUsage();
  const fs::path folder = NativeFilePath(argv[0]);
  std::string base = NativePathText(folder.lexically_normal().filename());
  // A trailing slash leaves the file name empty: for pets/bob/ the parent path pets/bob yields
  // bob. Paths such as . or / still name nothing and are refused below.
  if (base.empty() || base == "." || base == "..") {
    base = NativePathText(folder.lexically_normal().parent_path().filename());
  }
  if (base.empty() || base == "." || base == "..") return NewUsage();
  std::error_code error;
  // An author's work is never overwritten.
  if (fs::exists(folder, error) && !fs::is_empty(folder, error)) {
    std::fprintf(stderr, "plw: '%s' exists and is not empty\n", argv[0]);
    return 1;
  }
  // Makes missing parents as well. error is set anew here, so what the checks above left in it
  // does not count.
  fs::create_directories(folder / "art", error);
  if (error) {
    std::fprintf(stderr, "plw: cannot make '%s'\n", NativePathText(folder / "art").c_str());
    return 1;
  }
  const std::string name = ModuleNameFor(base);
  struct Picture {
    const char* file;
    Face face;
  };
  for (const Picture& p : {Picture{"idle.bmp", Face::Open}, Picture{"blink.bmp", Face::Closed},
                           Picture{"happy.bmp", Face::Happy}}) {
    const std::vector<uint8_t> bytes = BitmapFile(p.face);
    const fs::path path = folder / "art" / p.file;
    if (!WriteWholeFile(NativePathText(path), bytes.data(), bytes.size())) {
      std::fprintf(stderr, "plw: cannot write '%s'\n", NativePathText(path).c_str());
      return 1;
    }
  }
  const fs::path source = folder / NativeFilePath(base + ".pel");
  const fs::path readMe = folder / "README.md";
  for (const auto& [path, text] :
       {std::pair{source, SourceText(base, name)}, std::pair{readMe, ReadMeText(base, name)}}) {
    if (!WriteText(path, text)) {
      std::fprintf(stderr, "plw: cannot write '%s'\n", NativePathText(path).c_str());
      return 1;
    }
  }
  std::printf("%s\n", NativePathText(source).c_str());
  return 0;
}

}  // namespace pellamy::plw
