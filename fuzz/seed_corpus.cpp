// Writes the seed corpora of the fuzz targets: valid inputs made by the
// module writer, the module-language programs of the tests and the samples
// compiled, bitmap files of every form LoadImageFile reads, settings files,
// and module sources; plus a dictionary for the source target.
//
//   fuzz_seed_corpus OUT LANG_DIR [SOURCE.pel | MODULE.plw | FOLDER]...
//
// OUT gets one folder per target (load, run, bitmap, profile, compile,
// dump) and compile.dict.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/file_io.h"
#include "tests/support/module_fixture.h"
#include "tests/support/token_builder.h"
#include "engine/tokens.h"
#include "fuzz/fixtures.h"
#include "module/format.h"
#include "module/module_writer.h"
#include "natives/native_catalog.h"
#include "tools/plw/compiler/compiler.h"
#include "tools/plw/compiler/diagnostics.h"

namespace pellamy::fuzz {
namespace {

namespace fs = std::filesystem;
using Blob = std::vector<uint8_t>;

// Root of the output tree. main sets it before the first Put, and Put, ArtModule and Dictionary
// build their paths from it.
fs::path out;
// Counts successful Put calls, not distinct files, so a name put twice in one target folder counts
// twice.
int written = 0;

// Every seed goes through here; target is the folder name under out. A failed write ends the
// program with status 1, so a run that reaches its closing message has lost no seed on the way.
void Put(const char* target, const std::string& name, const Blob& bytes) {
  const fs::path folder = out / target;
  fs::create_directories(folder);
  if (!WriteWholeFile((folder / name).string(), bytes.data(), bytes.size())) {
    std::fprintf(stderr, "fuzz_seed_corpus: cannot write %s\n", (folder / name).string().c_str());
    std::exit(1);
  }
  ++written;
}

// Copies by iterator over the string's whole length, so NUL bytes inside a settings seed survive.
Blob Text(const std::string& s) { return Blob(s.begin(), s.end()); }

// A module both ways to the loader and the runner.
void PutModule(const std::string& name, const ModuleWriter& w) {
  Put("load", name + ".plw", w.Build(false));
  // The loader's compressed seed uses Build's default parse, while the runner and the dump get the
  // greedy one, so the corpora hold streams from two ways of compressing the same module.
  Put("load", name + "-z.plw", w.Build(true));
  Put("run", name + ".plw", w.Build(false));
  Put("run", name + "-z.plw", w.Build(true, ParseMode::Greedy));
  Put("dump", name + ".plw", w.Build(false));
  Put("dump", name + "-z.plw", w.Build(true, ParseMode::Greedy));
}

// For modules that are already built: the bytes are kept as they stand, with no "-z" twin, and
// name already carries its extension.
void PutModuleFile(const std::string& name, const Blob& file) {
  Put("load", name, file);
  Put("run", name, file);
  Put("dump", name, file);
}

// ---- Modules from the writer --------------------------------------------

ModuleWriter::Image Picture(int32_t id, int32_t width, int32_t height, bool trueColor) {
  ModuleWriter::Image image;
  image.id = id;
  image.width = width;
  image.height = height;
  const int32_t bits = trueColor ? 24 : 8;
  const size_t stride = ImageRowStride(width, bits);
  // Rows are padded to the stride. Filling with zeros first gives the padding bytes, which the
  // loop below never reaches, a fixed value.
  image.rows.assign(stride * static_cast<size_t>(height), 0);
  for (int32_t y = 0; y < height; ++y) {
    // x counts bytes, not pixels: a true-colour row 5 pixels wide has 15 of them. Values stay
    // within 0..7, which fits the eight palette entries of the Tables module. At x=1, y=0 the byte
    // is 1 + 3 % 7 = 4; wherever x + y is a multiple of 4 it is 0.
    for (int32_t x = 0; x < width * bits / 8; ++x) {
      image.rows[static_cast<size_t>(y) * stride + static_cast<size_t>(x)] =
          static_cast<uint8_t>((x + y) % 4 == 0 ? 0 : 1 + (x * 3 + y) % 7);
    }
  }
  // Black, or index 0 in its first byte; the pattern above puts zeros in the picture for it to
  // match. A caller may replace the key afterwards, as the TrueColour module does.
  image.key = {0, 0, 0};
  return image;
}

void WriterModules() {
  using namespace tb;
  auto intVar = [](int32_t i) { return Var(tok::kModuleInt, i); };
  auto strVar = [](int32_t i) { return Var(tok::kModuleString, i); };
  auto native = [](NativeId id, const Code& args = {}) { return NativeStatement(ToInt(id), args); };

  {
    // The smallest module here: a single procedure that returns at once. It is procedure 0, which
    // onLoad names.
    ModuleWriter w = test::OneProcedureModule("Bare", Return());
    w.onLoad = 0;
    PutModule("bare", w);
  }
  {
    // Every table: events, sounds, menus, icons, reals, several images.
    ModuleWriter w;
    w.moduleName = "Tables";
    w.creditText = "fuzz";
    w.versionText = "1";
    w.comment = "every table";
    w.intCount = 4;
    w.uintCount = 2;
    w.stringCount = 3;
    w.realCount = 2;
    w.paletteInUse = 8;
    // The first component climbs in steps of 30, from 0 to 210, so it stays within a byte and the
    // eight colours all differ.
    for (size_t i = 0; i < 8; ++i) w.palette[i] = {static_cast<uint8_t>(i * 30), 0x20, 0x90, 0};
    w.images.push_back(Picture(0, 8, 6, false));
    w.images.push_back(Picture(5, 3, 9, false));
    // A second image with id 5, and the ids skip 1 to 4, so lookups by id meet both a duplicate
    // and a gap.
    w.images.push_back(Picture(5, 1, 1, false));
    // Each p.Procedure call below gives the index of a new procedure, and the p.Put calls that
    // follow it supply that procedure's body. Moving a Put across a Procedure call would move the
    // statement into another body.
    Program p(w);
    ModuleWriter::Procedure load;
    load.intLocals = 2;
    load.stringLocals = 1;
    load.realLocals = 1;
    // The parameter arrives through reference slot 0, so intRefs has to be at least 1. The body
    // writes 1 to that slot before it returns.
    load.parameters = {tok::VariableToken(tok::kRefInt, 0)};
    load.intRefs = 1;
    w.onLoad = p.Procedure(load);
    // Gives 3 * (4 + 5) = 27. The parentheses need tokens of their own, because kMul is level 11
    // and kAdd level 10: without them the stream would read as 3 * 4 + 5 = 17.
    p.Put(Assign(intVar(0), Bin(Int(3), tok::kMul, Paren(Bin(Int(4), tok::kAdd, Int(5))))));
    p.Put(StrAssign(strVar(0), Str("abc")));
    // Appends the variable to itself, "abc" becoming "abcabc", so the source and the target of the
    // append are the same string.
    p.Put(StrAppend(strVar(0), StrRef(strVar(0))));
    p.Put(native(NativeId::AddPlacement, Expr(Int(0)) + Expr(Int(1)) + Expr(Int(2))));
    // Places id 5, the one that two images share.
    p.Put(native(NativeId::AddPlacement, Expr(Int(5)) + Expr(Int(4)) + Expr(Int(0))));
    p.Put(native(NativeId::SetCharacterSize, Expr(Int(16)) + Expr(Int(16))));
    p.Put(native(NativeId::SetInterval, Expr(Int(2))));
    p.Put(Assign(Var(tok::kRefInt, 0), Int(1)));
    p.Put(Return());
    w.onInterval = p.Procedure({});
    // A forward jump whose target is not known yet; loop keeps the place to patch. The body runs
    // at most once per call, and only while variable 1 is below 3, so counting up from 0 it runs
    // on three calls and is skipped from then on.
    const size_t loop = p.JumpIfFalse(Bin(Ref(intVar(1)), tok::kLt, Int(3)));
    p.Put(Let(tok::kAddAssign, intVar(1), Int(1)));
    p.Put(native(NativeId::DeletePlacement, Expr(Int(0))));
    // Has to follow the last statement of the body and come before Return, so that the jump lands
    // on Return whether the body ran or not.
    p.Patch(loop, p.Here());
    p.Put(Return());
    ModuleWriter::Procedure click;
    click.intLocals = 3;
    // The three arguments land in integer locals 0 to 2, which is why intLocals is 3. The body
    // returns the second of them.
    click.parameters = {tok::VariableToken(tok::kLocalInt, 0),
                        tok::VariableToken(tok::kLocalInt, 1),
                        tok::VariableToken(tok::kLocalInt, 2)};
    const int32_t onClick = p.Procedure(click);
    p.Put(native(NativeId::ShowPopupMenu, Expr(Int(1))));
    p.Put(ReturnInt(Ref(Var(tok::kLocalInt, 1))));
    w.onUnload = p.Procedure({});
    p.Put(ReturnString(Str("bye")));
    w.withEvents = true;
    // One handler serves positions 1, 2 and 8. Procedure indices start at 0, so -1 cannot name one
    // and marks an event without a handler.
    w.events = {-1, onClick, onClick, -1, -1, -1, -1, -1, onClick};
    w.withSounds = true;
    w.sounds.push_back({7, MakeWaveFile(32)});
    // Id 1 is the menu that the click handler shows, so a click leads into the menu code with a
    // real menu behind it.
    ModuleWriter::Menu menu;
    menu.id = 1;
    menu.entries.push_back({false, "Wave", 10, 0, {}});
    menu.entries.push_back({false, "Odd", 11, fmt::kMenuChecked, {}});
    ModuleWriter::MenuNode sub{true, "More", 0, 0, {}};
    sub.children.push_back({false, "Deep", 20, fmt::kMenuGrayed, {}});
    // push_back copies sub, so its child has to be added before this line; one added later would
    // not reach the menu.
    menu.entries.push_back(sub);
    w.menus.push_back(menu);
    const Blob icon = MakeBitmapFile({.width = 16, .height = 16, .bitsPerPixel = 24});
    // Skips the 14-byte file header of the bitmap: the icon is stored from its info header onward.
    w.icons[fmt::kIconSmall] = Blob(icon.begin() + 14, icon.end());
    PutModule("tables", w);
  }
  {
    ModuleWriter w;
    w.moduleName = "TrueColour";
    w.trueColor = true;
    w.images.push_back(Picture(0, 5, 4, true));
    // Three different components, so a reader that swaps their order gets another colour; the
    // black key from Picture could not show that.
    w.images.back().key = {1, 2, 3};
    w.images.push_back(Picture(1, 2, 2, true));
    Program p(w);
    w.onLoad = p.Procedure({});
    p.Put(native(NativeId::AddPlacement, Expr(Int(0)) + Expr(Int(0)) + Expr(Int(0))));
    p.Put(native(NativeId::AddPlacement, Expr(Int(1)) + Expr(Int(3)) + Expr(Int(1))));
    p.Put(native(NativeId::SetCharacterSize, Expr(Int(8)) + Expr(Int(8))));
    p.Put(Return());
    PutModule("truecolour", w);
  }
  {
    // Loading a run-time image in a palette module: the bitmap is missing
    // at run time, so LoadImageFile refuses; the code paths still run.
    ModuleWriter w;
    w.moduleName = "Runtime";
    w.intCount = 1;
    w.images.push_back(Picture(0, 2, 2, false));
    Program p(w);
    w.onLoad = p.Procedure({});
    p.Put(
        Assign(intVar(0), CallNative(ToInt(NativeId::LoadImageFile), Str("a.bmp") + Expr(Int(0)))));
    // Passes on whatever id the load gave. A refused load gives -1, so unloading is tried with an
    // id that belongs to no image.
    p.Put(native(NativeId::UnloadImageFile, Expr(Ref(intVar(0)))));
    p.Put(Return());
    PutModule("runtime", w);
  }
}

// ---- Compiled programs ------------------------------------------------------

void CompiledModule(const fs::path& source) {
  ModuleWriter w;
  lang::Diagnostics diag(source.string());
  // A source that does not compile yields no module seeds and is no error here; Sources has
  // already stored its text for the compile target.
  if (!lang::CompileFile(source.string(), w, diag)) return;  // programs that show errors
  PutModule(source.stem().string(), w);
}

// ---- Bitmaps --------------------------------------------------------------

void Bitmaps() {
  // The sizes vary the row padding, since bitmap rows end on 4 bytes: 8 bits at width 4 needs
  // none, width 7 needs one byte, width 1 needs three, and 24 bits at width 5 has 15 bytes and
  // needs one. colorsUsed left at 0 means all 256 colours at 8 bits. "info24-used" gives a colour
  // count to pixels that do not index a table.
  const std::vector<std::pair<const char*, BitmapSpec>> specs = {
      {"info8", {.width = 4, .height = 3, .bitsPerPixel = 8}},
      {"info8-used", {.width = 7, .height = 2, .bitsPerPixel = 8, .colorsUsed = 12}},
      {"info8-topdown",
       {.width = 3, .height = 3, .bitsPerPixel = 8, .topDown = true, .colorsUsed = 4}},
      {"core8", {.width = 5, .height = 2, .bitsPerPixel = 8, .header = BitmapHeader::Core}},
      {"info24", {.width = 5, .height = 3, .bitsPerPixel = 24}},
      {"info24-used", {.width = 2, .height = 2, .bitsPerPixel = 24, .colorsUsed = 3}},
      {"core24", {.width = 3, .height = 4, .bitsPerPixel = 24, .header = BitmapHeader::Core}},
      {"v5-24", {.width = 6, .height = 1, .bitsPerPixel = 24, .header = BitmapHeader::V5}},
      {"v5-8",
       {.width = 1, .height = 5, .bitsPerPixel = 8, .header = BitmapHeader::V5, .colorsUsed = 2}},
  };
  for (const auto& [name, spec] : specs)
    Put("bitmap", std::string(name) + ".bmp", MakeBitmapFile(spec));
}

// ---- Settings files ---------------------------------------------------------

void SettingsFiles() {
  using namespace std::string_literals;
  // The s suffix keeps the NULs; a plain literal would end at the first one. After the file text
  // come section, key and value: "host" reads FieldRevisionX as -3 and then writes -7. "recent"
  // and "new-section" name a key or section that is absent, "bom" looks past a byte order mark to
  // the second section, and "cp932" has a character whose second byte is 0x5C, the backslash.
  // "empty" has no NUL, so it names no section at all.
  const std::vector<std::pair<const char*, std::string>> files = {
      {"host",
       "[RecentModule]\r\nMax=4\r\nN1=Demo\r\nP1=C:\\chars\\demo.plw\r\nN2=Other\r\nP2=o.plw\r\n"
       "[Demo]\r\nFieldRevisionX=-3\r\nFieldRevisionY=12\r\n"s +
           "\0Demo\0FieldRevisionX\0-7"s},
      {"recent", "[RecentModule]\nMax=2\nN1=A\nP1=a.plw\n"s + "\0RecentModule\0N2\0B"s},
      {"quoted", "[s]\r\nk = \"quoted value\" \r\nother='x'\r\n"s + "\0s\0k\0plain"s},
      {"numbers",
       "[n]\r\nhex=0x1F\r\noct=0o17\r\nbin=-0b101\r\nbig=99999999999\r\n"s + "\0n\0hex\042"s},
      {"bom", "\xEF\xBB\xBF[s]\nk=v\n[t]\nk=w"s + "\0t\0k\0new"s},
      {"cp932", "[\x83\x5c\x83\x74\x83\x67]\r\n\x96\xbc\x91\x4f=\x92\x6c\r\n"s +
                    "\0\x83\x5c\x83\x74\x83\x67\0\x96\xbc\x91\x4f\0x"s},
      {"odd", "loose=1\r\n[s\r\nk\r\n[ s ]  \r\n k =2\r\n\r\n[s]\r\nk=3\r\n"s + "\0s\0k\0z"s},
      {"empty", ""s},
      {"new-section", "[a]\r\nb=c\r\n"s + "\0fresh\0key\0value"s},
  };
  for (const auto& [name, text] : files) Put("profile", std::string(name) + ".ini", Text(text));
}

// ---- Sources ----------------------------------------------------------------

const char* const kArtSource = R"(// Every resource kind, from the compile case's art folder.
module "Art"
credit "fuzz"
version "1.0"
comment "resources"
colors palette
const Idle = 0
image Idle "a.bmp"
image 1 "a.bmp" key #FF00FF
sound 3 "s.wav"
icon small "i16.bmp"
icon large "i32.bmp"
menu 1 {
  item 10 "&Wave"
  item 11 "Stay" checked
  separator
  submenu "More" {
    item 20 "Deep" grayed
  }
}
var n: int = 0
event OnLoad(ref keep: int) {
  AddPlacement(Idle, 0, 0)
  SetCharacterSize(4, 3)
  SetInterval(1)
  keep = 1
}
event OnInterval() {
  n += 1
  if n % 3 == 0 { ShowPopupMenu(1) }
}
)";

// The true-colour counterpart of kArtSource, using the 24-bit "t.bmp" and the other two icon
// kinds. Its art names must be ones that WriteFixtureArt writes, or ArtModule stops the program.
// The loop doubles s on each pass, so the text grows by powers of two.
const char* const kTrueColourSource = R"(module "ArtTrue"
colors truecolor
image 0 "t.bmp"
image 1 "t.bmp" key #000000
icon small2 "i16.bmp"
icon large2 "i32.bmp"
event OnLoad(ref keep: int) {
  var s: string = "x"
  var i: int
  for i = 0 to 5 { s = s + s }
  ConsoleWrite(s)
}
)";

