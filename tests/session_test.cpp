// The module session: loading in its order and its failures, the event
// handlers, the console count, the error report, the refresh's decisions,
// the picture composition and region union, and target tracking on a
// scripted desktop.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/error_codes.h"
#include "host/file_io.h"
#include "character/error_messages.h"
#include "character/module_session.h"
#include "character/picture.h"
#include "character/recent_modules.h"
#include "character/region_union.h"
#include "character/run_watchdog.h"
#include "engine/script_engine.h"
#include "character/headless/headless_character_window.h"
#include "host/headless/headless_host.h"
#include "module/module_writer.h"
#include "natives/native_catalog.h"
#include "tests/support/token_builder.h"
#include "tests/support/module_fixture.h"
#include "tests/support/row_name.h"
#include "tests/support/scratch_folder.h"

namespace pellamy {
namespace {

namespace fs = std::filesystem;

// ---- Token streams -------------------------------------------------------

// Natives that only these tests register.
constexpr int32_t kNoteNative = 900;      // (tag, n, n ints): journal "Name#k:tag v..."
// Its handler evaluates nothing, so the statement stands alone with no expression after it. It
// reads the list from the profile while the procedure runs, so the journal shows what had already
// been written by then.
constexpr int32_t kRecentNative = 901;    // (): journal "recent:<first recent name>"
// Its one argument is the expression written right after the statement, hence the pairs of Native
// and IntExpr in the procedures below.
constexpr int32_t kIntervalNative = 902;  // (ticks): as the interval native does
// The hook is a member of the fixture and empty unless a test sets it. This lets a test call the
// session from inside a running procedure.
constexpr int32_t kHookNative = 903;      // (n): runs the test's hook with n

// An argument of a note: a literal or a by-value parameter.
struct Arg {
  // True makes value the index of a local integer, false makes it the number itself.
  bool parameter;
  int32_t value;
};
// The index works as a parameter number because Procedure declares the parameters as the first
// local integers, from 0 up.
Arg P(int32_t index) { return Arg{true, index}; }

// Writes statements into a module's code, from the token builder's fragments.
class Code {
 public:
  // It keeps a reference to the vector itself, so growth of the vector does no harm, but the
  // vector must outlive this writer.
  explicit Code(std::vector<uint16_t>& words) : w_(words) {}

  void Put(const tb::Code& c) { w_.insert(w_.end(), c.words.begin(), c.words.end()); }
  // Written after a Native statement, this becomes the argument that the native's handler takes
  // with EvalInt. Leaving it out would make the handler read whatever words come next.
  void IntExpr(int32_t v) { Put(tb::Expr(tb::Int(v))); }
  void Native(int32_t id) { Put(tb::NativeStatement(id)); }
  // The order of tag, count and values must match the handler in RegisterTestNatives, which takes
  // one string, one integer n and then n integers. With the tag "click" and parameters holding 2,
  // 10 and 20, the entry ends in "click 2 10 20".
  void Note(const std::string& tag, const std::vector<Arg>& args = {}) {
    tb::Code a = tb::Str(tag) + tb::Expr(tb::Int(static_cast<int32_t>(args.size())));
    for (const Arg& x : args)
      a += tb::Expr(x.parameter ? tb::Ref(tb::Var(tok::kLocalInt, x.value)) : tb::Int(x.value));
    Put(tb::NativeStatement(kNoteNative, a));
  }
  // Assigns the by-reference integer 0, so it belongs in a procedure made with keepReference. The
  // value 0 left there by OnLoad makes the session refuse the module.
  void Keep(int32_t v) { Put(tb::Assign(tb::Var(tok::kRefInt, 0), tb::Int(v))); }
  void DivideByZero() {
    // The result goes to module integer 0, which exists because the TestModule constructor sets
    // intCount to 1.
    Put(tb::Assign(tb::Var(tok::kModuleInt, 0), tb::Bin(tb::Int(1), tok::kDiv, tb::Int(0))));
  }
  void Return() { Put(tb::Return()); }
  // A jump to itself.
  void EndlessLoop() {
    // The offset has to be taken before the jump is appended, so that it names the jump's own
    // first word. A run that reaches it ends only when something outside the script stops it.
    const uint32_t here = ModuleWriter::CodeOffset(w_.size());
    Put(tb::Word(tok::kJump) + tb::Dword(here));
  }

 private:
  std::vector<uint16_t>& w_;
};

// A module built in code: procedures written with Code, bound to the
// program header's words and to events.
struct TestModule {
  // Left open to the tests, which set header fields such as onLoad or formatVersion directly
  // before the module is built.
  ModuleWriter w;

  explicit TestModule(const std::string& name, bool console = false) {
    w.moduleName = name;
    w.useConsole = console;
    // One module integer, the one Code::DivideByZero assigns to.
    w.intCount = 1;
  }

  // A procedure with `params` by-value integer parameters, or with the one
  // by-reference parameter of OnLoad.
  int32_t Procedure(int params, bool keepReference, const std::function<void(Code&)>& body) {
    // With keepReference the record comes from the fixture and params is not used. Otherwise the
    // record starts empty and gets its parameters below.
    ModuleWriter::Procedure p = keepReference ? test::OnLoadRecord() : ModuleWriter::Procedure{};
    // Taken before the body is written, because the procedure starts at the present end of the
    // shared code.
    p.codeOffset = ModuleWriter::CodeOffset(w.code.size());
    if (!keepReference) {
      // The parameters take up the first local integers, so the procedure has exactly as many
      // locals as parameters and P(i) reads argument i.
      p.intLocals = params;
      for (int i = 0; i < params; ++i)
        p.parameters.push_back(tok::VariableToken(tok::kLocalInt, i));
    }
    // The body runs at once and appends to the module's one code vector, so it may capture the
    // caller's locals by reference. It must not call Procedure itself, since the inner code would
    // land in the middle of the outer one.
    Code code(w.code);
    body(code);
    // Added for every body, so that a run cannot go on into the code of the next procedure.
    code.Return();
    w.procedures.push_back(p);
    // The index is what Bind and the header words onLoad, onUnload and onInterval take.
    return static_cast<int32_t>(w.procedures.size() - 1);
  }
  // A procedure that notes its tag and its parameters.
  int32_t NoteProcedure(const std::string& tag, int params) {
    return Procedure(params, false, [&](Code& c) {
      std::vector<Arg> args;
      // The note lists the parameters in their order, so a journal entry shows the arguments just
      // as the session passed them.
      for (int i = 0; i < params; ++i) args.push_back(P(i));
      c.Note(tag, args);
    });
  }
  void Bind(int32_t event, int32_t procedure) {
    // The table grows as far as the event needs, with -1 in the gaps: binding event 4 in an empty
    // table gives five entries, the first four of them -1. Binding an event again replaces its
    // procedure, which lets tests change one handler of a Journaled module.
    w.withEvents = true;
    if (w.events.size() <= static_cast<size_t>(event))
      w.events.resize(static_cast<size_t>(event) + 1, -1);
    w.events[static_cast<size_t>(event)] = procedure;
  }
};

// Every event notes itself: event 0, OnLoad (with the recent list's first
// name), OnUnload, OnInterval and events 1 to 8 with their arguments.
TestModule Journaled(const std::string& name, bool console = false) {
  TestModule m(name, console);
  m.Bind(fmt::kEventInit, m.NoteProcedure("event0", 0));
  // The by-reference parameter is left untouched here, so the load is not refused. The recent list
  // is noted after the tag to show that the module was listed before its OnLoad ran.
  m.w.onLoad = m.Procedure(0, true, [](Code& c) {
    c.Note("OnLoad");
    c.Native(kRecentNative);
  });
  m.w.onUnload = m.NoteProcedure("OnUnload", 0);
  m.w.onInterval = m.NoteProcedure("OnInterval", 0);
  m.Bind(fmt::kEventClick, m.NoteProcedure("click", 3));
  m.Bind(fmt::kEventDblClick, m.NoteProcedure("dblclick", 3));
  m.Bind(fmt::kEventTargetChanging, m.NoteProcedure("changing", 1));
  m.Bind(fmt::kEventTargetChanged, m.NoteProcedure("changed", 1));
  m.Bind(fmt::kEventTargetMoving, m.NoteProcedure("moving", 0));
  m.Bind(fmt::kEventTargetMoved, m.NoteProcedure("moved", 0));
  m.Bind(fmt::kEventMenuItemSelected, m.NoteProcedure("menu", 2));
  m.Bind(fmt::kEventSystemClick, m.NoteProcedure("system", 3));
  return m;
}

// Rows of an 8-bit image from its lines, top line first.
std::vector<uint8_t> Rows8(int32_t width, const std::vector<std::vector<uint8_t>>& topDown) {
  // Rows are padded to a multiple of four bytes: widths 2 and 3 both give a stride of 4, and width
  // 5 gives 8.
  const size_t stride = (static_cast<size_t>(width) + 3) & ~size_t{3};
  std::vector<uint8_t> rows;
  for (auto it = topDown.rbegin(); it != topDown.rend(); ++it) {
    std::vector<uint8_t> row(stride, 0);
    std::copy(it->begin(), it->end(), row.begin());
    rows.insert(rows.end(), row.begin(), row.end());
  }
  return rows;
}

// A palette whose entry i is (i, 2i, 3i) (wrapping), all different.
void FillPalette(ModuleWriter& w) {
  for (size_t i = 0; i < 256; ++i) {
    // Entry 7 is red 7, green 15, blue 23, and entry 100 is red 100, green 201, blue 46, since 302
    // wraps. Red is the index itself, which alone keeps the 256 entries different.
    w.palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(2 * i + 1),
                    static_cast<uint8_t>(3 * i + 2), 0};
  }
  w.paletteInUse = 256;
}

// Images of the picture tests (index 0 transparent):
//   id 10, 3 x 2:  1 0 2 / 3 3 0      id 20, 2 x 2: all 5
//   id 30, 2 x 1:  all transparent
void AddPictureImages(ModuleWriter& w) {
  // Tests look the images up by id through ImageIndexById, so they do not depend on the order in
  // which they are added.
  FillPalette(w);
  w.images.push_back({10, 3, 2, Rows8(3, {{1, 0, 2}, {3, 3, 0}}), {}});
  w.images.push_back({20, 2, 2, Rows8(2, {{5, 5}, {5, 5}}), {}});
  w.images.push_back({30, 2, 1, Rows8(2, {{0, 0}}), {}});
}

// Owns a scratch folder for one test: the constructor makes it and the destructor removes it with
// all its content.
class TempDir {
 public:
  TempDir() { path_ = test::MakeScratchFolder("session"); }
  ~TempDir() {
    std::error_code ec;
    // The overload with an error code does not throw when a file cannot be removed, as an
    // exception leaving a destructor would end the program.
    fs::remove_all(path_, ec);
  }
  // An empty name gives the folder itself with a separator at its end, which the relative path
  // test uses as the current folder.
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// One call of the error sink, kept in the order of the reports.
struct Reported {
  uint32_t code;
  std::string label;
};

// Runs a real session on a headless host and window. The test natives, the window and the error
// sink all write into one journal, so a single comparison checks the order of script, window and
// error steps together.
class SessionTest : public ::testing::Test {
 public:
  // May be called again within one test to get a fresh session. The journal, the engine count and
  // the host then carry on from before.
  void SetUp() override {
    settings = dir.File("pellamy.ini");
    host.dialogs.stream = nullptr;
    host.console.stream = nullptr;
    host.console.keepOutput = true;
    // The window adds its own steps, such as "timer-stop" and "place", among the entries of the
    // scripts.
    window.journal = &journal;
    session = std::make_unique<ModuleSession>(host.Services(), settings);
    session->SetCharacterWindow(&window);
    session->SetEngineFactory([this](const std::string& path, Host& h, const std::string& s) {
      // An empty pointer stands for an engine that could not be allocated. The session reports
      // that with code 0 and kLabelEngineAllocation.
      if (failAllocation) return std::unique_ptr<ScriptEngine>();
      auto engine = std::make_unique<ScriptEngine>(path, h, s);
      // Every engine made gets the next number, so two copies of module A appear as A#1 and A#2.
      // Assigning by address also replaces the number of a freed engine whose address is used
      // again.
      ordinals[engine.get()] = ++engines;
      // Has to happen before the engine is handed over, because event 0 and OnLoad already call
      // these natives during the load.
      RegisterTestNatives(*engine);
      return engine;
    });
    session->SetErrorSink([this](uint32_t code, const std::string& label) {
      errors.push_back({code, label});
      // The label also goes into the journal, so an unexpected report breaks a journal comparison
      // even in a test that does not look at errors.
      journal.push_back("error:" + label);
    });
  }

