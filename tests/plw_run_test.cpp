// plw run end to end: the built plw program on modules written here, with
// its standard output bytes, its error lines, its exit status and the
// settings file it leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/file_io.h"
#include "host/portable/profile_file.h"
#include "module/module_writer.h"
#include "natives/native_catalog.h"
#include "tests/support/token_builder.h"
#include "tests/support/module_fixture.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch_folder.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace pellamy {
namespace {

namespace fs = std::filesystem;

constexpr int kEventArguments = 3;  // the most any event passes

// Just enough of the token stream: native calls with string literals, one
// division by zero, the keep flag; from the token builder's fragments.
class Code {
 public:
  explicit Code(std::vector<uint16_t>& words) : w_(words) {}
  void Put(const tb::Code& c) { w_.insert(w_.end(), c.words.begin(), c.words.end()); }
  void IntExpr(int32_t v) { Put(tb::Expr(tb::Int(v))); }
  void Native(int32_t id) { Put(tb::NativeStatement(id)); }
  void Write(const std::string& bytes) {
    Put(tb::NativeStatement(ToInt(NativeId::ConsoleWrite), tb::Str(bytes)));
  }
  void DivideByZero() {
    Put(tb::Assign(tb::Var(tok::kModuleInt, 0), tb::Bin(tb::Int(1), tok::kDiv, tb::Int(0))));
  }
  void Refuse() { Put(tb::Assign(tb::Var(tok::kRefInt, 0), tb::Int(0))); }
  void Return() { Put(tb::Return()); }
  // A jump to itself.
  void EndlessLoop() {
    const uint32_t here = ModuleWriter::CodeOffset(w_.size());
    Put(tb::Word(tok::kJump) + tb::Dword(here));
  }

 private:
  std::vector<uint16_t>& w_;
};

struct Module {
  ModuleWriter w;
  explicit Module(const std::string& name) {
    w.moduleName = name;
    w.intCount = 1;
  }
  int32_t Procedure(const std::function<void(Code&)>& body, bool onLoad = false) {
    ModuleWriter::Procedure p = onLoad ? test::OnLoadRecord() : ModuleWriter::Procedure{};
    p.codeOffset = ModuleWriter::CodeOffset(w.code.size());
    if (!onLoad) {
      p.intLocals = kEventArguments;
      for (int i = 0; i < kEventArguments; ++i)
        p.parameters.push_back(tok::VariableToken(tok::kLocalInt, i));
    }
    Code c(w.code);
    body(c);
    c.Return();
    w.procedures.push_back(p);
    return static_cast<int32_t>(w.procedures.size() - 1);
  }
  int32_t Writes(const std::string& bytes) {
    return Procedure([&](Code& c) { c.Write(bytes); });
  }
  // An 8x8 opaque picture placed by event 0, so that the character shows
  // once tracking finds a target and clicks inside it reach the module.
  void Shown() {
    constexpr int32_t kSetCharacterBounds = 1, kAddPlacement = 18;
    w.palette[1] = {200, 100, 50, 0};
    w.paletteInUse = 2;
    w.images.push_back({3, 8, 8, std::vector<uint8_t>(64, 1), {}});
    Bind(0, Procedure([](Code& c) {
           c.Native(kSetCharacterBounds);
           for (int32_t v : {0, 0, 8, 8}) c.IntExpr(v);
           c.Native(kAddPlacement);
           for (int32_t v : {3, 0, 0}) c.IntExpr(v);
         }));
  }
  void Bind(int32_t event, int32_t procedure) {
    w.withEvents = true;
    if (w.events.size() <= static_cast<size_t>(event))
      w.events.resize(static_cast<size_t>(event) + 1, -1);
    w.events[static_cast<size_t>(event)] = procedure;
  }
};

using test::CommandPath;
using test::CommandResult;
using test::ReadFileBytes;

class PlwRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test::MakeScratchFolder("plw-run");
    settings = (dir / "host.ini").string();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  std::string Write(const Module& m, const std::string& name) {
    const std::string path = (dir / name).string();
    const std::vector<uint8_t> bytes = m.w.Build();
    EXPECT_TRUE(WriteWholeFile(path, bytes.data(), bytes.size()));
    return path;
  }

  // Runs `program run ARGS` (paths and texts without spaces or quotes).
  CommandResult Run(const std::vector<std::string>& args, const std::string& program = PLW_PATH) {
    std::string command = CommandPath(program) + " run";
    for (const std::string& a : args) command += " " + a;
    return test::RunCommand(command, dir);
  }

