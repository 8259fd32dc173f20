// plw dump: the procedure table found without a count, statements and
// expressions disassembled as the engine reads them, damaged code reported
// inline without reading outside the image, and the command's exit status
// and error lines for files the loader refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/file_io.h"
#include "tests/support/token_builder.h"
#include "module/module_image.h"
#include "natives/native_catalog.h"
#include "tools/plw/disassembler.h"
#include "tests/support/module_fixture.h"
#include "tests/support/run_command.h"
#include "tools/plw/procedure_table.h"
#include "tools/plw/compiler/source_build.h"
#include "module/source_map.h"
#include "tests/support/scratch_folder.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace pellamy {
namespace {

namespace fs = std::filesystem;
using namespace tb;

// Checks how module code is listed as text, at two levels. The in-process tests lay out a small
// module word by word with ModuleWriter and Program, pass its bytes through the loader, and let
// Disassemble join the procedure table and the decoder into one Listing to compare. The
// DumpCommand tests put modules or sources into a scratch folder, run plw as a separate process
// and judge its status, standard output and standard error. In both, a procedure has to be opened
// before its statements are put, and a jump forward is patched once its target is known. Damaged
// code is a table of small builders that share one test body.
constexpr uint16_t kInt = tok::kModuleInt, kStr = tok::kModuleString;

// Passing the bytes through the loader means the tests decode an image as the loader leaves it.
// EXPECT is used because ASSERT returns without a value and cannot stand in a function that
// returns one, so after a failed load the image is still handed back and later checks may fail
// too.
ModuleImage Load(const ModuleWriter& w) {
  ModuleImage image;
  EXPECT_TRUE(image.LoadFromBytes(w.Build(false)));
  return image;
}

// Every statement of procedure `index`, one per line, then the stop reason.
struct Listing {
  // Each decoded line ends in a newline and the stop reason follows without one. A listing that
  // ran to its end therefore finishes with a newline, and a stopped one with the reason.
  std::string text;
  // The decoder's own count. It also covers faults marked inside a line after which decoding went
  // on, so it can be above 0 while stopped is false.
  int problems = 0;
  bool stopped = false;
  std::vector<plw::CodeLine> lines;
};

// An index past the table records a failure and returns an empty Listing, with problems 0 and
// stopped false. A caller that indexes lines has to check their number first.
Listing Disassemble(const ModuleImage& image, size_t index = 0) {
  const plw::ProcedureTable table = plw::FindProcedures(image);
  Listing l;
  if (index >= table.entries.size()) {
    ADD_FAILURE() << "procedure " << index << " not found: " << table.endReason;
    return l;
  }
  // The decoder takes the whole table besides the one entry, since a call is checked against the
  // known procedures and code that runs on into a neighbour has to be noticed.
  const plw::ProcedureCode code = plw::Disassembler(image, table).Decode(table.entries[index]);
  for (const plw::CodeLine& line : code.lines) l.text += line.text + "\n";
  l.text += code.stop;
  l.problems = code.problems;
  l.stopped = !code.stop.empty();
  l.lines = code.lines;
  return l;
}

ModuleWriter::Procedure Plain() { return ModuleWriter::Procedure{}; }

// Three procedures must give exactly three entries although no count is stored: the scan ends on
// reaching the first record, and the end reason says so.
TEST(ProcedureTable, EndsWhereTheFirstRecordBegins) {
  ModuleWriter w;
  Program p(w);
  for (int i = 0; i < 3; ++i) {
    p.Procedure(Plain());
    p.Put(Return());
  }
  const ModuleImage image = Load(w);
  const plw::ProcedureTable t = plw::FindProcedures(image);
  ASSERT_EQ(t.entries.size(), 3u);
  EXPECT_NE(t.endReason.find("the record of procedure 0"), std::string::npos) << t.endReason;
  EXPECT_EQ(t.entries[2].codeOffset, ModuleWriter::CodeOffset(2));
}

// With no record to mark the end of the table, the scan is bounded by the section that follows it,
// and an empty table is a valid result.
TEST(ProcedureTable, WithoutProceduresItRunsIntoTheNextSection) {
  ModuleWriter w;
  const ModuleImage image = Load(w);
  const plw::ProcedureTable t = plw::FindProcedures(image);
  EXPECT_TRUE(t.entries.empty());
  EXPECT_NE(t.endReason.find("the image directory"), std::string::npos) << t.endReason;
}

// Both procedures are built whole and the table is changed in the finished bytes, so entry 1 is
// the one thing wrong and entry 0 must still be found.
TEST(ProcedureTable, AnEntryThatNamesNoRecordEndsIt) {
  ModuleWriter w;
  Program p(w);
  p.Procedure(Plain());
  p.Put(Return());
  p.Procedure(Plain());
  p.Put(Return());
  std::vector<uint8_t> bytes = w.Build(false);
  // Entry 1 now points into the header.
  const uint32_t program = ByteView::LoadU32(bytes.data() + fmt::kProgramOffset);
  // An entry is a 32-bit offset, so adding 4 to the start of the table reaches entry 1. The table
  // lies at a fixed place within the program section, whose own offset was read from the header.
  ByteView::StoreU32(bytes.data() + program + fmt::kProgProcedureTable + 4, 16);
  ModuleImage image;
  ASSERT_TRUE(image.LoadFromBytes(bytes));
  const plw::ProcedureTable t = plw::FindProcedures(image);
  EXPECT_EQ(t.entries.size(), 1u);
  EXPECT_NE(t.endReason.find("entry 1"), std::string::npos) << t.endReason;
}

// The whole listing is compared as one string, so spacing, operator order and parentheses all
// count. A change to how one operand is printed shows up here.
TEST(Disassembler, StatementsAndExpressionsReadAsTheLanguageWritesThem) {
  ModuleWriter w;
  w.intCount = 2;
  w.stringCount = 1;
  Program p(w);
  ModuleWriter::Procedure rec;
  rec.intLocals = 1;
  rec.stringRefs = 1;
  // A parameter is a token that joins a variable kind with a slot number: these two print as a0
  // and rc0. The second is used again below for the parameter text.
  rec.parameters = {tok::VariableToken(tok::kLocalInt, 0), tok::VariableToken(tok::kRefString, 0)};
  p.Procedure(rec);
  const uint32_t first = p.Here();
  // The product is nested inside the sum and prints without parentheses, as 1 + 2 * -3.
  // Parentheses appear in the listing where the code holds them, as in the Paren and StrParen
  // operands below.
  p.Put(Assign(Var(kInt, 0), Bin(Int(1), tok::kAdd, Bin(Int(2), tok::kMul, Int(-3)))));
  // The target is not known yet, so the place to fill in is kept and patched once the return
  // statement's offset has been taken.
  const size_t jump = p.JumpIfFalse(Bin(Ref(Var(kInt, 0)), tok::kGt, Int(6)));
  p.Put(StrAppend(Var(tok::kRefString, 0),
                  StrParen(Str("a") + Word(tok::kStrConcat) + StrRef(Var(kStr, 0)))));
  p.Put(NativeStatement(ToInt(NativeId::SetCharacterBounds),
                        Expr(Int(0)) + Expr(Prefix(tok::kNeg, Int(5))) +
                            Expr(Paren(Bin(Int(1), tok::kSub, Int(2)))) +
                            Expr(Range(Ref(Var(tok::kLocalInt, 0)), Int(1), Int(9)))));
  // Each index is given as a pair of dimension size and subscript: {2, 1} and {3, A1} print as
  // A0[1, A1 | 2x3]. The operator word 0x85 prints as != with the word itself in braces.
  p.Put(Let(tok::kShlAssign,
            Indexed(tok::kModuleIntIndexed, {{2, Int(1)}, {3, Ref(Var(kInt, 1))}}, 0),
            Bin(Int(1), 0x85, Int(2))));
  const uint32_t end = p.Here();
  p.Patch(jump, end);
  p.Put(ReturnString(StrCallNative(ToInt(NativeId::FormatDecimal), Expr(Int(7)) + Expr(Int(0)))));

  const ModuleImage image = Load(w);
  const Listing l = Disassemble(image);
  char target[16];
  // The jump target depends on how many bytes the statements took, so this part of the expected
  // text is made from the offset taken while building. The longest 32-bit value gives 10
  // characters, which fits with its terminator.
  std::snprintf(target, sizeof target, "0x%06X", end);
  const std::string expected =
      std::string("A0 = 1 + 2 * -3\n") + "ifnot A0 > 6 goto " + target + "\n" +
      "rc0 += (\"a\" + C0)\n" + "SetCharacterBounds(0, -5, (1 - 2), a0 in 1 .. 9)\n" +
      "A0[1, A1 | 2x3] <<= 1 !={0x0085} 2\n" + "return string: FormatDecimal(7, 0)\n";
  EXPECT_EQ(l.text, expected);
  EXPECT_EQ(l.problems, 0);
  ASSERT_EQ(l.lines.size(), 6u);
  EXPECT_EQ(l.lines[0].offset, first);
  EXPECT_TRUE(l.lines[5].isTarget);
  // Starts as true so that the check after the call proves ParameterText cleared it, not that it
  // was left untouched.
  bool problem = true;
  EXPECT_EQ(plw::Disassembler(image, plw::FindProcedures(image))
                .ParameterText(plw::FindProcedures(image).entries[0], rec.parameters[1], problem),
            "ref rc0: string");
  EXPECT_FALSE(problem);
}

// One damaged procedure each: what the listing must say, and whether
// decoding stops there.
struct DamageCase {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters and digits.
  const char* name;
  // Runs after procedure 0 has been opened, so what it puts becomes that procedure's code. It may
  // also change the writer itself, since the image is built afterwards.
  std::function<void(ModuleWriter&, Program&)> build;
  // Looked for anywhere in the listing, so it may come from a mark inside a line or from the stop
  // reason at the end.
  const char* expected;
  bool stops;
};

// Opens and closes are balanced, so Nested(2) is ((1)) and the depth alone can draw the complaint.
Code Nested(int depth) {
  Code c;
  for (int i = 0; i < depth; ++i) c += Word(tok::kOpen);
  c += Int(1);
  for (int i = 0; i < depth; ++i) c += Word(tok::kClose);
  return c;
}

// The builders can count on one module int, A0, and one module string, C0, which the test body
// declares. That is why A5 is reported as outside 1 variable and why C0 can be read where a number
// belongs.
const DamageCase kDamage[] = {
    {"JumpOutsideTheImage",
     [](ModuleWriter&, Program& p) {
       p.Jump(0x7FFFFFF0);
       p.Put(Return());
     },
     "the target lies outside the image", false},
    {"JumpIntoAStatement",
     [](ModuleWriter&, Program& p) {
       // The offset taken is that of the jump itself, so two bytes further on is a place within
       // the jump's own words and not the start of a statement.
       const uint32_t at = p.Here();
       p.Jump(at + 2);
       p.Put(Return());
     },
     "the target is inside a statement", false},
    {"UndefinedConversion",
     [](ModuleWriter&, Program& p) { p.Put(Assign(Var(kInt, 0), Word(0xE5) + Int(1))); },
     "undefined token 0x00E5", true},
    {"UndefinedOrdering",
     [](ModuleWriter&, Program& p) { p.Put(Assign(Var(kInt, 0), Bin(Int(1), 0x74, Int(2)))); },
     "undefined token 0x0074", true},
    {"CloseAsAnOperand",
     [](ModuleWriter&, Program& p) { p.Put(Assign(Var(kInt, 0), Word(tok::kClose))); },
     "undefined token 0x0011", true},
    {"NoStatement", [](ModuleWriter&, Program& p) { p.Put(Word(0x0013) + Return()); },
     "word 0x0013 is no statement", false},
    {"VariableOfNoKind",
     [](ModuleWriter&, Program& p) { p.Put(Assign(Dword(0x00000007), Int(1))); },
     "names no integer element", true},
    {"StringInANumber",
     [](ModuleWriter&, Program& p) { p.Put(Assign(Var(kInt, 0), Ref(Var(kStr, 0)))); },
     "names no numeric element", true},
    {"ElementOutsideItsArray",
     [](ModuleWriter&, Program& p) { p.Put(Assign(Var(kInt, 5), Int(1)) + Return()); },
     "A5 is outside the 1 module int variables", false},
    {"ProcedureOutsideTheTable",
     [](ModuleWriter&, Program& p) { p.Put(CallStatement(7) + Return()); },
     "procedure 7, which is not in the procedure table", true},
    {"NativeOutsideTheList",
     [](ModuleWriter&, Program& p) { p.Put(NativeStatement(999) + Return()); }, "native 999",
     false},
    {"NoTextOperand",
     [](ModuleWriter&, Program& p) {
       p.Put(NativeStatement(ToInt(NativeId::ConsoleWrite), Word(0x0021)));
     },
     "no text operand", false},
    {"NestingWithoutEnd",
     [](ModuleWriter&, Program& p) { p.Put(Assign(Var(kInt, 0), Nested(100000)) + Return()); },
     "nested deeper than", true},
    {"CodeOffsetOutsideTheImage",
     [](ModuleWriter& w, Program&) { w.procedures[0].codeOffset = 0x7FFFFF00; },
     "lies outside the image", true},
    {"NoReturnBeforeTheNextProcedure",
     [](ModuleWriter&, Program& p) {
       // No return follows the assignment, and the next procedure is laid down directly behind it,
       // so decoding procedure 0 walks up against procedure 1.
       p.Put(Assign(Var(kInt, 0), Int(1)));
       p.Procedure(Plain());
       p.Put(Return());
     },
     "runs into another procedure", true},
};

class Damage : public ::testing::TestWithParam<DamageCase> {};

// The order matters: variables are declared, procedure 0 is opened, the case adds its damage, and
// only then are the bytes built and loaded. Procedure 0 is the one decoded, also when a case adds
// a second.
TEST_P(Damage, IsReportedInline) {
  ModuleWriter w;
  w.intCount = 1;
  w.stringCount = 1;
  Program p(w);
  p.Procedure(Plain());
  GetParam().build(w, p);
  const Listing l = Disassemble(Load(w));
  EXPECT_NE(l.text.find(GetParam().expected), std::string::npos) << l.text;
  EXPECT_GT(l.problems, 0);
  EXPECT_EQ(l.stopped, GetParam().stops) << l.text;
}

// The third argument puts the case's name into the test's, as in
// Cases/Damage.IsReportedInline/JumpIntoAStatement, in place of a bare number.
INSTANTIATE_TEST_SUITE_P(Cases, Damage, ::testing::ValuesIn(kDamage),
                         [](const ::testing::TestParamInfo<DamageCase>& i) {
                           return std::string(i.param.name);
                         });

// A statement cut off by the end of the image: the code of procedure 0 is
// moved to the last four bytes of the image, where an Assign needs more.
TEST(Disassembler, StreamCutByTheEndOfTheImage) {
  ModuleWriter w = test::OneProcedureModule("", Return());
  // The size is measured on the unchanged module, then used to place the code offset. Changing
  // that offset must not change the size, which the assertion after loading confirms.
  const uint32_t size = static_cast<uint32_t>(w.BuildImage().size());
  w.procedures[0].codeOffset = size - 4;  // the image count, 0: an Assign
  const ModuleImage image = Load(w);
  ASSERT_EQ(image.Size(), size);
  const Listing l = Disassemble(image);
  EXPECT_NE(l.text.find("runs past the end of the image"), std::string::npos) << l.text;
  EXPECT_TRUE(l.stopped);
}

// The input is cp932 bytes and the result is UTF-8: 93 FA 96 7B becomes two characters. Bytes that
// form no character are kept visible as \x escapes.
TEST(QuoteText, EscapesAndCp932) {
  EXPECT_EQ(plw::QuoteText("a\"b\\\r\n\x01"), "\"a\\\"b\\\\\\r\\n\\x01\"");
  EXPECT_EQ(plw::QuoteText("\x93\xfa\x96\x7b"), "\"日本\"");
  // A lead byte at the end, and a byte that starts no character.
  EXPECT_EQ(plw::QuoteText("x\x93"), "\"x\\x93\"");
  // Three bytes in a row that start no character are escaped one by one, so none swallows the
  // next.
  EXPECT_EQ(plw::QuoteText("\x80\xA0\xFD"), "\"\\x80\\xA0\\xFD\"");
  EXPECT_EQ(plw::QuoteText("\xB1"), "\"\xEF\xBD\xB1\"");  // half-width katakana
}

// ---- The command -----------------------------------------------------------

using test::CommandPath;
using Result = test::CommandResult;

class DumpCommand : public ::testing::Test {
 protected:
  void SetUp() override { dir = test::MakeScratchFolder("plw-dump"); }
  void TearDown() override {
    // With an error code the removal does not throw, so a folder that cannot be deleted leaves the
    // test's result as it was.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Returns the path as it is put on the command line, so a test can look for the same spelling in
  // the output.
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (dir / name).string();
    EXPECT_TRUE(WriteWholeFile(path, bytes.data(), bytes.size()));
    return path;
  }
  // The path is appended without quotes, so it must hold no spaces. Carriage returns are dropped
  // from standard output alone, which lets the tests search for plain newlines there.
  test::CommandResult Dump(const std::string& module) {
    test::CommandResult r = test::RunCommand(CommandPath(PLW_PATH) + " dump " + module, dir);
    r.out = test::WithoutCarriageReturns(r.out);
    return r;
  }
  fs::path dir;
};

TEST_F(DumpCommand, RefusedFilesShowTheLoadersCode) {
  ModuleWriter w;
  std::vector<uint8_t> newer = w.Build(false);
  ByteView::StoreU32(newer.data() + fmt::kFormatVersionOffset, 135);
  std::vector<uint8_t> shortBody = w.Build(false);
  // One byte short of a full header, so it must be refused with the same code as the junk file.
  shortBody.resize(fmt::kHeaderSize - 1);
  const std::string text = Write("text.plw", {'h', 'e', 'l', 'l', 'o'});
  const struct {
    std::string path;
    std::string code;
  } cases[] = {
      // Text is a module source: it is to be built, not loaded.
      {text, text + " is a module source, not a module: build it first (plw build " + text},
      {Write("junk.plw", {'h', 0, 0xFF, 'o'}), "0x20000003 "},
      {Write("short.plw", shortBody), "0x20000003 "},
      {Write("newer.plw", newer), "0x20000005 "},
      {(dir / "missing.plw").string(), "0x20000000 "},
  };
  for (const auto& c : cases) {
    const Result r = Dump(c.path);
    EXPECT_EQ(r.status, 1) << c.path;
    // A reverse search limited to position 0 matches at the very start or not at all. The blank
    // that ends the numeric codes makes sure the whole number was compared.
    EXPECT_EQ(r.err.rfind(c.code, 0), 0u) << c.path << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.path;
  }
}

// Damage must not cost the reader the listing: the sound statement and the marked jump both appear
// on standard output, while the status and a line on standard error tell of the fault.
TEST_F(DumpCommand, DamagedCodeIsListedAndFailsTheStatus) {
  ModuleWriter w;
  w.intCount = 1;
  Program p(w);
  p.Procedure(Plain());
  p.Put(Assign(Var(kInt, 0), Int(1)));
  p.Jump(0x7FFFFFF0);
  p.Put(Return());
  w.onLoad = 0;
  const Result r = Dump(Write("damaged.plw", w.Build()));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("A0 = 1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("goto 0x7FFFFFF0 <!the target lies outside the image>"), std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("plw dump: "), std::string::npos) << r.err;
}

#ifndef _WIN32
// A FIFO is never opened in a way that waits for a writer: as the map
// beside a module it is no map, and as the module it is no file. Either
// once held plw dump until the test's time ran out.
TEST_F(DumpCommand, AFifoIsReadAsNoFile) {
  ModuleWriter w = test::OneProcedureModule("", Return());
  w.onLoad = 0;
  const std::string module = Write("piped.plw", w.Build());
  // The map is looked for under the module's name with the extension plwmap. Nobody writes to this
  // pipe, so an ordinary open for reading would block. Status 0 shows that a module without a
  // usable map still lists normally.
  ASSERT_EQ(mkfifo((dir / "piped.plwmap").c_str(), 0600), 0);
  const Result listed = Dump(module);
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("plw dump " + module), std::string::npos) << listed.out;
  const std::string fifo = (dir / "fifo.plw").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const Result refused = Dump(fifo);
  EXPECT_EQ(refused.status, 1);
  // The same code as for a missing file.
  EXPECT_EQ(refused.err.rfind("0x20000000 ", 0), 0u) << refused.err;
}
#endif

TEST_F(DumpCommand, ASoundModuleWithMenusAndAReferenceToAMissingProcedure) {
  ModuleWriter w = test::OneProcedureModule("", Return());
  w.withEvents = true;
  // Event 0 names procedure 0, the only one there is. The dangling 4 is enough to turn the status
  // to 1, though the procedure's code has no fault.
  w.events = {0, 4};  // event 1 names a procedure that does not exist
  w.menus.push_back({7,
                     {{false, "Item", 3, fmt::kMenuChecked, {}},
                      {true, "Sub", 0, 0, {{false, "Deep", 4, 0, {}}}}}});
  w.sounds.push_back({9, {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}});
  const Result r = Dump(Write("tables.plw", w.Build()));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("proc4 <!not in the procedure table>"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("item 3 \"Item\" checked"), std::string::npos) << r.out;
  // The nested item must be indented deeper than its submenu's line, so the text between them is
  // matched together with the newline.
  EXPECT_NE(r.out.find("  submenu \"Sub\"\n      item 4 \"Deep\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("sound 0: id 9"), std::string::npos) << r.out;
}

// Statements of an included file keep their file in the source map, and
// plw dump names it beside their lines; the source's own say "line".
TEST_F(DumpCommand, IncludedLinesShowTheirFile) {
  const std::string lib = "proc Twice(v: int): int {\n  return v * 2\n}\n";
  const std::string main =
      "module \"m\"\ninclude \"lib.pel\"\nvar n: int\nevent OnLoad(ref keep: int) {\n"
      "  n = Twice(3)\n}\n";
  Write("lib.pel", std::vector<uint8_t>(lib.begin(), lib.end()));
  const std::string source = Write("main.pel", std::vector<uint8_t>(main.begin(), main.end()));
  std::vector<std::string> errors;
  const std::vector<std::string> none;
  ASSERT_TRUE(lang::BuildModuleFile(source, (dir / "main.plw").string(), true, true, errors,
                                    nullptr, nullptr, false, &none))
      << (errors.empty() ? "" : errors[0]);
  std::vector<uint8_t> mapText;
  ASSERT_EQ(ReadWholeFile((dir / "main.plwmap").string(), mapText), ReadFileResult::Ok);
  SourceMap map;
  ASSERT_TRUE(map.Parse(std::string(mapText.begin(), mapText.end())));
  // The map lists the included file and not the main source, so a statement from the main source
  // has no entry here and shows as a plain line.
  ASSERT_EQ(map.files.size(), 1u);
  EXPECT_EQ(fs::path(map.files[0]).lexically_normal(), (dir / "lib.pel").lexically_normal());
  const Result r = Dump((dir / "main.plw").string());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("lib.pel:2:3\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("// line 5:3\n"), std::string::npos) << r.out;
}

// With the build's map beside the module, each procedure lists the names of
// its own locals and reference slots (in the map's order), never those of
// another procedure, and the module variables are listed once.
TEST_F(DumpCommand, TheMapsNamesAreListedUnderTheirOwnProcedure) {
  const std::string source = (dir / "names.pel").string();
  const std::string text =
      "module \"Names\"\n"
      "var count: int\n"
      "var label: string\n"
      "proc First(ref cell: int, v: int) {\n"
      "  var k: int\n"
      "  var t: string\n"
      "  cell = v + k\n"
      "}\n"
      "proc Second(w: real) {\n"
      "  var m: int\n"
      "  m = 1\n"
      "}\n"
      "proc Third() {\n"
      "}\n";
  ASSERT_TRUE(WriteWholeFile(source, reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  const std::string module = (dir / "names.plw").string();
  const Result built =
      test::RunCommand(CommandPath(PLW_PATH) + " build " + source + " -o " + module, dir);
  ASSERT_EQ(built.status, 0) << built.err;
  const Result r = Dump(module);
  ASSERT_EQ(r.status, 0) << r.err;
  // The leading newline ties each heading to the start of a line, so a procedure's name inside
  // other text is not taken for its section.
  const size_t first = r.out.find("\nproc0 First"), second = r.out.find("\nproc1 Second"),
               third = r.out.find("\nproc2 Third");
  // Has to hold before the output is cut up, since a position that was not found would make substr
  // throw or return the wrong part.
  ASSERT_TRUE(first != std::string::npos && second != std::string::npos &&
              third != std::string::npos)
      << r.out;
  const std::string head = r.out.substr(0, first), one = r.out.substr(first, second - first),
                    two = r.out.substr(second, third - second), three = r.out.substr(third);
  EXPECT_NE(head.find("  module variables: A0 count, C0 label\n"), std::string::npos) << head;
  // Slots are numbered from 0 within each kind: the ints v and k take a0 and a1, the string t
  // takes c0, and the reference cell is counted apart as ra0. A parameter passed by value counts
  // as a local.
  EXPECT_NE(one.find("  locals named: a0 v, a1 k, c0 t\n  reference slots named: ra0 cell\n"),
            std::string::npos)
      << one;
  EXPECT_NE(two.find("  locals named: d0 w, a0 m\n"), std::string::npos) << two;
  EXPECT_EQ(two.find("reference slots named"), std::string::npos) << two;
  // Third has neither locals nor references, so not even an empty heading may be printed.
  EXPECT_EQ(three.find("named"), std::string::npos) << three;
  // The search starts at the first procedure, so it fails if the module variables are repeated
  // under any of them.
  EXPECT_EQ(r.out.find("A0 count", first), std::string::npos) << r.out;
}

}  // namespace
}  // namespace pellamy