  void RegisterTestNatives(ScriptEngine& engine) {
    engine.RegisterNative(kNoteNative, [this](ScriptEngine& e, Cursor& c, CallFrame* f) {
      // Evaluating the tag moves the cursor on to the count, and the count on to the values, so
      // these calls must keep the order Code::Note writes.
      std::string entry =
          e.Module().ModuleName() + "#" + std::to_string(ordinals[&e]) + ":" + e.EvalString(c, f);
      const int32_t n = e.EvalInt(c, f);
      for (int32_t i = 0; i < n; ++i) {
        entry += ' ';
        entry += std::to_string(e.EvalInt(c, f));
      }
      journal.push_back(entry);
    });
    engine.RegisterNative(kRecentNative, [this](ScriptEngine&, Cursor&, CallFrame*) {
      // Read afresh on each call, from the same settings path the session was given. An empty list
      // is noted as "recent:" with nothing after it.
      RecentModuleList list = ReadRecentModules(host.profile, settings);
      journal.push_back("recent:" + (list.empty() ? std::string() : list.front().name));
    });
    engine.RegisterNative(kIntervalNative, [](ScriptEngine& e, Cursor& c, CallFrame* f) {
      const int32_t ticks = e.EvalInt(c, f);
      // Both are set, so the new period counts from this call and not after the rest of the old
      // countdown.
      e.Character().intervalPeriod = ticks;
      e.Character().intervalCountdown = ticks;
    });
    engine.RegisterNative(kHookNative, [this](ScriptEngine& e, Cursor& c, CallFrame* f) {
      // The argument is evaluated even when no hook is set, so that the cursor moves past it to
      // the next statement.
      const int32_t n = e.EvalInt(c, f);
      if (hook) hook(n);
    });
  }

  std::string Write(const TestModule& m, const std::string& fileName) {
    const std::string path = dir.File(fileName);
    const std::vector<uint8_t> bytes = m.w.Build();
    // An EXPECT and not an ASSERT, because gtest's fatal assertions can be used only in functions
    // that return void.
    EXPECT_TRUE(WriteWholeFile(path, bytes.data(), bytes.size()));
    return path;
  }
  // Does not check that the load worked, since several tests load modules that fail. Callers look
  // at CurrentName or errors.
  std::string Load(const TestModule& m, const std::string& fileName) {
    const std::string path = Write(m, fileName);
    session->LoadModule(path);
    return path;
  }
  std::string CurrentName() const {
    // There is no current engine before the first load, after an unload, or when a reload of the
    // same file fails, and "(none)" stands for that in the comparisons.
    const ScriptEngine* e = session->CurrentEngine();
    return e ? e->Module().ModuleName() : std::string("(none)");
  }
  int32_t Setting(const std::string& section, const std::string& key) {
    // The default of -12345 marks a key that was not written, which 0 could not do because 0 is
    // what an unchanged correction is saved as.
    return host.profile.ReadInt(settings, section, key, -12345);
  }