  int32_t Setting(const std::string& file, const std::string& section, const std::string& key) {
    return profile.ReadInt(file, section, key, -12345);
  }
  std::string SettingText(const std::string& section, const std::string& key) {
    char buffer[300];
    profile.ReadString(settings, section, key, "(none)", buffer, sizeof buffer);
    return buffer;
  }

  fs::path dir;
  std::string settings;
  PortableProfileService profile;
};

TEST_F(PlwRunTest, ConsoleBytesGoToStandardOutputUnchanged) {
  Module m("Talker");
  // cp932 bytes, a bare LF and a CR LF, all as they are.
  m.Bind(0, m.Writes("e0;"));
  m.w.onLoad = m.Procedure([](Code& c) { c.Write("\x82\xa0\x93\xfa\r\nload\n"); }, true);
  m.w.onInterval = m.Writes("i");
  m.w.onUnload = m.Writes("u");
  const std::string path = Write(m, "talker.plw");

  const CommandResult r = Run({"--settings", settings, "--ticks", "25", path});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "e0;\x82\xa0\x93\xfa\r\nload\niiiu");
  EXPECT_EQ(r.err, "");
  // The recent list and the position correction in the settings file.
  EXPECT_EQ(SettingText("RecentModule", "N1"), "Talker");
  EXPECT_EQ(SettingText("RecentModule", "P1"), path);
  EXPECT_EQ(Setting(settings, "Talker", "FieldRevisionX"), 0);
  EXPECT_EQ(Setting(settings, "Talker", "FieldRevisionY"), 0);
}