// Compiled against the same art as the compile case uses.
void ArtModule(const std::string& name, const char* source) {
  // The art has a folder of its own beside the target folders, so it is not taken for seeds. It is
  // written again on each call.
  const fs::path art = out / "art";
  WriteFixtureArt(art.string());
  ModuleWriter w;
  lang::Diagnostics diag(name);
  // Unlike in CompiledModule, an error here is fatal: these sources are meant to build, so a
  // failure means the language and the seeds have drifted apart.
  if (!lang::CompileSource(source, art.string(), w, diag)) {
    for (const lang::Diagnostic& d : diag.Errors()) {
      std::fprintf(stderr, "%s\n", lang::Diagnostics::Format(d).c_str());
    }
    std::exit(1);
  }
  Put("compile", name + ".pel", Text(source));
  PutModule(name, w);
}

// Sources at and past the compiler's limits: long flat chains (which build),
// nesting at what the engine evaluates (builds) and past it (an error), so
// that the fuzzer starts from the deep end too.
void DeepSources() {
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // Declares x and s because the bodies below assign to one or the other, and places the body
  // inside OnLoad.
  auto program = [](const std::string& body) {
    return "module \"deep\"\nvar x: int\nvar s: string\nevent OnLoad(ref keep: int) {\n" + body +
           "\n}\n";
  };
  // Each body repeats an opening part and, where it nests, as many closing ones. With a count of
  // 2, "deep-right-nesting" would read 1 - (1 - (1 - 1)). The flat chains have 20001 operands but
  // no nesting, and "deep-signs" stacks 6000 prefix operators on a single x.
  const struct {
    const char* name;
    std::string body;
  } deep[] = {
      {"deep-flat-sum", "x = " + repeat("1 + ", 20000) + "1"},
      {"deep-flat-text", "s = " + repeat("\"a\" + ", 20000) + "\"a\""},
      {"deep-right-nesting", "x = " + repeat("1 - (", 2000) + "1 - 1" + repeat(")", 2000)},
      {"deep-parentheses", "x = " + repeat("(", 5000) + "1" + repeat(")", 5000)},
      {"deep-signs", "x = " + repeat("-~", 3000) + "x"},
      {"deep-natives", "x = " + repeat("ColorRed(", 667) + "1" + repeat(")", 667)},
      {"deep-texts", "s = " + repeat("\"a\" + (", 334) + "\"b\"" + repeat(")", 334)},
      {"deep-blocks", repeat("if x { ", 1200) + repeat("}", 1200)},
  };
  // Stored without being compiled, so a source past the limits is kept like the rest, and none of
  // these gives a module seed.
  for (const auto& d : deep) Put("compile", std::string(d.name) + ".pel", Text(program(d.body)));
}