  // Declared first, so it is destroyed last and the folder outlives the host and the session that
  // use its files.
  TempDir dir;
  std::string settings;
  HeadlessHost host;
  HeadlessCharacterWindow window;
  std::unique_ptr<ModuleSession> session;
  std::vector<std::string> journal;
  std::vector<Reported> errors;
  std::map<const ScriptEngine*, int> ordinals;
  // Never set back, so after a load it is also the number of the newest engine.
  int engines = 0;
  bool failAllocation = false;
  // Called by kHookNative in the middle of a script run.
  std::function<void(int32_t)> hook;
};

using Journal = std::vector<std::string>;

// ---- Loading ---------------------------------------------------------------

TEST_F(SessionTest, LoadReplacesThePreviousModuleInOrder) {
  Load(Journaled("A", true), "a.plw");
  ASSERT_EQ(CurrentName(), "A");
  journal.clear();
  Load(Journaled("B", true), "b.plw");

  // B has passed its event 0 and OnLoad before anything of A is touched, so a B that fails up to
  // there leaves A running. Only then does the timer stop, the picture go and A unload. The first
  // OnInterval runs at load, before the timer starts.
  EXPECT_EQ(journal,
            (Journal{"B#2:event0", "B#2:OnLoad", "recent:B", "timer-stop", "release-picture",
                     "A#1:OnUnload", "module-loaded", "B#2:OnInterval", "timer-start"}));
  EXPECT_EQ(CurrentName(), "B");
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(window.timerRunning);
  // The console opened for A stays open through the change.
  EXPECT_EQ(host.console.Allocations(), 1);
  EXPECT_EQ(host.console.Frees(), 0);
  // B takes the console before A gives it up, so the count goes from 1 to 2 and back to 1. It does
  // not reach 0, where the console would be freed and then opened anew.
  EXPECT_EQ(session->ConsoleUsers(), 1);
  // A's position correction was written when it was unloaded.
  EXPECT_EQ(Setting("A", "FieldRevisionX"), 0);
  // The default comes back, as B is still loaded and its correction is written at unload.
  EXPECT_EQ(Setting("B", "FieldRevisionX"), -12345);

  journal.clear();
  session->UnloadModule();
  EXPECT_EQ(journal, (Journal{"timer-stop", "release-picture", "B#2:OnUnload"}));
  EXPECT_EQ(CurrentName(), "(none)");
  EXPECT_EQ(host.console.Frees(), 1);
  EXPECT_FALSE(host.console.IsOpen());
  EXPECT_EQ(Setting("B", "FieldRevisionY"), 0);
  // The newest module comes first, and unloading takes nothing off the list.
  EXPECT_EQ(ReadRecentModules(host.profile, settings),
            (RecentModuleList{{"B", dir.File("b.plw")}, {"A", dir.File("a.plw")}}));
}

// The Setting dialog's preview moves the character at the next refresh and
// its OK keeps the value; neither touches a module loaded after the dialog
// opened, and the kept value is written at unload.
TEST_F(SessionTest, TheCorrectionGoesOnlyToTheModuleTheDialogWasOpenedFor) {
  Load(Journaled("A"), "a.plw");
  ScriptEngine* a = session->CurrentEngine();
  // Loading may have left the flag set, so it is cleared to show that the preview sets it. It is
  // cleared again before KeepCorrection, which must store the value without asking for a move.
  a->Character().positionChanged = false;
  session->PreviewCorrection(*a, 5, -6);
  EXPECT_EQ(a->Module().fieldRevisionX, 5);
  EXPECT_EQ(a->Module().fieldRevisionY, -6);
  EXPECT_TRUE(a->Character().positionChanged);
  a->Character().positionChanged = false;
  session->KeepCorrection(*a, 7, -3);
  EXPECT_EQ(a->Module().fieldRevisionX, 7);
  EXPECT_FALSE(a->Character().positionChanged);

  // An engine the session does not hold stands for the module of a dialog that stayed open too
  // long. Both calls must compare it with the current engine and do nothing, so A keeps 7.
  std::unique_ptr<ScriptEngine> stale =
      std::make_unique<ScriptEngine>("x.plw", host.Services(), settings);
  session->PreviewCorrection(*stale, 1, 1);
  session->KeepCorrection(*stale, 1, 1);
  EXPECT_EQ(a->Module().fieldRevisionX, 7);
  session->UnloadModule();
  EXPECT_EQ(Setting("A", "FieldRevisionX"), 7);
  EXPECT_EQ(Setting("A", "FieldRevisionY"), -3);
}

// A reload of the same file unloads the old copy first, so that the new
// one reads what the old one wrote (here its position correction) and its
// writes are not overwritten by the old copy's later ones.
TEST_F(SessionTest, LoadingTheCurrentFileAgainUnloadsTheOldCopyFirst) {
  const std::string path = Load(Journaled("A"), "a.plw");
  // Changed in memory alone. The new copy can see 17 only if the old one has saved it first; with
  // the usual order, new before old, it would read the value from before.
  session->CurrentEngine()->Module().fieldRevisionX = 17;
  journal.clear();
  session->LoadModule(path);
  // Here the old copy's stop and OnUnload come before the new copy's event 0, the reverse of a
  // load of a different file.
  EXPECT_EQ(journal,
            (Journal{"timer-stop", "release-picture", "A#1:OnUnload", "A#2:event0", "A#2:OnLoad",
                     "recent:A", "module-loaded", "A#2:OnInterval", "timer-start"}));
  // The same path loaded twice gives one entry, not two.
  EXPECT_EQ(ReadRecentModules(host.profile, settings), (RecentModuleList{{"A", path}}));
  ASSERT_EQ(CurrentName(), "A");
  EXPECT_EQ(session->CurrentEngine()->Module().fieldRevisionX, 17);

  // A new copy that cannot load leaves no module, the old one being gone.
  std::vector<uint8_t> damaged(10, 0);
  ASSERT_TRUE(WriteWholeFile(path, damaged.data(), damaged.size()));
  journal.clear();
  session->LoadModule(path);
  EXPECT_EQ(CurrentName(), "(none)");
  EXPECT_EQ(journal.front(), "timer-stop");
  // The old copy was unloaded once, before the damaged file was tried. The failed load must not
  // unload it a second time.
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "A#2:OnUnload"), 1);
  EXPECT_EQ(errors.size(), 1u);
}

// A module given by a relative path is loaded, listed and run by its
// absolute path, so that its files stay in its folder whatever folder is
// current later.
TEST_F(SessionTest, ARelativeModulePathIsMadeAbsolute) {
  Write(Journaled("A"), "a.plw");
  // The current folder belongs to the whole process, so it is put back right after the load and
  // before the first assertion that could leave the test.
  const fs::path previous = fs::current_path();
  fs::current_path(dir.File(""));
  session->LoadModule("a.plw");
  fs::current_path(previous);
  ASSERT_EQ(CurrentName(), "A");
  // Compared as paths and not as strings, so that a different but equal spelling of the separators
  // does not matter.
  EXPECT_EQ(fs::path(session->CurrentEngine()->ModulePath()), fs::path(dir.File("a.plw")));
  const RecentModuleList recent = ReadRecentModules(host.profile, settings);
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(fs::path(recent[0].path), fs::path(dir.File("a.plw")));
}

// The failure table: what is reported and what survives when a module
// fails to load over module A.
constexpr uint32_t kNothingReported = 0xFFFFFFFF;
// One row: how to make the file that fails, then what is reported, which module is current, which
// leads the recent list, and how often the console was opened and freed by this load alone.
struct LoadFailure {
  const char* name;
  std::function<std::string(SessionTest&)> load;  // returns the path to load
  uint32_t code;                                  // kNothingReported, or the error
  std::string label;
  std::string currentAfter;
  std::string recentFirst;
  int consoleAllocations;  // while loading the new module
  int consoleFrees;
};

std::vector<LoadFailure> LoadFailures() {
  return {
      {"engine cannot be allocated",
       [](SessionTest& t) {
         // Set when the row's function runs, after module A has been loaded, so that only the new
         // engine fails.
         t.failAllocation = true;
         return t.Write(Journaled("N", true), "n.plw");
       },
       0, kLabelEngineAllocation, "A", "A", 0, 0},
      {"file missing", [](SessionTest& t) { return t.dir.File("missing.plw"); }, kErrorFileNotFound,
       kLabelModuleLoad, "A", "A", 0, 0},
      {"not a module file",
       [](SessionTest& t) {
         const std::string path = t.dir.File("junk.plw");
         const std::string junk =
             "this is no module file at all, only text; long enough for a header";
         // Padded to more than 300 bytes, so that the content and not the length is the reason for
         // the refusal.
         std::string padded = junk + std::string(300, 'x');
         WriteWholeFile(path, reinterpret_cast<const uint8_t*>(padded.data()), padded.size());
         return path;
       },
       kErrorNotModuleFile, kLabelModuleLoad, "A", "A", 0, 0},
      {"version not supported",
       [](SessionTest& t) {
         TestModule m = Journaled("N", true);
         // One above the highest supported version, the nearest value that must be refused.
         m.w.formatVersion = fmt::kMaxFormatVersion + 1;
         return t.Write(m, "n.plw");
       },
       kErrorVersionNotSupported, kLabelModuleLoad, "A", "A", 0, 0},
      {"OnLoad fails: the load goes on",
       [](SessionTest& t) {
         TestModule m("N", true);
         // The failure comes with the by-reference parameter untouched, so the error is reported
         // and N still replaces A. Its console stays open: one allocation, no free.
         m.w.onLoad = m.Procedure(0, true, [](Code& c) { c.DivideByZero(); });
         return t.Write(m, "n.plw");
       },
       kErrorDivisionByZero, "OnLoad", "N", "N", 1, 0},
      {"OnLoad fails after refusing",
       [](SessionTest& t) {
         TestModule m("N", true);
         m.w.onLoad = m.Procedure(0, true, [](Code& c) {
           // The refusal is written before the failure and still counts: A stays, and the console
           // opened for N is freed again. N leads the recent list because it was entered before
           // OnLoad ran.
           c.Keep(0);
           c.DivideByZero();
         });
         return t.Write(m, "n.plw");
       },
       kErrorDivisionByZero, "OnLoad", "A", "N", 1, 1},
      {"OnLoad refuses: nothing reported, the recent list keeps it",
       [](SessionTest& t) {
         TestModule m("N", true);
         // A refusal is a normal answer of the module and no error, so nothing is reported, though
         // the console is opened and freed just as in the row above.
         m.w.onLoad = m.Procedure(0, true, [](Code& c) { c.Keep(0); });
         return t.Write(m, "n.plw");
       },
       kNothingReported, "", "A", "N", 1, 1},
  };
}

class LoadFailureTest : public SessionTest, public ::testing::WithParamInterface<LoadFailure> {};

// Module A opens no console, so the console counts measured here belong to the second load.
TEST_P(LoadFailureTest, IsReportedAndThePreviousModuleSurvives) {
  const LoadFailure& row = GetParam();
  Load(Journaled("A"), "a.plw");
  ASSERT_EQ(CurrentName(), "A");
  // Built after A is loaded, when engines holds A's own number.
  const std::string unloadA = "A#" + std::to_string(engines) + ":OnUnload";
  // Later checks use differences from these counts.
  const int allocations = host.console.Allocations();
  const int frees = host.console.Frees();
  journal.clear();
  // The row's function writes its file and returns the path before LoadModule starts, so failures
  // set up there take effect in time.
  session->LoadModule(row.load(*this));
  if (row.code == kNothingReported) {
    EXPECT_TRUE(errors.empty());
  } else {
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, row.code);
    EXPECT_EQ(errors[0].label, row.label);
  }
  EXPECT_EQ(CurrentName(), row.currentAfter);
  const bool replaced = row.currentAfter != "A";
  // The previous module is untouched unless it was replaced.
  EXPECT_EQ(std::count(journal.begin(), journal.end(), unloadA), replaced ? 1 : 0);
  EXPECT_EQ(ReadRecentModules(host.profile, settings).front().name, row.recentFirst);
  EXPECT_EQ(host.console.Allocations() - allocations, row.consoleAllocations);
  EXPECT_EQ(host.console.Frees() - frees, row.consoleFrees);
  // A successful load clears the error flag even after OnLoad's report.
  EXPECT_EQ(session->ErrorShown(), row.code != kNothingReported && !replaced);
}