TEST_F(PlwRunTest, ThePositionCorrectionIsReadAndWrittenBack) {
  Module m("Kept");
  ASSERT_TRUE(profile.WriteString(settings, "Kept", "FieldRevisionX", "7"));
  ASSERT_TRUE(profile.WriteString(settings, "Kept", "FieldRevisionY", "-3"));
  const CommandResult r = Run({"--settings", settings, Write(m, "kept.plw")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Setting(settings, "Kept", "FieldRevisionX"), 7);
  EXPECT_EQ(Setting(settings, "Kept", "FieldRevisionY"), -3);
}

// The options are a timeline: time passes where --ticks stands, each step
// a tracking tick and then an animation tick. The target exists from the
// start but is found at the first tracking tick, so a click before it falls
// through, as does one outside the picture; a double click is a click and
// then the double click.
TEST_F(PlwRunTest, TheOptionsAreATimeline) {
  Module m("Clicks");
  m.Shown();
  m.w.onInterval = m.Writes("i ");
  m.Bind(1, m.Writes("click "));
  m.Bind(2, m.Writes("dbl "));
  m.Bind(3, m.Writes("changing "));
  m.Bind(4, m.Writes("changed "));
  m.Bind(5, m.Writes("moving "));
  m.Bind(6, m.Writes("moved "));
  m.Bind(7, m.Writes("menu "));
  m.Bind(8, m.Writes("system "));
  m.w.onUnload = m.Writes("u");
  const CommandResult r = Run({"--settings",      settings,          "--trace", "--target",
                               "100,100,300,200", "--menu",          "5",       "--click=0,1,1",
                               "--system-click",  "1,3,4",           "--ticks", "10",
                               "--dblclick",      "2,5,6",           "--click", "1,8,0",
                               "--move-target",   "120,100,300,200", "--ticks", "1",
                               "--hide-target",   "--ticks",         "1",       "--click",
                               "0,1,1",           "--show-target",   "--ticks", "1",
                               "--close-target",  "--ticks",         "1",       Write(m, "c.plw")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "i menu system changing changed i click dbl moving moved changing changed "
            "changing changed changing changed u");
  // Each click that did not reach the module says so.
  size_t fell = 0;
  for (size_t at = 0; (at = r.err.find(" fell through", at)) != std::string::npos; ++at) ++fell;
  EXPECT_EQ(fell, 3u) << r.err;
  EXPECT_NE(r.err.find("trace click 8,0 fell through: not on the character's picture"),
            std::string::npos);
  EXPECT_NE(r.err.find("trace click 1,1 fell through: the character is hidden"), std::string::npos);
  // Target options need a target.
  EXPECT_EQ(Run({"--hide-target", Write(m, "c.plw")}).status, 2);
}

TEST_F(PlwRunTest, ErrorsArePrintedAsLinesAndTheRunGoesOn) {
  Module m("Faulty");
  m.Bind(8, m.Procedure([](Code& c) { c.DivideByZero(); }));
  m.w.onUnload = m.Writes("u");
  const CommandResult r = Run({"--settings", settings, "--lang", "ja", "--system-click", "0,1,2",
                               "--system-click", "2,3,4", Write(m, "f.plw")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "0x20000006 ０除算が発生しました。 （OnSystemClick）\n"
            "0x20000006 ０除算が発生しました。 （OnSystemClick）\n");
  EXPECT_EQ(r.out, "u");
  EXPECT_EQ(Setting(settings, "Faulty", "FieldRevisionX"), 0);
}

// --timeout stops an event's run that goes on for ever, as the host's
// watchdog does: the run fails with its own code, the next event and the
// unload still run, and the settings stay whole.
// The host's messages in English and Japanese, the form the same.
TEST_F(PlwRunTest, MessagesAreInTheLanguageAsked) {
  Module m("Faulty");
  m.Bind(8, m.Procedure([](Code& c) { c.DivideByZero(); }));
  const std::string module = Write(m, "f.plw");
  const struct {
    const char* lang;
    std::string err;
  } cases[] = {
      {"en",
       "0x20000006 A division by zero occurred. (OnSystemClick)\n"
       "0x20000000 The file was not found. (Loading the module failed.)\n"},
      {"ja",
       "0x20000006 ０除算が発生しました。 （OnSystemClick）\n"
       "0x20000000 ファイルが見つかりません。 （モジュールのロード失敗。）\n"},
  };
  for (const auto& c : cases) {
    CommandResult r =
        Run({"--settings", settings, "--lang", c.lang, "--system-click", "0,1,2", module});
    const CommandResult missing =
        Run({"--settings", settings, "--lang", c.lang, (dir / "none.plw").string()});
    EXPECT_EQ(r.err + missing.err, c.err) << c.lang;
  }
  EXPECT_EQ(Run({"--lang", "fr", module}).status, 2);
}

// With the map plw build leaves beside the module, an error line ends with
// the statement's place and procedure; a map that is missing, damaged or
// made for other bytes is no map, never an error.
// Answers are steps of the timeline, taken in turn: each message box,
// input dialog and popup menu takes the next answer given before the event
// that shows it; with none left it gets what a user who closes it gets.
// Answers before the first step are OnLoad's; an answer nothing took fails
// the run, by name.
TEST_F(PlwRunTest, AnswersAreTakenInTurnAndAnUnusedOneFails) {
  const std::string source = (dir / "answers.pel").string();
  const std::string text =
      "module \"Answers\"\n"
      "const Main = 1\n"
      "menu Main {\n"
      "  item 10 \"Ten\"\n"
      "  item 11 \"Eleven\"\n"
      "}\n"
      "proc Ask(round: string) {\n"
      "  var text: string = \"none\"\n"
      "  var box: int = QueryMessageBox(\"Sure?\", 4)\n"
      "  var input: int = QueryInputText(\"Name:\", 0, text)\n"
      "  ConsoleWrite(round + \": box \" + FormatDecimal(box, 0) + \", input \" +\n"
      "               FormatDecimal(input, 0) + \" \" + text + \"\\n\")\n"
      "  ShowPopupMenu(Main)\n"
      "}\n"
      "event OnLoad(ref keep: int) { Ask(\"load\") }\n"
      "event OnSystemClick(b: int, x: int, y: int) { Ask(\"click\") }\n"
      "event OnMenuItemSelected(menu: int, command: int) {\n"
      "  ConsoleWrite(\"chose \" + FormatDecimal(command, 0) + \"\\n\")\n"
      "}\n";
  ASSERT_TRUE(WriteWholeFile(source, reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  const std::string module = (dir / "answers.plw").string();
  const CommandResult built =
      test::RunCommand(CommandPath(PLW_PATH) + " build " + source + " -o " + module, dir);
  ASSERT_EQ(built.status, 0) << built.err;

  CommandResult r = Run({"--settings", settings, "--answer", "7", "--input", "first", "--answer",
                         "6", "--system-click", "0,1,1", "--input", "second", "--pick", "11",
                         "--system-click", "0,1,1", "--system-click", "0,1,1", module});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "load: box 7, input 1 first\n"
            "click: box 6, input 2 none\n"  // 6: the given one; then the default (Yes)
            "click: box 6, input 1 second\n"
            "chose 11\n"
            "click: box 6, input 2 none\n");

  // A pick no menu offers, and answers after the last question.
  r = Run({"--settings", settings, "--pick", "12", "--system-click", "0,1,1", "--answer", "1",
           "--input", "late", module});
  EXPECT_EQ(r.status, 1) << r.err;
  for (const char* said : {"--pick 12 was not used: no menu after it offered that item",
                           "--answer 1 was not used: no message box was shown after it",
                           "--input \"late\" was not used: no input dialog was shown after it"}) {
    EXPECT_NE(r.err.find(said), std::string::npos) << said << "\n" << r.err;
  }
}

TEST_F(PlwRunTest, ErrorLinesSayWhereWithTheBuildsMap) {
  const std::string source = (dir / "where.pel").string();
  const std::string text =
      "module \"Where\"\n"
      "var zero: int\n"
      "var cells: int[3]\n"
      "proc Divide(n: int): int {\n"
      "  return n / zero\n"
      "}\n"
      "event OnSystemClick(b: int, x: int, y: int) {\n"
      "  if b == 0 {\n"
      "    x = Divide(x)\n"
      "  } else {\n"
      "    x = x + cells[b + 5]\n"
      "  }\n"
      "}\n";
  ASSERT_TRUE(WriteWholeFile(source, reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  const std::string module = (dir / "where.plw").string();
  const std::string map = (dir / "where.plwmap").string();
  const CommandResult built =
      test::RunCommand(CommandPath(PLW_PATH) + " build " + source + " -o " + module, dir);
  ASSERT_EQ(built.status, 0) << built.err;
  ASSERT_TRUE(fs::exists(map));
  const std::string mapBytes = ReadFileBytes(map);
  const std::string moduleBytes = ReadFileBytes(module);
  auto put = [](const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(WriteWholeFile(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  };

  const std::string withMap =
      "0x20000006 A division by zero occurred. (OnSystemClick) at " + source +
      ":5:3 in Divide\n"
      "0x20000007 An error occurred. (OnSystemClick) An element outside its array was named. "
      "'cells[6]': the index is outside 0 to 2. at " +
      source + ":11:13 in OnSystemClick\n";
  const std::string without =
      "0x20000006 A division by zero occurred. (OnSystemClick)\n"
      "0x20000007 An error occurred. (OnSystemClick) An element outside its array was named. "
      "The index 6 is outside 0 to 2.\n";
  const struct {
    const char* name;
    std::function<void()> prepare;
    std::string err;
  } cases[] = {
      {"present", [] {}, withMap},
      {"missing", [&] { fs::remove(map); }, without},
      {"damaged", [&] { put(map, mapBytes.substr(0, mapBytes.size() / 2) + "%"); }, without},
      {"another version", [&] { put(map, "plwmap 2" + mapBytes.substr(8)); }, without},
      // The loader ignores bytes after the image; the map's hash does not.
      {"stale", [&] { put(module, moduleBytes + std::string(1, '\0')); }, without},
#ifndef _WIN32
      // Once opened for reading, it held the run until a writer came.
      {"a FIFO",
       [&] {
         fs::remove(map);
         ASSERT_EQ(mkfifo(map.c_str(), 0600), 0);
       },
       without},
#endif
  };
  for (const auto& c : cases) {
    fs::remove(map);
    put(module, moduleBytes);
    put(map, mapBytes);
    c.prepare();
    const CommandResult r = Run({"--settings", settings, "--lang", "en", "--system-click", "0,4,0",
                                 "--system-click", "1,0,0", module});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

// An element outside its array is reported with the array's name from the
// map, the subscripts and the range of the one outside, at the subscripted
// variable's place: a module array, a local one, one of two dimensions.
// Without the map the index and the range remain.
TEST_F(PlwRunTest, AnElementOutsideItsArrayIsNamedWithItsRange) {
  const std::string source = (dir / "cells.pel").string();
  const std::string text =
      "module \"Cells\"\n"
      "var cells: int[3]\n"
      "var grid: real[2, 4]\n"
      "event OnSystemClick(b: int, x: int, y: int) {\n"
      "  var names: string[2]\n"
      "  if b == 0 { x = cells[x] }\n"
      "  if b == 1 { names[x - 1] = \"a\" }\n"
      "  if b == 2 { grid[1, x] = 1.5 }\n"
      "}\n";
  ASSERT_TRUE(WriteWholeFile(source, reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  const std::string module = (dir / "cells.plw").string();
  const CommandResult built =
      test::RunCommand(CommandPath(PLW_PATH) + " build " + source + " -o " + module, dir);
  ASSERT_EQ(built.status, 0) << built.err;
  auto run = [&](const char* language) {
    std::vector<std::string> args = {"--settings", settings, "--lang", language};
    for (const char* click : {"0,7,0", "1,0,0", "2,9,0"}) {
      args.push_back("--system-click");
      args.push_back(click);
    }
    args.push_back(module);
    return Run(args);
  };
  const std::string head =
      "0x20000007 An error occurred. (OnSystemClick) An element outside its array was named. ";
  const std::string in = " in OnSystemClick\n";
  EXPECT_EQ(run("en").err,
            head + "'cells[7]': the index is outside 0 to 2. at " + source + ":6:19" + in + head +
                "'names[-1]': the index is outside 0 to 1. at " + source + ":7:15" + in + head +
                "'grid[1, 9]': the index 9 is outside 0 to 3. at " + source + ":8:15" + in);
  const std::string japanese = run("ja").err;
  EXPECT_EQ(japanese.substr(0, japanese.find('\n')),
            "0x20000007 エラーが発生しました。 （OnSystemClick） 配列の外の要素を指定しました。 "
            "'cells[7]'：添字が 0 から 2 の範囲の外です。 at " +
                source + ":6:19 in OnSystemClick");
  fs::remove(dir / "cells.plwmap");
  EXPECT_EQ(run("en").err, head + "The index 7 is outside 0 to 2.\n" + head +
                               "The index -1 is outside 0 to 1.\n" + head +
                               "The index 9 is outside 0 to 3.\n");
}

TEST_F(PlwRunTest, TimeoutStopsAnEndlessRunAndTheRunGoesOn) {
  Module m("Looping");
  m.Bind(8, m.Procedure([](Code& c) { c.EndlessLoop(); }));
  m.Bind(7, m.Writes("menu "));
  m.w.onUnload = m.Writes("u");
  ASSERT_TRUE(profile.WriteString(settings, "User", "Kept", "1"));
  const CommandResult r = Run({"--settings", settings, "--lang", "ja", "--timeout", "1",
                               "--system-click", "0,1,2", "--menu", "4", Write(m, "loop.plw")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "0x20000008 スクリプトの実行が長すぎるため中止しました。 （OnSystemClick）\n");
  EXPECT_EQ(r.out, "menu u");
  EXPECT_EQ(Setting(settings, "Looping", "FieldRevisionX"), 0);
  EXPECT_EQ(Setting(settings, "User", "Kept"), 1);
}

TEST_F(PlwRunTest, LoadFailuresAreReported) {
  const CommandResult missing =
      Run({"--settings", settings, "--lang", "ja", (dir / "missing.plw").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "0x20000000 ファイルが見つかりません。 （モジュールのロード失敗。）\n");
  EXPECT_EQ(missing.out, "");

  Module m("Newer");
  m.w.formatVersion = 135;
  const CommandResult newer = Run({"--settings", settings, "--lang", "ja", Write(m, "newer.plw")});
  EXPECT_EQ(newer.status, 1);
  EXPECT_EQ(
      newer.err,
      "0x20000005 指定されたモジュールファイルは、このＰｅｌｌａｍｙではサポートされていません。 "
      "（モジュールのロード失敗。）\n");
  EXPECT_EQ(SettingText("RecentModule", "N1"), "(none)");
}

// A module source given in place of a module: by its extension, or by
// being text (no module is); nothing is loaded or recorded.
TEST_F(PlwRunTest, ASourceIsToBeBuiltFirst) {
  const std::string source = "module \"Src\"\nevent OnLoad(ref keep: int) { }\n";
  for (const char* name : {"hello.pel", "hello.txt"}) {
    const std::string path = (dir / name).string();
    ASSERT_TRUE(
        WriteWholeFile(path, reinterpret_cast<const uint8_t*>(source.data()), source.size()));
    const CommandResult r = Run({"--settings", settings, path});
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.err.rfind(path + " is a module source, not a module: build it first (plw build " +
                              path + " -o ",
                          0),
              0u)
        << r.err;
    EXPECT_EQ(SettingText("RecentModule", "N1"), "(none)") << name;
  }
}

// A module looked at with plw run starts programs only when asked to; it
// says so when it would.
TEST_F(PlwRunTest, ProgramsStartOnlyWithAllowProcesses) {
  const fs::path marker = dir / "started.txt";
#ifdef _WIN32
  const std::string command = "cmd /c echo x> " + marker.string();
#else
  const std::string command = "sh -c \"echo x > " + marker.string() + "\"";
#endif
  // The command as a literal of the module language.
  std::string literal;
  for (char ch : command) {
    if (ch == '\\' || ch == '"') literal += '\\';
    literal += ch;
  }
  const std::string source =
      "module \"Starter\"\nevent OnLoad(ref keep: int) {\n  var h: int\n"
      "  StartProcess(\"" +
      literal +
      "\", h)\n"
      "  WriteSettingInt(\"Started\", h)\n}\n";
  const std::string pel = (dir / "starter.pel").string();
  const std::string plw = (dir / "starter.plw").string();
  ASSERT_TRUE(WriteWholeFile(pel, reinterpret_cast<const uint8_t*>(source.data()), source.size()));
  const CommandResult built =
      test::RunCommand(CommandPath(PLW_PATH) + " build " + pel + " -o " + plw, dir);
  ASSERT_EQ(built.status, 0) << built.err;

  CommandResult r = Run({"--settings", settings, plw});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("--allow-processes"), std::string::npos) << r.err;
  EXPECT_EQ(Setting(settings, "Starter", "Started"), 0);
  EXPECT_FALSE(fs::exists(marker));

  r = Run({"--settings", settings, "--allow-processes", plw});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.find("--allow-processes"), std::string::npos) << r.err;
  EXPECT_NE(Setting(settings, "Starter", "Started"), 0);
  for (int i = 0; i < 200 && !fs::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_TRUE(fs::exists(marker));
}

TEST_F(PlwRunTest, ARefusedModuleIsRecordedButNotRun) {
  Module m("Shy");
  m.w.onLoad = m.Procedure(
      [](Code& c) {
        c.Write("load;");
        c.Refuse();
      },
      true);
  m.w.onInterval = m.Writes("i");
  m.w.onUnload = m.Writes("u");
  const CommandResult r =
      Run({"--settings", settings, "--ticks", "30", "--click", "0,0,0", Write(m, "shy.plw")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "load;");
  EXPECT_EQ(SettingText("RecentModule", "N1"), "Shy");
  EXPECT_EQ(Setting(settings, "Shy", "FieldRevisionX"), -12345);
}

TEST_F(PlwRunTest, TraceShowsTheStateAfterEveryEvent) {
  Module m("Traced");
  m.w.onInterval = m.Writes("");
  const CommandResult r =
      Run({"--settings", settings, "--trace", "--ticks", "10", Write(m, "t.plw")});
  EXPECT_EQ(r.status, 0);
  std::vector<std::string> events;
  std::istringstream lines(r.err);
  for (std::string line; std::getline(lines, line);) {
    ASSERT_EQ(line.rfind("trace ", 0), 0u) << line;
    events.push_back(line.substr(6, line.find(':') - 6));
  }
  EXPECT_EQ(events, (std::vector<std::string>{"OnLoad", "OnInterval", "OnInterval", "OnUnload"}));
  EXPECT_NE(
      r.err.find(
          "trace OnLoad: anchor 0, offset 0,0, size 0,0, placements [], visible 1, interval 10"),
      std::string::npos)
      << r.err;
}

// With the character natives and a target the trace shows the window where
// the refresh put it.
TEST_F(PlwRunTest, TraceShowsTheCharacterOnItsTarget) {
  constexpr int32_t kSetCharacterBounds = 1, kAddPlacement = 18;
  Module m("Placed");
  m.w.palette[1] = {200, 100, 50, 0};
  m.w.paletteInUse = 2;
  m.w.images.push_back({3, 2, 2, {1, 1, 0, 0, 1, 1, 0, 0}, {}});
  m.w.onLoad = m.Procedure(
      [](Code& c) {
        c.Native(kSetCharacterBounds);
        for (int32_t v : {5, -7, 2, 2}) c.IntExpr(v);
        c.Native(kAddPlacement);
        for (int32_t v : {3, 0, 0}) c.IntExpr(v);
      },
      true);
  const CommandResult r = Run({"--settings", settings, "--trace", "--target", "100,200,50,60",
                               "--ticks", "1", Write(m, "p.plw")});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(
      r.err.find(
          "trace OnTargetChanged: anchor 0, offset 5,-7, size 2,2, placements [3@0,0], visible 1, "
          "interval 10 (countdown 10); window 105,193 2x2 shown\n"),
      std::string::npos)
      << r.err;
}

// The trace also shows the text over the character and the sounds asked
// for, after the event that set them.
TEST_F(PlwRunTest, TraceShowsTheTextAndTheSounds) {
  Module m("Speaking");
  m.w.onLoad = m.Procedure(
      [](Code& c) {
        c.Put(tb::NativeStatement(ToInt(NativeId::SetCharacterFont),
                                  tb::Str("Sans") + tb::Expr(tb::Int(12))));
        c.Put(tb::NativeStatement(ToInt(NativeId::SetCharacterTextColor),
                                  tb::Expr(tb::Int(0x0000FF))));
        c.Put(tb::NativeStatement(ToInt(NativeId::SetCharacterText),
                                  tb::Str("hello") + tb::Expr(tb::Int(1)) + tb::Expr(tb::Int(2)) +
                                      tb::Expr(tb::Int(30)) + tb::Expr(tb::Int(40)) +
                                      tb::Expr(tb::Int(0))));
        c.Put(tb::NativeStatement(ToInt(NativeId::SpeakerBeep),
                                  tb::Expr(tb::Int(440)) + tb::Expr(tb::Int(200))));
        c.Native(ToInt(NativeId::StopSound));
      },
      true);
  const CommandResult r = Run({"--settings", settings, "--trace", Write(m, "s.plw")});
  EXPECT_EQ(r.status, 0) << r.err;
  const size_t text = r.err.find("trace OnLoad: text \"hello\" in ");
  const size_t tone = r.err.find("[sound] tone 440 200\n[sound] stop");
  ASSERT_NE(text, std::string::npos) << r.err;
  EXPECT_NE(r.err.find("font \"Sans\" 12", text), std::string::npos) << r.err;
  ASSERT_NE(tone, std::string::npos) << r.err;
  EXPECT_LT(text, tone);
}

// Every media command a script sends is one line of the trace, with the
// device, the command and what the machine without media devices answered;
// none without --trace.
TEST_F(PlwRunTest, TraceShowsTheMediaCommands) {
  const std::string song = (dir / "song.mid").string();
  ASSERT_TRUE(WriteWholeFile(song, reinterpret_cast<const uint8_t*>("MThd"), 4));
  Module m("Music");
  m.w.onLoad = m.Procedure(
      [&](Code& c) {
        c.Put(tb::NativeStatement(ToInt(NativeId::MidiOpen), tb::Str("missing.mid")));
        c.Put(tb::NativeStatement(ToInt(NativeId::MidiOpen), tb::Str(song)));
        c.Put(tb::NativeStatement(ToInt(NativeId::MidiControl), tb::Expr(tb::Int(0))));
        c.Native(ToInt(NativeId::CdOpen));
        c.Native(ToInt(NativeId::CdGetMode));
        // Seconds into the disc: the first question fails, nothing more is sent.
        c.Put(tb::NativeStatement(ToInt(NativeId::CdControl),
                                  tb::Expr(tb::Int(9)) + tb::Expr(tb::Int(3))));
        c.Put(tb::NativeStatement(ToInt(NativeId::CdControl),
                                  tb::Expr(tb::Int(4)) + tb::Expr(tb::Int(0))));
      },
      true);
  const std::string module = Write(m, "music.plw");
  const CommandResult traced = Run({"--settings", settings, "--trace", module});
  EXPECT_EQ(traced.status, 0) << traced.err;
  const std::vector<std::string> expected = {
      "[media] device 0 open type 523 \"missing.mid\" -> 275\n",
      "[media] device 0 open type 523 \"" + song + "\" -> 343\n",
      "[media] device 0 play -> 257\n",
      "[media] device 0 open type 516 -> 266\n",
      "[media] device 0 status item 4 -> 257\n",
      "[media] device 0 status item 2 start -> 257\n",
      "[media] device 0 seek end -> 257\n",
  };
  size_t at = traced.err.find("trace OnLoad: ");
  ASSERT_NE(at, std::string::npos) << traced.err;
  for (const std::string& line : expected) {
    const size_t found = traced.err.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " in\n" << traced.err;
    at = found + line.size();
  }

  const CommandResult quiet = Run({"--settings", settings, module});
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err.find("[media]"), std::string::npos) << quiet.err;
}

TEST_F(PlwRunTest, UsageErrors) {
  const std::string module = Write(Module("M"), "m.plw");
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--ticks", "-1", module},
      {"--ticks", module},
      {"--click", "3,0,0", module},
      {"--click", "0,0", module},
      {"--frobnicate", module},
      {"--trace=1", module},
      {module, module},
  };
  for (const auto& args : cases) {
    const CommandResult r = Run(args);
    EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]);
    EXPECT_EQ(r.out, "");
  }
  // Nothing ran, so nothing was written.
  EXPECT_FALSE(fs::exists(settings));
}

// Without --settings the file lies where the user may write: on Linux in
// the configuration folder (made 0700 on the first write, never beside the
// program), on Windows beside the program when its folder takes files. The
// help says which file it is.
TEST_F(PlwRunTest, TheDefaultSettingsFileIsWhereTheUserMayWrite) {
  Module m("Default");
#ifdef _WIN32
  const fs::path program = dir / fs::path(PLW_PATH).filename();
  fs::copy_file(PLW_PATH, program);
  const std::string plw = program.string();
  const std::string expected = (dir / "plw.ini").string();
#else
  const fs::path config = dir / "config";
  const std::string plw = "XDG_CONFIG_HOME=" + config.string() + " " + PLW_PATH;
  const std::string expected = (config / "pellamy" / "plw.ini").string();
#endif
  const CommandResult help = Run({"--help"}, plw);
  EXPECT_NE(help.out.find("Without --settings the settings file is " + expected + "\n"),
            std::string::npos)
      << help.out;
#ifndef _WIN32
  // (One left there by a plw of before, which kept its file beside it.)
  std::error_code gone;
  fs::remove(fs::path(PLW_PATH).parent_path() / "plw.ini", gone);
#endif
  const CommandResult r = Run({Write(m, "d.plw")}, plw);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(expected));
  EXPECT_EQ(Setting(expected, "Default", "FieldRevisionX"), 0);
#ifndef _WIN32
  EXPECT_EQ(fs::status(config / "pellamy").permissions(), fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(fs::path(PLW_PATH).parent_path() / "plw.ini"));
#endif
}

// A settings file that cannot be written is told once, however many writes
// fail; the module's own reads and writes fail as they do anywhere else.
TEST_F(PlwRunTest, ASettingsFileThatCannotBeWrittenIsToldOnce) {
  const std::string source =
      "module \"Unkept\"\nevent OnLoad(ref keep: int) {\n"
      "  WriteSettingInt(\"A\", 1)\n  WriteSettingInt(\"B\\nC\", 2)\n"
      "  ConsoleWrite(FormatDecimal(QuerySettingInt(\"A\", 7), 1))\n}\n";
  const std::string pel = (dir / "unkept.pel").string();
  const std::string module = (dir / "unkept.plw").string();
  ASSERT_TRUE(WriteWholeFile(pel, reinterpret_cast<const uint8_t*>(source.data()), source.size()));
  const CommandResult built =
      test::RunCommand(CommandPath(PLW_PATH) + " build " + pel + " -o " + module, dir);
  ASSERT_EQ(built.status, 0) << built.err;
  // A file where the settings file's folder would be.
  ASSERT_TRUE(WriteWholeFile((dir / "blocker").string(), reinterpret_cast<const uint8_t*>("x"), 1));
  const std::string unwritable = (dir / "blocker" / "host.ini").string();
  const CommandResult r = Run({"--settings", unwritable, module});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "7");
  const std::string told = "plw run: the settings file " + unwritable + " cannot be written";
  const size_t first = r.err.find(told);
  ASSERT_NE(first, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(told, first + 1), std::string::npos) << r.err;

  // A write refused for what it asks (a key with a line break) is no fault
  // of the file.
  const CommandResult fine = Run({"--settings", settings, module});
  EXPECT_EQ(fine.out, "1");
  EXPECT_EQ(fine.err.find("cannot be written"), std::string::npos) << fine.err;
}

}  // namespace
}  // namespace pellamy