void Sources(const fs::path& langDir, const std::vector<fs::path>& extra) {
  DeepSources();
  ArtModule("art", kArtSource);
  ArtModule("art-true", kTrueColourSource);
  std::vector<fs::path> sources;
  // Looks at LANG_DIR itself, not at folders below it; folders given as further arguments are
  // searched in depth by main.
  for (const auto& entry : fs::directory_iterator(langDir)) {
    if (entry.path().extension() == ".pel") sources.push_back(entry.path());
  }
  for (const fs::path& p : extra) {
    if (p.extension() == ".pel") sources.push_back(p);
  }
  for (const fs::path& p : sources) {
    std::ifstream in(p, std::ios::binary);
    // Stored before compiling and whatever the outcome, so programs that show errors still seed
    // the compile target.
    Put("compile", p.filename().string(), Blob(std::istreambuf_iterator<char>(in), {}));
    // Compiles from the path rather than from the bytes just read, because a source names its art
    // relative to where it lies.
    CompiledModule(p);
  }
}

// Reserved words, declaration words, operators and every native's name.
void Dictionary() {
  // Holds what the tables do not supply. The assignment spellings, event names and native names
  // are added below from the tables that define them, so new rows there reach the dictionary
  // unaided.
  const char* const words[] = {
      "var",     "const",   "proc",      "event",
      "if",      "else",    "while",     "do",
      "loop",    "for",     "break",     "continue",
      "return",  "ref",     "int",       "uint",
      "string",  "real",    "true",      "false",
      "in",      "asint",   "asuint",    "module",
      "credit",  "version", "comment",   "console",
      "colors",  "palette", "truecolor", "formatversion",
      "image",   "sound",   "icon",      "small",
      "small2",  "large",   "large2",    "menu",
      "item",    "submenu", "separator", "checked",
      "grayed",  "flags",   "key",       "to",
      "step",    "&&",      "||",        "<<",
      ">>",      "==",      "!=",        "<=",
      ">=",      "..",      "/*",        "*/",
      "//",      "0x",      "#FF00FF",   "\\n",
      "\\\"",    "a.bmp",   "t.bmp",     "s.wav",
      "i16.bmp", "i32.bmp",
  };
  std::string dict;
  auto add = [&dict](std::string_view w) {
    dict += '"';
    for (char c : w) {
      // Entries stand in double quotes, so quotes and backslashes inside them are escaped: the two
      // characters \n are written as "\\n".
      if (c == '"' || c == '\\') dict += '\\';
      dict += c;
    }
    dict += "\"\n";
  };
  for (const char* w : words) add(w);
  for (const tok::AssignmentRow& a : tok::kNumericAssignments) add(a.spelling);
  for (const fmt::EventRow& e : fmt::kEvents) add(e.name);
  for (const NativeInfo& n : AllNatives()) add(n.name);
  // The temporary stream is flushed and closed at the end of this statement. The dictionary does
  // not pass through Put and is not in the seed count.
  std::ofstream(out / "compile.dict", std::ios::binary) << dict;
}

}  // namespace
}  // namespace pellamy::fuzz

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using namespace pellamy::fuzz;
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: fuzz_seed_corpus OUT LANG_DIR [SOURCE.pel | MODULE.plw | FOLDER]...\n");
    return 2;
  }
  // Has to come before any seed is written, since Put builds its path from out.
  out = argv[1];
  fs::create_directories(out);
  // Files, or folders searched for them (the samples' build folder holds
  // the built modules and each source beside its art).
  std::vector<fs::path> files;
  for (int i = 3; i < argc; ++i) {
    const fs::path p = argv[i];
    std::error_code ec;
    // With an error code a path that does not exist is simply not a directory; it goes into the
    // list as a file.
    if (fs::is_directory(p, ec)) {
      for (const auto& entry : fs::recursive_directory_iterator(p, ec)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
    } else {
      files.push_back(p);
    }
  }
  std::vector<fs::path> extra;
  for (const fs::path& p : files) {
    if (p.extension() == ".plw") {
      std::vector<uint8_t> file;
      // A module that cannot be read is passed over, whereas a seed that cannot be written ends
      // the run.
      if (pellamy::ReadWholeFile(p.string(), file) == pellamy::ReadFileResult::Ok) {
        PutModuleFile(p.filename().string(), file);
      }
    } else if (p.extension() == ".pel") {
      // Sources wait for the call to Sources, which handles them together with those of LANG_DIR.
      // Files with other extensions, such as the art beside them, are ignored.
      extra.push_back(p);
    }
  }
  WriterModules();
  Bitmaps();
  SettingsFiles();
  Sources(argv[2], extra);
  Dictionary();
  std::printf("fuzz_seed_corpus: %d seeds in %s\n", written, out.string().c_str());
  return 0;
}