INSTANTIATE_TEST_SUITE_P(Session, LoadFailureTest, ::testing::ValuesIn(LoadFailures()),
                         test::RowName{});

TEST_F(SessionTest, AFailingEventKeepsTheModuleAndStopsTheTicks) {
  TestModule m = Journaled("A");
  // Replaces the click procedure of the Journaled module, while its other events go on noting
  // themselves.
  m.Bind(fmt::kEventClick, m.Procedure(3, false, [](Code& c) { c.DivideByZero(); }));
  Load(m, "a.plw");
  session->CharacterClick(kButtonLeft, false, 1, 1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, kErrorDivisionByZero);
  EXPECT_EQ(errors[0].label, "OnClick");
  EXPECT_EQ(CurrentName(), "A");
  EXPECT_TRUE(session->ErrorShown());
  journal.clear();
  // With the default period of 10, thirty ticks would run OnInterval three times if the error did
  // not hold them back.
  for (int i = 0; i < 30; ++i) session->AnimationTick();
  EXPECT_TRUE(journal.empty());
  // Clicks still run.
  session->CharacterClick(kButtonLeft, true, 1, 2);
  EXPECT_EQ(journal, (Journal{"A#1:dblclick 0 1 2"}));
  // Only a later successful load clears the flag.
  Load(Journaled("B"), "b.plw");
  EXPECT_FALSE(session->ErrorShown());
}

TEST_F(SessionTest, AnAnimationTimerThatCannotStartIsReported) {
  // The window now fails to start its timer with this code, and the session must pass the same
  // code on in its report. The module stays loaded without a running timer.
  window.timerFailureCode = 0x5;
  Load(Journaled("A"), "a.plw");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, 0x5u);
  EXPECT_EQ(errors[0].label, kLabelAnimationTimer);
  EXPECT_EQ(CurrentName(), "A");
  EXPECT_FALSE(window.timerRunning);
}

TEST_F(SessionTest, TheErrorBoxShowsTheMessageWhileEventsGoOn) {
  // Without a sink the report goes to the host's dialog service, which records each box in shown.
  session->SetErrorSink(nullptr);
  TestModule m = Journaled("A");
  m.Bind(fmt::kEventClick, m.Procedure(3, false, [](Code& c) { c.DivideByZero(); }));
  m.w.onLoad = m.Procedure(0, true, [](Code& c) {
    // A period of 1 would run OnInterval on every tick, so its absence from the journal below
    // proves that the tick did nothing while the box was open.
    c.Native(kIntervalNative);
    c.IntExpr(1);
  });
  Load(m, "a.plw");
  journal.clear();
  // While the box is open the platform keeps dispatching: a tick does
  // nothing, a click still runs.
  host.dialogs.whileOpen = [this] {
    host.dialogs.whileOpen = nullptr;
    session->AnimationTick();
    session->CharacterClick(kButtonRight, true, 7, 8);
  };
  session->CharacterClick(kButtonLeft, false, 1, 1);
  ASSERT_EQ(host.dialogs.shown.size(), 1u);
  const HeadlessDialogService::Shown& box = host.dialogs.shown[0];
  EXPECT_EQ(box.caption, kErrorCaption);
  EXPECT_EQ(box.text, "０除算が発生しました。\n（OnClick）");
  EXPECT_EQ(box.style, kMbIconWarning | kMbOk);
  EXPECT_EQ(box.owner, window.Handle());
  // The failing click notes nothing, and the one entry comes from the double click made while its
  // error box was open. The 2 is the right button.
  EXPECT_EQ(journal, (Journal{"A#1:dblclick 2 7 8"}));
}

TEST_F(SessionTest, ErrorMessagesByCode) {
  session->SetErrorSink(nullptr);
  const std::vector<std::pair<uint32_t, std::string>> cases = {
      {kErrorFileNotFound, "ファイルが見つかりません。\n（L）"},
      {kErrorFileUnreadable, "ファイルが読み込めません。\n（L）"},
      {kErrorNoMemoryForFile, "メモリが足りません。\n（L）"},
      {kErrorNoMemoryForModule, "メモリが足りません。\n（L）"},
      {kErrorNotModuleFile, "Ｐｅｌｌａｍｙモジュールファイルではありません。\n（L）"},
      {kErrorVersionNotSupported,
       "指定されたモジュールファイルは、このＰｅｌｌａｍｙではサポートされていません。\n（L）"},
      {kErrorDivisionByZero, "０除算が発生しました。\n（L）"},
      {kErrorRunStopped, "スクリプトの実行が長すぎるため中止しました。\n（L）"},
      {0, "エラーが発生しました。\n（L）"},
      {0x20000007, "エラーが発生しました。\n（L）"},
  };
  // Code 0 and the unlisted 0x20000007 both fall back to the general message. Each text is the
  // message, a line break and the label in full-width brackets.
  for (const auto& [code, text] : cases) {
    session->ReportError(code, "L");
    EXPECT_EQ(host.dialogs.shown.back().text, text) << std::hex << code;
  }
  EXPECT_TRUE(session->ErrorShown());
  // The message buffer holds 1024 bytes: longer labels are cut.
  session->ReportError(kErrorDivisionByZero, std::string(3000, 'x'));
  // One of the 1024 bytes is kept for the terminating zero, so 1023 remain for message and label
  // together.
  EXPECT_EQ(host.dialogs.shown.back().text.size(), 1023u);
}

// An event's run that goes on past the watchdog's limit is stopped when the
// user agrees: it fails as stopped, is reported like any failed event, and
// the module stays. A script's own message box, open longer than the
// limit, is no run that hangs.
TEST_F(SessionTest, TheWatchdogStopsARunThatGoesOnAndTheModuleStays) {
  // The question may be asked on another thread than the test's, so the list of names is read and
  // written under this lock.
  std::mutex askedLock;
  std::vector<std::string> asked;
  RunWatchdog watchdog(std::chrono::milliseconds(200), [&](const std::string& name) {
    std::lock_guard<std::mutex> hold(askedLock);
    asked.push_back(name);
    // The answer true agrees to stop the run.
    return true;
  });
  session->SetWatchdog(&watchdog);
  TestModule looping = Journaled("Loop");
  looping.Bind(fmt::kEventClick, looping.Procedure(3, false, [](Code& c) { c.EndlessLoop(); }));
  looping.Bind(fmt::kEventDblClick, looping.Procedure(3, false, [](Code& c) {
    c.Put(tb::NativeStatement(ToInt(NativeId::QueryMessageBox),
                              tb::Str("wait") + tb::Expr(tb::Int(0))));
    c.Note("after the box");
  }));
  Load(looping, "loop.plw");
  ASSERT_TRUE(errors.empty());
  // The procedure loops for ever, so this call returns only because the watchdog stops it after
  // about 200 ms.
  session->CharacterClick(kButtonLeft, false, 1, 1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, kErrorRunStopped);
  EXPECT_EQ(errors[0].label, kEventNameOnClick);
  EXPECT_EQ(CurrentName(), "Loop");
  {
    std::lock_guard<std::mutex> hold(askedLock);
    EXPECT_EQ(asked, std::vector<std::string>{"Loop"});
  }

  // 600 ms is three times the limit, so a watchdog that counted the time of an open box would ask
  // here. The note after the box shows that the run went on to its end.
  host.dialogs.whileOpen = [] { std::this_thread::sleep_for(std::chrono::milliseconds(600)); };
  journal.clear();
  session->CharacterClick(kButtonLeft, true, 1, 1);
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(journal, Journal{"Loop#1:after the box"});
  {
    std::lock_guard<std::mutex> hold(askedLock);
    EXPECT_EQ(asked.size(), 1u);
  }
  // The watchdog is a local of the test and the session outlives it, so the session has to let go
  // of it first.
  session->SetWatchdog(nullptr);
}

// A no lets the run go on for another limit before the question comes
// again; the yes then stops that same run.
TEST_F(SessionTest, TheWatchdogAsksAgainAfterANo) {
  // Atomic because the counting callback may run on another thread than the checks.
  std::atomic<int> asked{0};
  RunWatchdog watchdog(std::chrono::milliseconds(100),
                       [&](const std::string&) { return ++asked >= 3; });
  session->SetWatchdog(&watchdog);
  TestModule looping = Journaled("Loop");
  looping.Bind(fmt::kEventClick, looping.Procedure(3, false, [](Code& c) { c.EndlessLoop(); }));
  Load(looping, "loop.plw");
  const auto start = std::chrono::steady_clock::now();
  session->CharacterClick(kButtonLeft, false, 1, 1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, kErrorRunStopped);
  EXPECT_EQ(asked.load(), 3);
  // Three questions, each after a full limit of 100 ms, take at least 300 ms. A watchdog that
  // asked again at once after a no would finish sooner.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  session->SetWatchdog(nullptr);
}

// The report of a failed run waits for the user (the error box): however
// long it stays open, the watchdog does not take it for the run going on.
TEST_F(SessionTest, TheErrorBoxIsTimeWaitingForTheUser) {
  std::atomic<int> asked{0};
  RunWatchdog watchdog(std::chrono::milliseconds(200), [&](const std::string&) {
    ++asked;
    return false;
  });
  session->SetWatchdog(&watchdog);
  // Takes the place of the error box: it holds the report open for 700 ms, more than three limits.
  session->SetErrorSink([this](uint32_t code, const std::string& label) {
    errors.push_back({code, label});
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
  });
  TestModule m = Journaled("Failing");
  m.Bind(fmt::kEventClick, m.Procedure(3, false, [](Code& c) { c.DivideByZero(); }));
  Load(m, "failing.plw");
  session->CharacterClick(kButtonLeft, false, 1, 1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, kErrorDivisionByZero);
  // Time spent in the report does not count towards the run's limit, so no question was asked.
  EXPECT_EQ(asked.load(), 0);
  session->SetWatchdog(nullptr);
}

// A signal to end stops the run in progress at once, without a question;
// the module's OnUnload then gets a limit of its own and is stopped past it,
// still without a question.
TEST_F(SessionTest, AnEndRequestStopsTheRunAndOnUnloadHasItsOwnLimit) {
  std::atomic<int> asked{0};
  RunWatchdog watchdog(std::chrono::milliseconds(300), [&](const std::string&) {
    ++asked;
    return false;
  });
  session->SetWatchdog(&watchdog);
  TestModule m = Journaled("Stuck");
  m.Bind(fmt::kEventClick, m.Procedure(3, false, [](Code& c) { c.EndlessLoop(); }));
  m.w.onUnload = m.Procedure(0, false, [](Code& c) {
    // Noted before the loop, so that the journal proves OnUnload started even though it does not
    // end by itself.
    c.Note("unloading");
    c.EndlessLoop();
  });
  Load(m, "stuck.plw");
  std::thread signal([&] {
    // Gives the click time to get into its loop, so that the request meets a run in progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    watchdog.EndRequested();
  });
  const auto start = std::chrono::steady_clock::now();
  session->CharacterClick(kButtonLeft, false, 1, 1);
  const auto stopped = std::chrono::steady_clock::now();
  // Joined before the first fatal assertion, because leaving the test with a thread not yet joined
  // would end the program.
  signal.join();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, kErrorRunStopped);
  // Well before the limit would have run out and a question been asked.
  EXPECT_LT(stopped - start, std::chrono::milliseconds(280));
  journal.clear();
  // Returns although OnUnload loops, because the end request leaves each later run a limit of its
  // own and then stops it without asking.
  session->UnloadModule();
  EXPECT_NE(std::find(journal.begin(), journal.end(), "Stuck#1:unloading"), journal.end());
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[1].code, kErrorRunStopped);
  EXPECT_EQ(errors[1].label, kEventNameOnUnload);
  EXPECT_EQ(asked.load(), 0);
  session->SetWatchdog(nullptr);
}

// ---- Events ----------------------------------------------------------------

TEST_F(SessionTest, AnimationTicksRunOnIntervalByThePeriod) {
  struct Row {
    const char* name;
    int32_t loadPeriod;      // set by OnLoad; -1: leave the default
    int32_t intervalPeriod;  // set by OnInterval; -1: leave it
    int ticks;
    int expectedRuns;  // including the one at load
  };
  // With the default of 10, the runs come at load and at ticks 10 and 20, which makes 3. When the
  // procedure itself sets 3, the run at load starts that countdown, and ticks 3, 6 and so on to 24
  // add eight more, which makes 9.
  const std::vector<Row> rows = {
      {"default period 10", -1, -1, 25, 3},
      {"period 0: only at load", 0, -1, 25, 1},
      {"period 1: every tick", 1, -1, 25, 26},
      {"the countdown restarts with the period the procedure left", -1, 3, 25, 9},
      {"a negative period stops it", -5, -1, 25, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Gives each row a fresh session. The journal is not cleared, but the engine count goes on, so
    // the entries of this row carry a number of their own.
    SetUp();
    TestModule m("A");
    m.w.onLoad = m.Procedure(0, true, [&](Code& c) {
      // A load period of -1 writes no statement at all, which leaves the default in place.
      if (row.loadPeriod != -1) {
        c.Native(kIntervalNative);
        c.IntExpr(row.loadPeriod);
      }
    });
    m.w.onInterval = m.Procedure(0, false, [&](Code& c) {
      c.Note("OnInterval");
      if (row.intervalPeriod != -1) {
        c.Native(kIntervalNative);
        c.IntExpr(row.intervalPeriod);
      }
    });
    Load(m, "a.plw");
    for (int i = 0; i < row.ticks; ++i) session->AnimationTick();
    // Counting by the newest engine's number leaves out the runs of earlier rows, which are still
    // in the journal.
    EXPECT_EQ(
        std::count(journal.begin(), journal.end(), "A#" + std::to_string(engines) + ":OnInterval"),
        row.expectedRuns);
  }
}

TEST_F(SessionTest, ClicksMenusAndSystemClicksPassTheirArguments) {
  // Without a module nothing runs.
  session->CharacterClick(kButtonLeft, false, 1, 1);
  session->MenuCommand(0, 1, 0);
  session->SystemClick(kButtonLeft, 1, 1);
  session->AnimationTick();
  EXPECT_TRUE(journal.empty());

  Load(Journaled("A"), "a.plw");
  // The session passes this value as the first argument of the menu event, with the command
  // second.
  session->CurrentEngine()->Character().menuId = 7;
  journal.clear();
  session->CharacterClick(kButtonRight, false, 10, 20);
  // A position above 65535 must arrive whole, not cut to 16 bits.
  session->CharacterClick(kButtonMiddle, true, 70000, 3);
  session->MenuCommand(0, 40, 0);
  session->MenuCommand(1, 41, 0);       // a notification, not a menu item
  session->MenuCommand(0, 42, 0x1234);  // from a control
  // Above and left of the window: negative.
  session->SystemClick(kButtonLeft, -5, -6);
  // The two filtered menu commands leave no entry. Buttons arrive as 0 for left, 1 for middle and
  // 2 for right.
  EXPECT_EQ(journal, (Journal{"A#1:click 2 10 20", "A#1:dblclick 1 70000 3", "A#1:menu 7 40",
                              "A#1:system 0 -5 -6"}));
  EXPECT_TRUE(errors.empty());
}

// A window message's 16-bit position is signed: a click on a monitor left
// of the primary one once arrived as 65,000-odd.
TEST(PositionFromWordTest, ReadsTheLow16BitsSigned) {
  const struct {
    uint32_t word;
    int32_t position;
  } rows[] = {{0, 0},       {10, 10},     {0x7FFF, 32767}, {0x8000, -32768},
              {0xFFFB, -5}, {0xFFFF, -1}, {0x1FFFB, -5},   {0xABCD0010, 16}};
  // 0xFFFB is 65531, which read as signed gives 65531 - 65536 = -5. The bits above the low 16 are
  // dropped, so 0x1FFFB is -5 too and 0xABCD0010 is 16.
  for (const auto& row : rows) EXPECT_EQ(PositionFromWord(row.word), row.position) << row.word;
}

TEST_F(SessionTest, ModulesWithoutEventsOrProceduresRunNothing) {
  // No event table and no procedures: every call below has to find nothing to run and report no
  // error.
  TestModule bare("Bare");
  Load(bare, "bare.plw");
  EXPECT_EQ(CurrentName(), "Bare");
  session->CharacterClick(kButtonLeft, false, 1, 1);
  session->MenuCommand(0, 1, 0);
  session->SystemClick(kButtonLeft, 1, 1);
  for (int i = 0; i < 20; ++i) session->AnimationTick();
  session->UnloadModule();
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(CurrentName(), "(none)");

  // An event table of count 3 binds events 0 to 2 only.
  TestModule short3 = Journaled("Short");
  // The procedures stay in the module and only the table is cut, so the menu and system click
  // events now lie past its end. The session must check the table's length before it looks up an
  // event.
  short3.w.events.resize(3);
  Load(short3, "short.plw");
  journal.clear();
  session->CharacterClick(kButtonLeft, false, 1, 1);
  session->MenuCommand(0, 1, 0);
  session->SystemClick(kButtonLeft, 1, 1);
  EXPECT_EQ(journal, (Journal{"Short#2:click 0 1 1"}));
  EXPECT_TRUE(errors.empty());
}

TEST_F(SessionTest, AnUnloadInsideARunWaitsForTheRunToEnd) {
  TestModule m = Journaled("A");
  m.Bind(fmt::kEventClick, m.Procedure(3, false, [](Code& c) {
    c.Native(kHookNative);
    c.IntExpr(1);
    c.Note("after");
  }));
  Load(m, "a.plw");
  int32_t savedDuringRun = 0;
  // Runs from inside the click procedure, while the engine is still in use by that run. OnUnload
  // runs at once, but the engine must live on until the run returns, or the note "after" would use
  // freed memory.
  hook = [&](int32_t) {
    session->UnloadModule();
    savedDuringRun = Setting("A", "FieldRevisionX");
  };
  journal.clear();
  session->CharacterClick(kButtonLeft, false, 1, 1);
  // "after" follows OnUnload, so the interrupted click did finish on the old engine.
  EXPECT_EQ(journal, (Journal{"timer-stop", "release-picture", "A#1:OnUnload", "A#1:after"}));
  EXPECT_EQ(CurrentName(), "(none)");
  // Saved and released only once the click's run had ended.
  EXPECT_EQ(savedDuringRun, -12345);
  EXPECT_EQ(Setting("A", "FieldRevisionX"), 0);
  EXPECT_TRUE(errors.empty());
}

TEST_F(SessionTest, TheConsoleIsCountedByModule) {
  Load(Journaled("A", true), "a.plw");
  Load(Journaled("B", true), "b.plw");
  EXPECT_TRUE(host.console.IsOpen());
  EXPECT_EQ(host.console.Allocations(), 1);
  Load(Journaled("C", false), "c.plw");
  // C uses no console, so when B unloads the count falls to 0 and the console is freed.
  EXPECT_FALSE(host.console.IsOpen());
  EXPECT_EQ(host.console.Frees(), 1);
  EXPECT_EQ(session->ConsoleUsers(), 0);
  // Releasing more often than acquiring changes nothing.
  session->ReleaseConsole();
  EXPECT_EQ(session->ConsoleUsers(), 0);
  EXPECT_EQ(host.console.Frees(), 1);
}

// ---- Refresh -----------------------------------------------------------------

class RefreshTest : public SessionTest {
 public:
  void LoadPictureModule() {
    TestModule m("Pic");
    AddPictureImages(m.w);
    Load(m, "pic.plw");
    // The session owns the engine, so this pointer is good only until the next load or unload.
    engine = session->CurrentEngine();
    ASSERT_NE(engine, nullptr);
    target = host.desktop.AddWindow("Target", "t", Rect{100, 200, 400, 500});
    // Set directly, without a tracking tick, so that the tests see what RefreshCharacter alone
    // does.
    session->SetTargetWindow(target);
  }
  CharacterState& C() { return engine->Character(); }
  int32_t Index(int32_t id) { return engine->Module().ImageIndexById(id); }
  // Marks all three kinds of change but does not refresh. The 4 x 3 window is larger than the
  // images, so that a size taken from an image would show.
  void Show(std::vector<Placement> placements) {
    C().placements = std::move(placements);
    C().imageChanged = true;
    C().width = 4;
    C().height = 3;
    C().positionChanged = true;
    C().sizeChanged = true;
  }

  ScriptEngine* engine = nullptr;
  WindowHandle target = kNoWindow;
};

TEST_F(RefreshTest, TheWindowGoesToTheAnchoredEdgeOfTheTarget) {
  LoadPictureModule();
  struct Row {
    int32_t anchor;
    int32_t x, y;
  };
  // Each sum is correction, offset and target edge. With no anchor x is 1 + 5 + 100 = 106 and y is
  // 2 + 6 + 200 = 208; the right anchor takes the edge at 400 and gives 406, the bottom one takes
  // 500 and gives 508.
  const std::vector<Row> rows = {
      {0, 1 + 5 + 100, 2 + 6 + 200},
      {kAnchorRight, 1 + 5 + 400, 2 + 6 + 200},
      {kAnchorBottom, 1 + 5 + 100, 2 + 6 + 500},
      {kAnchorRight | kAnchorBottom, 1 + 5 + 400, 2 + 6 + 500},
  };
  engine->Module().fieldRevisionX = 1;
  engine->Module().fieldRevisionY = 2;
  for (const Row& row : rows) {
    Show({{Index(10), 0, 0}});
    C().anchor = row.anchor;
    C().offsetX = 5;
    C().offsetY = 6;
    session->RefreshCharacter();
    EXPECT_TRUE(window.visible);
    EXPECT_EQ(window.x, row.x) << row.anchor;
    EXPECT_EQ(window.y, row.y) << row.anchor;
    EXPECT_EQ(window.width, 4);
    EXPECT_EQ(window.height, 3);
    // A refresh that shows the character clears all three flags, so the next one has nothing to
    // do.
    EXPECT_FALSE(C().imageChanged || C().positionChanged || C().sizeChanged);
  }
}

TEST_F(RefreshTest, OnlyTheChangedPartsAreApplied) {
  LoadPictureModule();
  Show({{Index(10), 0, 0}});
  session->RefreshCharacter();
  ASSERT_EQ(window.rebuilds, 1);
  journal.clear();

  // Picture only: the window is told its frame changed, nothing moves.
  C().imageChanged = true;
  session->RefreshCharacter();
  // The new picture still goes through a placement, with both move and resize off.
  EXPECT_EQ(journal, (Journal{"composition", "place"}));
  EXPECT_FALSE(window.lastPlacement.move);
  EXPECT_FALSE(window.lastPlacement.resize);

  // Size only: resized, not moved, no rebuild.
  journal.clear();
  C().width = 9;
  C().sizeChanged = true;
  session->RefreshCharacter();
  EXPECT_EQ(journal, (Journal{"place"}));
  EXPECT_TRUE(window.lastPlacement.resize);
  EXPECT_FALSE(window.lastPlacement.move);
  EXPECT_EQ(window.width, 9);

  // Nothing changed: nothing happens.
  journal.clear();
  session->RefreshCharacter();
  EXPECT_TRUE(journal.empty());
}

TEST_F(RefreshTest, TheCharacterHidesAndKeepsItsPendingChanges) {
  LoadPictureModule();
  struct Row {
    const char* name;
    std::function<void(RefreshTest&)> hideBy;
    std::function<void(RefreshTest&)> undo;
  };
  // Each row has one reason to hide and the step that takes it back, so that the same pending
  // changes can be followed through both.
  const std::vector<Row> rows = {
      {"no placements", [](RefreshTest& t) { t.C().placements.clear(); },
       [](RefreshTest& t) {
         t.C().placements = {{t.Index(20), 0, 0}};
       }},
      {"not visible", [](RefreshTest& t) { t.C().visible = false; },
       [](RefreshTest& t) { t.C().visible = true; }},
      {"no target", [](RefreshTest& t) { t.session->SetTargetWindow(kNoWindow); },
       [](RefreshTest& t) { t.session->SetTargetWindow(t.target); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Show({{Index(10), 0, 0}});
    session->RefreshCharacter();
    ASSERT_TRUE(window.visible);
    const int rebuilds = window.rebuilds;

    // Comes before the row's hiding step, because the first row clears the placements set here.
    Show({{Index(20), 0, 0}});
    C().offsetX = 50;
    row.hideBy(*this);
    session->RefreshCharacter();
    EXPECT_FALSE(window.visible);
    EXPECT_FALSE(session->Shown());
    // A hidden refresh leaves the flags set and builds no picture. The changes are applied when
    // the character shows again, with exactly one rebuild.
    EXPECT_TRUE(C().imageChanged && C().positionChanged && C().sizeChanged);
    EXPECT_EQ(window.rebuilds, rebuilds);

    row.undo(*this);
    session->RefreshCharacter();
    EXPECT_TRUE(window.visible);
    EXPECT_EQ(window.rebuilds, rebuilds + 1);
    // The target's left edge at 100 plus the offset of 50 that was set while hidden.
    EXPECT_EQ(window.x, 100 + 50);
    EXPECT_FALSE(C().imageChanged || C().positionChanged || C().sizeChanged);
    // Put back for the next row, whose changes are made on the same engine.
    C().offsetX = 0;
  }
}

TEST_F(RefreshTest, APictureWithoutVisiblePixelsHidesTheWindow) {
  LoadPictureModule();
  Show({{Index(10), 0, 0}});
  session->RefreshCharacter();
  ASSERT_TRUE(window.visible);
  // Image 30 is wholly transparent and index -1 names no image, so the outline is empty. The
  // picture was still composed, so its flag is cleared although the window hides.
  Show({{Index(30), 0, 0}, {-1, 0, 0}});
  session->RefreshCharacter();
  EXPECT_FALSE(window.visible);
  EXPECT_TRUE(window.composition.region.Empty());
  EXPECT_FALSE(C().imageChanged);
  // The move waits for a refresh that shows the character.
  EXPECT_TRUE(C().positionChanged);
}

TEST_F(RefreshTest, UnloadingForgetsThePictureButKeepsTheWindow) {
  LoadPictureModule();
  Show({{Index(10), 0, 0}});
  session->RefreshCharacter();
  // A copy, so that it can be compared with the window's outline after the unload.
  const Region shape = window.composition.region;
  ASSERT_TRUE(window.hasPicture);
  session->UnloadModule();
  EXPECT_FALSE(window.hasPicture);
  EXPECT_TRUE(window.visible);
  EXPECT_EQ(window.composition.region, shape);
  EXPECT_EQ(window.x, 100);
}

// ---- Composition -----------------------------------------------------------

class CompositionTest : public ::testing::Test {
 public:
  void Build(bool trueColor = false) {
    ModuleWriter w;
    w.moduleName = "Pic";
    w.trueColor = trueColor;
    if (trueColor) {
      FillPalette(w);
      // 2 x 1: blue-green-red (1,2,3) opaque, key (9,9,9) transparent.
      std::vector<uint8_t> rows = {1, 2, 3, 9, 9, 9, 0, 0};
      w.images.push_back({10, 2, 1, rows, {9, 9, 9}});
    } else {
      AddPictureImages(w);
    }
    // Read from memory, with a settings file that does not exist, so that no saved value takes
    // part.
    ASSERT_TRUE(module.LoadModuleBytes(w.Build(), profile, dir.File("none.ini")));
  }
  int32_t Index(int32_t id) const { return module.ImageIndexById(id); }
  std::vector<std::vector<int>> Pixels(const Picture& p) const {
    std::vector<std::vector<int>> out;
    for (int32_t y = 0; y < p.height; ++y) {
      out.emplace_back();
      // Takes one byte for each pixel, which is its palette index, so this suits 8-bit pictures
      // only.
      for (int32_t x = 0; x < p.width; ++x) out.back().push_back(*p.PixelAt(x, y));
    }
    return out;
  }

  TempDir dir;
  PortableProfileService profile;
  LoadedModule module;
};

TEST_F(CompositionTest, PlacementsAreDrawnInOrderWithTheirOpaquePixelsOnly) {
  Build();
  struct Row {
    const char* name;
    std::vector<Placement> placements;
    std::vector<std::vector<int>> pixels;
    std::vector<Rect> region;
  };
  const std::vector<Row> rows = {
      {"one image",
       {{Index(10), 0, 0}},
       {{1, 0, 2, 0}, {3, 3, 0, 0}, {0, 0, 0, 0}},
       {{0, 0, 1, 1}, {2, 0, 3, 1}, {0, 1, 2, 2}}},
      {"a later image covers an earlier one",
       {{Index(10), 0, 0}, {Index(20), 1, 0}},
       {{1, 5, 5, 0}, {3, 5, 5, 0}, {0, 0, 0, 0}},
       {{0, 0, 3, 2}}},
      {"transparent pixels of a later image leave the earlier one",
       {{Index(20), 1, 0}, {Index(10), 0, 0}},
       {{1, 5, 2, 0}, {3, 3, 5, 0}, {0, 0, 0, 0}},
       {{0, 0, 3, 2}}},
      {"placements that name no image are passed over",
       {{-1, 0, 0}, {99, 0, 0}, {Index(20), 2, 1}},
       {{0, 0, 0, 0}, {0, 0, 5, 5}, {0, 0, 5, 5}},
       {{2, 1, 4, 3}}},
      {"clipped at the picture's edges; the outline is not",
       {{Index(20), -1, 2}, {Index(20), 3, -1}},
       {{0, 0, 0, 5}, {0, 0, 0, 0}, {5, 0, 0, 0}},
       {{3, -1, 5, 1}, {-1, 2, 1, 4}}},
      {"a fully transparent image adds nothing",
       {{Index(30), 0, 0}},
       {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // In the clipped row, image 20 at (-1, 2) covers x -1 to 0 and y 2 to 3, so one pixel falls
    // inside the 4 x 3 picture, at (0, 2). The outline keeps the whole square, as the rectangle
    // -1, 2, 1, 4.
    const Composition c = ComposePicture(module, row.placements, 4, 3);
    ASSERT_TRUE(c.picture.HasPixels());
    EXPECT_EQ(Pixels(c.picture), row.pixels);
    EXPECT_EQ(c.region.Rects(), row.region);
  }
}

TEST_F(CompositionTest, TheDescriptionCarriesSizeDepthAndThePalette) {
  Build();
  const Composition c = ComposePicture(module, {{-1, 0, 0}, {Index(20), 0, 0}}, 5, 7);
  const Picture& p = c.picture;
  ASSERT_EQ(p.info.size(), kPictureInfoSize);
  int32_t width = 0, height = 0;
  uint16_t bits = 0;
  ByteView v(p.info.data(), p.info.size());
  v.ReadI32(fmt::kBiWidth, width);
  v.ReadI32(fmt::kBiHeight, height);
  v.ReadU16(fmt::kBiBitCount, bits);
  EXPECT_EQ(width, 5);
  EXPECT_EQ(height, 7);
  EXPECT_EQ(bits, 8);
  // A width of 5 is padded to 8 bytes a row, so seven rows take 56.
  EXPECT_EQ(p.rowStride, 8u);
  EXPECT_EQ(p.rows.size(), 8u * 7u);
  // Steps of 51 reach 0, 51 and so on up to 255, which takes in both ends of the table.
  for (size_t i = 0; i < 256; i += 51) {
    // The picture's colour table stores blue, green, red, while the logical palette stores red,
    // green, blue. The comparisons below cross over for that reason.
    const uint8_t* entry = p.info.data() + fmt::kBitmapInfoHeaderSize + i * 4;
    const uint8_t* logical = p.palette.data() + fmt::kPaletteEntriesOffset + i * 4;
    EXPECT_EQ(entry[0], logical[2]) << i;  // blue
    EXPECT_EQ(entry[1], logical[1]) << i;  // green
    EXPECT_EQ(entry[2], logical[0]) << i;  // red
    EXPECT_EQ(logical[0], static_cast<uint8_t>(i));
  }
}

TEST_F(CompositionTest, ImageColoursAreMatchedToThePalette) {
  Build();
  // A run-time image whose table puts palette 7's colour at its index 1 and
  // a colour near palette 9's at index 2.
  RuntimeImage image;
  image.id = 50;
  image.width = 2;
  image.height = 1;
  image.info.assign(kPictureInfoSize, 0);
  // Starts from the module's own colours, so that only the two entries changed below differ. The
  // composition is a temporary and lives until the end of this whole statement, long enough for
  // the copy.
  std::memcpy(image.info.data() + fmt::kBitmapInfoHeaderSize,
              ComposePicture(module, {}, 1, 1).picture.info.data() + fmt::kBitmapInfoHeaderSize,
              fmt::kColorTableSize);
  uint8_t* table = image.info.data() + fmt::kBitmapInfoHeaderSize;
  // Entries take four bytes, so index 1 starts at byte 4. Blue 23, green 15, red 7 is exactly
  // palette entry 7.
  table[4] = 3 * 7 + 2, table[5] = 2 * 7 + 1, table[6] = 7;
  // Blue 30, where palette entry 9 has 29, with the same green and red. No exact match exists, so
  // the nearest colour must be chosen.
  table[8] = 3 * 9 + 2 + 1, table[9] = 2 * 9 + 1, table[10] = 9;
  image.pixels = {1, 2, 0, 0};
  // The outline comes from the pixel indexes 1 and 2, both opaque here; the last two bytes are row
  // padding and lie outside the width of 2.
  image.region = ScanImageRegion(2, 1, 8, image.pixels.data(), TransparencyTest{});
  module.AddRuntimeImage(image);
  const Composition c = ComposePicture(module, {{Index(50), 0, 0}}, 2, 1);
  EXPECT_EQ(Pixels(c.picture), (std::vector<std::vector<int>>{{7, 9}}));
}

TEST_F(CompositionTest, TrueColourPicturesCopyTheOpaqueBytes) {
  Build(true);
  // Moved right by one, the opaque pixel lands at x 1 and the transparent one at x 2, where the
  // picture keeps its zero bytes.
  const Composition c = ComposePicture(module, {{Index(10), 1, 0}}, 3, 1);
  ASSERT_EQ(c.picture.bitsPerPixel, 24);
  const uint8_t* p0 = c.picture.PixelAt(0, 0);
  const uint8_t* p1 = c.picture.PixelAt(1, 0);
  const uint8_t* p2 = c.picture.PixelAt(2, 0);
  EXPECT_EQ(std::vector<int>({p0[0], p0[1], p0[2]}), std::vector<int>({0, 0, 0}));
  EXPECT_EQ(std::vector<int>({p1[0], p1[1], p1[2]}), std::vector<int>({1, 2, 3}));
  EXPECT_EQ(std::vector<int>({p2[0], p2[1], p2[2]}), std::vector<int>({0, 0, 0}));
  EXPECT_EQ(c.region.Rects(), (std::vector<Rect>{{1, 0, 2, 1}}));
}

TEST_F(CompositionTest, PicturesWithoutAreaGetNoPixelsButTheirOutline) {
  Build();
  // Zero, negative and far too large: 100000 x 100000 would need ten thousand million bytes. The
  // outline does not depend on the picture's size and stays whole.
  for (auto [w, h] : std::vector<std::pair<int32_t, int32_t>>{{0, 3}, {4, -2}, {100000, 100000}}) {
    const Composition c = ComposePicture(module, {{Index(20), 0, 0}}, w, h);
    EXPECT_FALSE(c.picture.HasPixels()) << w << "x" << h;
    EXPECT_EQ(c.region.Rects(), (std::vector<Rect>{{0, 0, 2, 2}}));
  }
}

// ---- Region union ----------------------------------------------------------

struct Moved {
  // One call of RegionUnion::Add: the rectangles before the move, and the distance to move them.
  std::vector<Rect> rects;
  int32_t dx, dy;
};

TEST(RegionUnionTest, UnitesMovedRegionsIntoBands) {
  const int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Row {
    const char* name;
    std::vector<Moved> in;
    std::vector<Rect> out;
  };
  // In the overlapping row, the squares 0 to 4 and 2 to 6 are cut into bands at y 0, 2, 4 and 6,
  // and the middle band joins both into x 0 to 6. In the last row, the right edge would be kMax +
  // 5 and is held at kMax, which leaves a width of 5.
  const std::vector<Row> rows = {
      {"nothing", {}, {}},
      {"disjoint in one band",
       {{{{0, 0, 2, 2}}, 0, 0}, {{{5, 0, 7, 2}}, 0, 0}},
       {{0, 0, 2, 2}, {5, 0, 7, 2}}},
      {"overlapping",
       {{{{0, 0, 4, 4}}, 0, 0}, {{{0, 0, 4, 4}}, 2, 2}},
       {{0, 0, 4, 2}, {0, 2, 6, 4}, {2, 4, 6, 6}}},
      {"touching sideways are joined",
       {{{{0, 0, 2, 2}}, 0, 0}, {{{0, 0, 2, 2}}, 2, 0}},
       {{0, 0, 4, 2}}},
      {"equal bands one above the other merge",
       {{{{0, 0, 3, 1}}, 0, 0}, {{{0, 0, 3, 1}}, 0, 1}},
       {{0, 0, 3, 2}}},
      {"moved", {{{{0, 0, 1, 1}, {2, 0, 3, 1}}, 3, -2}}, {{3, -2, 4, -1}, {5, -2, 6, -1}}},
      {"clamped at the edge of 32 bits",
       {{{{0, 0, 10, 1}}, kMax - 5, 0}},
       {{kMax - 5, 0, kMax, 1}}},
  };
  for (const Row& row : rows) {
    RegionUnion u;
    for (const Moved& m : row.in) u.Add(Region(m.rects), m.dx, m.dy);
    EXPECT_EQ(u.Finish().Rects(), row.out) << row.name;
  }
}

// Many random unions against a pixel-by-pixel union, and the shape rules:
// bands top-down, rectangles in a band left to right and apart, neighbouring
// bands different.
TEST(RegionUnionTest, AgreesWithAPixelUnion) {
  uint32_t seed = 12345;
  auto next = [&seed](int32_t n) {
    // The fixed seed makes every run of the test draw the same shapes, so a failing round can be
    // repeated. The wrap of unsigned arithmetic is defined, and the upper 16 bits give a result
    // from 0 to n - 1.
    seed = seed * 1103515245u + 12345u;
    return static_cast<int32_t>((seed >> 16) % static_cast<uint32_t>(n));
  };
  // A right edge is at most 9 + 1 + 5 = 15 and the move at most 7, so nothing passes 22. The grid
  // needs no bounds checks and keeps an empty margin.
  constexpr int32_t kSize = 24;
  for (int round = 0; round < 200; ++round) {
    RegionUnion u;
    std::vector<std::vector<bool>> grid(kSize, std::vector<bool>(kSize, false));
    const int count = 1 + next(6);
    for (int k = 0; k < count; ++k) {
      std::vector<Rect> rects;
      // May be 0, so empty regions are added too.
      const int n = next(4);
      for (int i = 0; i < n; ++i) {
        const int32_t x = next(10), y = next(10);
        rects.push_back({x, y, x + 1 + next(6), y + 1 + next(6)});
      }
      const int32_t dx = next(8), dy = next(8);
      for (const Rect& r : rects) {
        for (int32_t y = r.top; y < r.bottom; ++y) {
          // Moved here by hand, so that the grid does not rely on the code under test.
          for (int32_t x = r.left; x < r.right; ++x) grid[y + dy][x + dx] = true;
        }
      }
      u.Add(Region(rects), dx, dy);
    }
    const Region region = u.Finish();
    for (int32_t y = 0; y < kSize; ++y) {
      for (int32_t x = 0; x < kSize; ++x) ASSERT_EQ(region.Contains(x, y), grid[y][x]) << round;
    }
    const std::vector<Rect>& r = region.Rects();
    for (size_t i = 1; i < r.size(); ++i) {
      // Rectangles with the same top belong to one band. They must share their bottom and leave a
      // gap, since touching ones are to be joined.
      if (r[i].top == r[i - 1].top) {
        ASSERT_EQ(r[i].bottom, r[i - 1].bottom);
        ASSERT_GT(r[i].left, r[i - 1].right);
      } else {
        ASSERT_GE(r[i].top, r[i - 1].bottom);
      }
    }
  }
}

// ---- Tracking --------------------------------------------------------------

class TrackingTest : public SessionTest {
 public:
  void SetUp() override {
    // The base has to come first, as it makes the session that the load uses. The entries of the
    // load are then dropped, so tests start from an empty journal.
    SessionTest::SetUp();
    Load(Journaled("A"), "a.plw");
    journal.clear();
  }
  // Returns a copy of what this one tick wrote, without anything from earlier steps.
  Journal Tick() {
    journal.clear();
    session->TrackingTick();
    return journal;
  }
};

TEST_F(TrackingTest, FollowsTheForegroundWindowWithItsEvents) {
  ScriptEngine& engine = *session->CurrentEngine();
  engine.Character().offsetX = 3;
  engine.Character().anchor = kAnchorBottom;
  engine.Module().fieldRevisionY = 1;

  const WindowHandle w1 = host.desktop.AddWindow("Notepad", "one", Rect{10, 20, 110, 220});
  host.desktop.SetForeground(w1);
  // Placed at left 10 + offset 3 = 13 and, by the bottom anchor, at 220 + correction 1 = 221. The
  // argument 0 says that there is a target, and -1 in the later steps that there is none.
  EXPECT_EQ(Tick(), (Journal{"A#1:changing 0", "move-topmost", "A#1:changed 0"}));
  EXPECT_EQ(session->TargetWindow(), w1);
  EXPECT_EQ(window.x, 13);
  EXPECT_EQ(window.y, 221);
  EXPECT_EQ(session->LastTargetRect(), (Rect{10, 20, 110, 220}));

  EXPECT_EQ(Tick(), Journal{});

  // Changed in place on the scripted desktop: the same window with a new rectangle must give move
  // events and no change events.
  host.desktop.Find(w1)->rect = Rect{30, 40, 130, 240};
  EXPECT_EQ(Tick(), (Journal{"A#1:moving", "move-topmost", "A#1:moved"}));
  EXPECT_EQ(window.x, 33);
  EXPECT_EQ(window.y, 241);

  // Another window with the same rectangle: change events, no move.
  const WindowHandle w2 = host.desktop.AddWindow("Editor", "two", Rect{30, 40, 130, 240});
  host.desktop.SetForeground(w2);
  // The rectangle equals the last one, so the character already stands in the right place and is
  // not moved.
  EXPECT_EQ(Tick(), (Journal{"A#1:changing 0", "A#1:changed 0"}));

  // A character window, or one whose class cannot be read, is never the
  // target: the previous one stays.
  host.desktop.SetForeground(host.desktop.AddWindow(kCharacterWindowClass, "", Rect{0, 0, 9, 9}));
  EXPECT_EQ(Tick(), Journal{});
  host.desktop.SetForeground(host.desktop.AddWindow("", "", Rect{0, 0, 9, 9}));
  EXPECT_EQ(Tick(), Journal{});
  EXPECT_EQ(session->TargetWindow(), w2);

  // An invisible foreground window: no target.
  const WindowHandle hidden = host.desktop.AddWindow("Main", "", Rect{0, 0, 1, 1}, false);
  host.desktop.SetForeground(hidden);
  EXPECT_EQ(Tick(), (Journal{"A#1:changing -1", "hide", "A#1:changed -1"}));
  EXPECT_EQ(session->TargetWindow(), kNoWindow);
  EXPECT_EQ(Tick(), Journal{});

  // The desktop when the module does not follow the foreground.
  engine.Character().followForeground = false;
  EXPECT_EQ(Tick(), (Journal{"A#1:changing 0", "move-topmost", "A#1:changed 0"}));
  EXPECT_EQ(session->TargetWindow(), host.desktop.DesktopWindow());
  EXPECT_EQ(Tick(), Journal{});
}

TEST_F(TrackingTest, DoesNothingAfterAnError) {
  const WindowHandle w1 = host.desktop.AddWindow("Notepad", "one", Rect{10, 20, 110, 220});
  host.desktop.SetForeground(w1);
  session->ReportError(kErrorDivisionByZero, "OnClick");
  EXPECT_EQ(Tick(), (Journal{}));
  // The foreground window was ready to be taken, so the target still being kNoWindow shows that
  // the tick stopped before choosing one.
  EXPECT_EQ(session->TargetWindow(), kNoWindow);
}

TEST_F(TrackingTest, ANewModuleOnTheSameTargetIsPlacedByItsOwnRefresh) {
  const WindowHandle w1 = host.desktop.AddWindow("Notepad", "one", Rect{10, 20, 110, 220});
  host.desktop.SetForeground(w1);
  Tick();
  TestModule b("B");
  AddPictureImages(b.w);
  Load(b, "b.plw");
  ScriptEngine& engine = *session->CurrentEngine();
  engine.Character().placements = {{engine.Module().ImageIndexById(10), 0, 0}};
  // With these flags pending, the refresh within the next tick has both a picture to build and a
  // position to set.
  engine.Character().imageChanged = engine.Character().positionChanged = true;
  engine.Character().offsetX = 4;
  // The target and its rectangle are as before, so there are no change or move events, and the
  // refresh alone places the new character at 10 + 4 = 14.
  EXPECT_EQ(Tick(), (Journal{"composition", "place", "show"}));
  EXPECT_EQ(window.x, 14);
  // The one move is that of the first tick, made for module A.
  EXPECT_EQ(window.topmostMoves, 1);
}

}  // namespace
}  // namespace pellamy
