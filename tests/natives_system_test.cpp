// The dialog, process, window, sound and media natives, run by a real
// ScriptEngine on small token streams against the headless host and against
// scripted services that record what they were asked. Every expectation
// holds on the native build and on the Windows build under Wine alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/file_io.h"
#include "engine/script_engine.h"
#include "tests/support/token_builder.h"
#include "engine/tokens.h"
#include "host/headless/headless_host.h"
#include "host/null_services.h"
#include "host/portable/command_line.h"
#include "host/portable/no_device_media.h"
#include "host/portable/window_placement.h"
#ifndef _WIN32
#include "host/posix/system_services_posix.h"
#endif
#include "module/module_writer.h"
#include "natives/module_media.h"
#include "natives/native_catalog.h"
#include "natives/natives.h"
#include "tests/support/module_fixture.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch_folder.h"

namespace pellamy {

namespace {

namespace fs = std::filesystem;

// The fixture gives its modules these variable counts, so an index a test uses must stay below
// them. The integers reach index 15, where RunOnOpenCd keeps the result of its opening CdOpen, and
// kInts also serves as the array bound in the indexed-variable tokens.
constexpr int32_t kInts = 16;
constexpr int32_t kStrings = 8;
constexpr int32_t kReals = 2;

// "Ｐｅｌｌａｍｙ" in cp932.
const std::string kCaption = "\x82\x6F\x82\x85\x82\x8C\x82\x8C\x82\x81\x82\x8D\x82\x99";

// ---------------------------------------------------------------------------
// Token fragments.

tb::Code IntVar(int32_t i) { return tb::Var(tok::kModuleInt, i); }
// Names the variable itself, for a native that stores into it. StrVarArg below passes the
// variable's current value instead.
tb::Code StrVar(int32_t i) { return tb::Var(tok::kModuleString, i); }
tb::Code IntArg(int32_t v) { return tb::Expr(tb::Int(v)); }
// The variable is read when the statement runs, so a later call can take what an earlier one
// stored, as WaitProcess takes the handle from StartProcess.
tb::Code IntVarArg(int32_t i) { return tb::Expr(tb::Ref(IntVar(i))); }
tb::Code StrArg(const std::string& s) { return tb::Str(s); }
// Lets a test put the text into the variable between Load and Run, which suits values that are
// long or hold a NUL.
tb::Code StrVarArg(int32_t i) { return tb::StrRef(StrVar(i)); }
// The statement form: whatever the native answers must come back through variables among its
// arguments, and a function's own result is dropped.
tb::Code Call(NativeId id, const tb::Code& args = {}) {
  return tb::NativeStatement(ToInt(id), args);
}
// intVars[var] = native(args)
tb::Code IntResult(int32_t var, NativeId id, const tb::Code& args = {}) {
  return tb::Assign(IntVar(var), tb::CallNative(ToInt(id), args));
}
// stringVars[var] = native(args)
tb::Code StrResult(int32_t var, NativeId id, const tb::Code& args = {}) {
  return tb::StrAssign(StrVar(var), tb::StrCallNative(ToInt(id), args));
}
// The arguments of a native as its list row spells them, all harmless:
// zeros, empty strings, and variable 0 of each kind.
tb::Code HarmlessArgs(std::string_view signature) {
  tb::Code c;
  // One argument is appended per letter, in order. A signature of "siI" gives an empty string, the
  // value 0 and integer variable 0.
  for (char letter : signature) {
    switch (letter) {
      case 'i':
        c += IntArg(0);
        break;
      case 'r':
        c += tb::Expr(tb::Real(0.0f));
        break;
      case 's':
        c += StrArg("");
        break;
      case 'I':
        c += IntVar(0);
        break;
      case 'R':
        c += tb::Var(tok::kModuleReal, 0);
        break;
      // Any letter not listed above becomes a string variable, so a new kind of argument in the
      // list needs its own case here or the call gets the wrong token.
      default:
        c += StrVar(0);
        break;
    }
  }
  return c;
}

// A small PCM wave file image: RIFF header, format chunk, data chunk.
std::vector<uint8_t> Wave(size_t samples, uint8_t fill) {
  // The image is 44 bytes of headers followed by the samples. The low byte of the RIFF size is at
  // offset 4 and that of the data size at offset 40, and tests patch both by index, so the layout
  // must not move. No pad byte follows the samples, so the count has to be even for a well-formed
  // file.
  std::vector<uint8_t> w;
  auto u32 = [&w](uint32_t v) {
    // Least significant byte first, as RIFF stores its numbers whatever the byte order of the
    // machine.
    for (int i = 0; i < 4; ++i) w.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&w](uint16_t v) {
    w.push_back(static_cast<uint8_t>(v));
    w.push_back(static_cast<uint8_t>(v >> 8));
  };
  // Byte by byte: GCC 12 misreads a ranged insert here as an overflow.
  auto tag = [&w](const char* t) {
    for (int i = 0; i < 4; ++i) w.push_back(static_cast<uint8_t>(t[i]));
  };
  tag("RIFF");
  // The RIFF size counts what follows its own 8-byte header: "WAVE" (4), the format chunk header
  // and body (8 + 16), the data chunk header (8) and the samples. 16 samples give 52 in a file of
  // 60 bytes.
  u32(static_cast<uint32_t>(4 + 8 + 16 + 8 + samples));
  tag("WAVE");
  tag("fmt ");
  // The size of the format body, which is the six fields below: 2 + 2 + 4 + 4 + 2 + 2.
  u32(16);
  u16(1);     // PCM
  u16(1);     // mono
  u32(8000);  // samples per second
  u32(8000);  // bytes per second
  u16(1);     // block align
  u16(8);     // bits per sample
  tag("data");
  u32(static_cast<uint32_t>(samples));
  for (size_t i = 0; i < samples; ++i) w.push_back(fill);
  return w;
}

// ---------------------------------------------------------------------------
// Scripted services.

// A CD drive with a disc and a MIDI sequencer with files, answering the
// media commands from a small model and noting each command as one line:
// "<device> <command> 0x<flags>" and the parameters it carries. A command
// whose line is in `failures` fails with that code instead.
class ScriptedMedia final : public MediaService {
 public:
  // The ids begin the log lines, so the expected strings in the tests spell them out: "5 ..." is
  // the CD, "9 ..." the sequencer, and "0 ..." a command sent while no device is open.
  static constexpr uint32_t kCdId = 5;
  static constexpr uint32_t kMidiId = 9;
  // Answers a track or a status item the model does not have, and also serves the tests as the
  // code to inject through `failures`.
  static constexpr uint32_t kOutOfRange = 282;

  // The disc: media start and track lengths in milliseconds.
  uint32_t mediaStart = 2000;
  // Two of the lengths are not whole seconds, and neither is their sum, so a test can tell
  // rounding up from rounding down.
  std::vector<uint32_t> tracks = {60500, 120000, 45200};
  // Counted on the same scale as mediaStart: the first track begins at 2000, not at 0.
  uint32_t position = 2000;
  uint32_t cdMode = kMciModeStop;
  // The sequencer's files.
  std::set<std::string> midiFiles = {"song.mid", "other.mid"};
  // Rounded up to seconds this is 62, rounded down 61, so the time tests can see which was done.
  uint32_t midiLength = 61200;
  uint32_t midiPosition = 0;
  uint32_t midiMode = kMciModeStop;

  // The key is the whole line as Describe spells it, and the value is the code to return. An entry
  // stays in force for each matching command until the test changes the map.
  std::map<std::string, uint32_t> failures;
  std::map<uint32_t, std::string> texts = {{kMciErrInvalidDeviceId, "no such device"},
                                           {kMciErrFileNotFound, "no such file"},
                                           {kOutOfRange, "out of range"}};
  std::vector<std::string> log;
  std::map<uint32_t, uint32_t> openDevices;  // id -> type

  // Tracks count from 1, and the start is the media start plus the lengths before it: track 3
  // starts at 2000 + 60500 + 120000 = 182500. The caller must keep the number within the disc,
  // since the vector is indexed unchecked.
  uint32_t TrackStart(uint32_t track) const {
    uint32_t start = mediaStart;
    for (uint32_t i = 1; i < track; ++i) start += tracks[i - 1];
    return start;
  }
  uint32_t Length() const {
    uint32_t total = 0;
    for (uint32_t t : tracks) total += t;
    return total;
  }
  // The last track whose start is not past the position. At 100000 track 2 has begun (62500) and
  // track 3 has not (182500), so the answer is 2. A position before the first track still gives 1,
  // and one past the end gives the last track.
  uint32_t CurrentTrack() const {
    uint32_t track = 1;
    for (uint32_t i = 2; i <= tracks.size(); ++i) {
      if (position >= TrackStart(i)) track = i;
    }
    return track;
  }

  // A command is noted first, then checked against the injected failures, and only then applied to
  // the model. A failing command therefore shows in the log but changes no mode, position or open
  // device.
  uint32_t SendCommand(uint32_t device, uint32_t command, uint32_t flags, MediaParams& p) override {
    const std::string line = Describe(device, command, flags, p);
    log.push_back(line);
    if (auto f = failures.find(line); f != failures.end()) return f->second;
    // Opening comes before the device lookup because it is sent to device 0, which is never in
    // openDevices.
    if (command == kMciOpen) {
      // A missing file returns before an id is handed out, so the caller's deviceId is left alone
      // and nothing counts as open.
      if (p.deviceType == kMciDevtypeSequencer && midiFiles.count(p.element) == 0)
        return kMciErrFileNotFound;
      p.deviceId = p.deviceType == kMciDevtypeCdAudio ? kCdId : kMidiId;
      openDevices[p.deviceId] = p.deviceType;
      return 0;
    }
    auto open = openDevices.find(device);
    // Device 0 and an id already closed both end here. That is how a test sees what a native does
    // when it sends a command without an open device.
    if (open == openDevices.end()) return kMciErrInvalidDeviceId;
    const bool cd = open->second == kMciDevtypeCdAudio;
    // Both references point at the model's members, so the cases below change the CD or the
    // sequencer without asking again which one was meant.
    uint32_t& mode = cd ? cdMode : midiMode;
    uint32_t& at = cd ? position : midiPosition;
    switch (command) {
      case kMciClose:
        openDevices.erase(open);
        return 0;
      case kMciPlay:
        mode = kMciModePlay;
        return 0;
      case kMciStop:
        mode = kMciModeStop;
        return 0;
      case kMciPause:
        mode = kMciModePause;
        return 0;
      // The format is accepted but not stored. The model reckons in milliseconds throughout, and
      // the tests check the requested format in the log line.
      case kMciSet:
        return 0;
      case kMciSeek:
        // The three flags are tested one by one, and a later one would overwrite an earlier one.
        // For the CD the ends are absolute positions: 2000 and 2000 + 225700 = 227700.
        if (flags & kMciTo) at = p.to;
        if (flags & kMciSeekToStart) at = cd ? mediaStart : 0;
        if (flags & kMciSeekToEnd) at = cd ? mediaStart + Length() : midiLength;
        return 0;
      case kMciStatus:
        return cd ? CdStatus(flags, p) : MidiStatus(p);
      default:
        return kMciErrInvalidDeviceId;
    }
  }

  // For an unknown code the text is left as it was and the answer is false, so the caller decides
  // what the module gets.
  bool ErrorText(uint32_t code, std::string& text) override {
    auto t = texts.find(code);
    if (t == texts.end()) return false;
    text = t->second;
    return true;
  }

  static std::string Describe(uint32_t device, uint32_t command, uint32_t flags,
                              const MediaParams& p) {
    // The lookup below uses at(), which throws for a command that is not in this table. A new
    // command needs a name here as well as a case in SendCommand.
    static const std::map<uint32_t, std::string> names = {
        {kMciOpen, "open"}, {kMciClose, "close"}, {kMciPlay, "play"}, {kMciSeek, "seek"},
        {kMciStop, "stop"}, {kMciPause, "pause"}, {kMciSet, "set"},   {kMciStatus, "status"}};
    std::ostringstream s;
    // The number base sticks to the stream, so it has to go back to decimal before the parameters
    // follow. Otherwise device type 516 would be printed as 204.
    s << device << ' ' << names.at(command) << " 0x" << std::hex << std::uppercase << flags
      << std::dec;
    // A parameter is written when the command and its flags put it to use, so a value left over in
    // the structure cannot change the line. A status query for a track reads "5 status 0x112
    // item=1 track=2", one for the whole disc "5 status 0x102 item=1".
    if (command == kMciOpen) {
      s << " type=" << p.deviceType;
      if (flags & kMciOpenElement) s << " element=" << p.element;
    }
    if (command == kMciStatus) {
      s << " item=" << p.item;
      if (flags & kMciTrack) s << " track=" << p.track;
    }
    if (command == kMciSeek && (flags & kMciTo)) s << " to=" << p.to;
    if (command == kMciSet) s << " format=" << p.timeFormat;
    return s.str();
  }

 private:
  uint32_t CdStatus(uint32_t flags, MediaParams& p) {
    const bool forTrack = (flags & kMciTrack) != 0;
    // Checked before the item is looked at, because the length below indexes with track - 1, which
    // would wrap around for track 0.
    if (forTrack && (p.track < 1 || p.track > tracks.size())) return kOutOfRange;
    switch (p.item) {
      case kMciStatusLength:
        p.value = forTrack ? tracks[p.track - 1] : Length();
        return 0;
      case kMciStatusPosition:
        // The start flag wins over a track number, and a track number wins over the current
        // position. So item 2 means three things in the logs: 0x302 asks for the media start,
        // 0x112 for a track's start and 0x102 for where the disc is now.
        p.value = (flags & kMciStatusStart) ? mediaStart
                  : forTrack                ? TrackStart(p.track)
                                            : position;
        return 0;
      case kMciStatusNumberOfTracks:
        p.value = static_cast<uint32_t>(tracks.size());
        return 0;
      case kMciStatusCurrentTrack:
        p.value = CurrentTrack();
        return 0;
      case kMciStatusMode:
        p.value = cdMode;
        return 0;
      default:
        return kOutOfRange;
    }
  }
  // A sequencer file has no tracks here, so the flags do not matter and anything but length,
  // position and mode is refused.
  uint32_t MidiStatus(MediaParams& p) {
    switch (p.item) {
      case kMciStatusLength:
        p.value = midiLength;
        return 0;
      case kMciStatusPosition:
        p.value = midiPosition;
        return 0;
      case kMciStatusMode:
        p.value = midiMode;
        return 0;
      default:
        return kOutOfRange;
    }
  }
};

// A sound device that plays: it remembers what it plays and whether the
// module image was still there when it was told to end a module's sound.
class RecordingSound final : public SoundService {
 public:
  bool SpeakerTone(uint32_t frequency, uint32_t duration) override {
    calls.push_back("tone " + std::to_string(frequency) + " " + std::to_string(duration));
    return true;
  }
  bool AlertSound(uint32_t type) override {
    calls.push_back("alert " + std::to_string(type));
    return true;
  }
  // Keeps the pointer and not the bytes, so the sound depends on the module image staying in
  // memory. The release tests rest on this.
  bool PlayWaveImage(const uint8_t* data) override {
    calls.push_back("image");
    playing = data;
    return true;
  }
  bool PlayWaveFile(const std::string& path) override {
    calls.push_back("file " + path);
    // A file owes nothing to the module image, so no block is remembered for it.
    playing = nullptr;
    return true;
  }
  void StopWave() override {
    calls.push_back("stop");
    playing = nullptr;
  }
  void StopWaveFromBlock(const uint8_t* begin, size_t size) override {
    calls.push_back("stop-block");
    // The hook runs inside the call, before the pointer is cleared, so a test can look at the
    // engine at the very moment it asks for the stop.
    if (onStopBlock) onStopBlock(begin, size);
    // Only a sound that starts within [begin, begin + size) ends. The call itself is noted even
    // when nothing matches.
    if (playing != nullptr && playing >= begin && playing < begin + size) playing = nullptr;
  }

  std::vector<std::string> calls;
  const uint8_t* playing = nullptr;
  std::function<void(const uint8_t*, size_t)> onStopBlock;
};

// Starts nothing; notes the command lines it was given.
class RecordingProcesses final : public ProcessService {
 public:
  // Not zero, so a test can tell a program handed to this service from a refusal, which gives the
  // module handle 0.
  static constexpr ProcessHandle kHandle = 0x1234;
  ProcessHandle StartProcess(const std::string& commandLine) override {
    started.push_back(commandLine);
    return kHandle;
  }
  // Answers at once and ignores the time limit, so tests that use it never wait.
  bool WaitProcess(ProcessHandle handle, uint32_t) override {
    waited.push_back(handle);
    return true;
  }
  std::vector<std::string> started;
  std::vector<ProcessHandle> waited;
};

// ---------------------------------------------------------------------------
// The fixture: a module whose procedure 0 is the code under test, on the
// headless host (quiet), with the target chosen by the test.

class SystemNatives : public ::testing::Test {
 protected:
  // Without a stream the headless dialogs and processes print nothing. A test that wants the
  // printed form sets a stream of its own.
  SystemNatives() {
    headless.dialogs.stream = nullptr;
    headless.processes.stream = nullptr;
    // The member is read at each call and not copied here, so a test may set `target` at any time
    // before the native runs.
    host().targetWindow = [this] { return target; };
  }

  // A reference to the services the engines here are built on. A service replaced through it stays
  // replaced for later loads in the same test.
  Host& host() { return headless.Services(); }

  // Declared before the engine and so destroyed after it, which keeps the folder with the engine's
  // settings path in place for the engine's whole life.
  test::ScratchFolder scratch{"natsys"};

  // Builds and loads the module; variables may be set before Run().
  void Load(const tb::Code& code, std::vector<ModuleWriter::Sound> sounds = {}) {
    // The closing return is added here, so a test passes just its statements.
    ModuleWriter w = test::OneProcedureModule("SystemNatives", code + tb::Return());
    w.intCount = kInts;
    w.stringCount = kStrings;
    w.realCount = kReals;
    // Asked before the vector is moved from on the next line. With no sounds given, the module is
    // built without a sound section and not with an empty one.
    w.withSounds = !sounds.empty();
    w.sounds = std::move(sounds);
    // The new engine is built before the assignment destroys the old one. The old one's release
    // thus happens here and may leave lines in a recording service after a test has cleared its
    // log, which is why some tests reset the engine first.
    engine = std::make_unique<ScriptEngine>("C:\\Mods\\system.plw", host(),
                                            (scratch / "pellamy_natsys.ini").string());
    // The flag is read at this point, so a test that withholds consent must set it before Load.
    engine->AllowProcesses(allowProcesses);
    for (NativeFamily family :
         {NativeFamily::Dialog, NativeFamily::Window, NativeFamily::Sound, NativeFamily::Media})
      RegisterFamilyNatives(engine->Natives(), family);
    // A fatal failure leaves this function but not the test that called it. Tests therefore check
    // HasFatalFailure before they touch the module's variables.
    ASSERT_TRUE(engine->LoadModuleBytes(w.Build(false)));
  }
  void Run() { ASSERT_TRUE(engine->RunProcedure(0)); }
  // Before the services of derived fixtures go: the engine's release talks
  // to them.
  void TearDown() override { engine.reset(); }
  // For code that needs no variables set beforehand. A test that does need them calls Load, sets
  // them, and then calls Run().
  void Run(const tb::Code& code) {
    Load(code);
    if (!HasFatalFailure()) Run();
  }

  // Refers into the current engine's variables, so the reference must not be kept across another
  // Load. The index is not checked.
  int32_t& I(int32_t i) { return engine->IntVars()[static_cast<size_t>(i)]; }
  std::string& S(int32_t i) { return engine->StringVars()[static_cast<size_t>(i)]; }

  HeadlessHost headless;
  WindowHandle target = kNoWindow;
  // The user's consent to start programs, which these tests mostly give.
  bool allowProcesses = true;
  std::unique_ptr<ScriptEngine> engine;
};

// ---------------------------------------------------------------------------
// Message boxes.

TEST_F(SystemNatives, MessageBoxesAnswerWithTheButtonChosenInBothForms) {
  // An empty answer lets the headless service press the default button, which the style selects:
  // the first by default, the second with 0x100 and the third with 0x200, which is Ignore in an
  // Abort/Retry/Ignore box.
  const struct {
    uint32_t style;
    std::optional<int32_t> answer;
    int32_t expected;
  } cases[] = {
      {kMbOk, {}, kIdOk},
      {kMbYesNo, {}, kIdYes},
      {kMbYesNo | 0x100, {}, kIdNo},  // second button is the default
      {kMbYesNo | kMbIconQuestion, kIdNo, kIdNo},
      {kMbAbortRetryIgnore | 0x200, {}, kIdIgnore},
      {kMbOkCancel, kIdCancel, kIdCancel},
  };
  for (const auto& k : cases) {
    headless.dialogs.answer = k.answer;
    headless.dialogs.shown.clear();
    // The statement form stores the button in the variable that is its third argument, while the
    // function form returns it. Running both in one module shows that they agree.
    Run(Call(NativeId::ShowMessageBox,
             StrArg("Save?") + IntArg(static_cast<int32_t>(k.style)) + IntVar(0)) +
        IntResult(1, NativeId::QueryMessageBox,
                  StrArg("Again?") + IntArg(static_cast<int32_t>(k.style))));
    EXPECT_EQ(I(0), k.expected) << k.style;
    EXPECT_EQ(I(1), k.expected) << k.style;
    ASSERT_EQ(headless.dialogs.shown.size(), 2u);
    EXPECT_EQ(headless.dialogs.shown[0].text, "Save?");
    EXPECT_EQ(headless.dialogs.shown[1].text, "Again?");
    for (const auto& shown : headless.dialogs.shown) {
      // The service gets the caption in cp932, the encoding of the module's strings. Turning it
      // into UTF-8 is left to the headless printing, tested further down.
      EXPECT_EQ(shown.caption, kCaption);
      EXPECT_EQ(shown.owner, kNoWindow);
      EXPECT_EQ(shown.style, k.style);  // passed on unchanged
    }
  }
}

TEST_F(SystemNatives, MessageBoxWithoutADialogServiceAnswersZero) {
  host().dialogs = &NullDialogs();
  Load(Call(NativeId::ShowMessageBox, StrArg("x") + IntArg(kMbYesNo) + IntVar(0)) +
       IntResult(1, NativeId::QueryMessageBox, StrArg("y") + IntArg(kMbOk)));
  ASSERT_FALSE(HasFatalFailure());
  // Preset to something other than 0, so the zeros below must have been stored and are not just
  // the initial values.
  I(0) = 5;
  I(1) = 5;
  Run();
  EXPECT_EQ(I(0), 0);
  EXPECT_EQ(I(1), 0);
}

// A host that sets none of the services it may lack: the module gets the
// answers of no desktop, no dialogs, silence and no media devices, and its
// variables stay as they were where a native has nothing to give.
TEST_F(SystemNatives, AHostWithoutItsOwnServicesGivesTheAnswersOfNone) {
  // Differs from each value a native is expected to store here, so a variable left alone can be
  // told from one that was set. The target rectangle, mouse and screen size store zeros without a
  // desktop, while the taskbar natives leave their variables as they were.
  constexpr int32_t kKept = 7;
  const struct {
    const char* what;
    tb::Code code;
    std::vector<std::pair<int32_t, int32_t>> ints;  // variable, value
  } cases[] = {
      {"target rectangle",
       Call(NativeId::GetTargetRect, IntVar(0) + IntVar(1) + IntVar(2) + IntVar(3)),
       {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
      {"mouse and screen",
       Call(NativeId::GetMousePosition, IntVar(0) + IntVar(1)) +
           Call(NativeId::GetScreenSize, IntVar(2) + IntVar(3)),
       {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
      {"target title and class",
       IntResult(0, NativeId::GetTargetTitle, StrVar(0)) +
           IntResult(1, NativeId::GetTargetClassName, StrVar(0)),
       {{0, 0}, {1, 0}}},
      {"taskbar",
       IntResult(4, NativeId::GetTaskbarRect, IntVar(0) + IntVar(1) + IntVar(2) + IntVar(3)) +
           IntResult(5, NativeId::GetTaskbarInfo,
                     IntVar(0) + IntVar(1) + IntVar(2) + IntVar(3) + IntVar(6) + IntVar(7)),
       {{4, 0}, {5, 0}, {0, kKept}, {3, kKept}, {7, kKept}}},
      {"dialogs",
       IntResult(0, NativeId::QueryInputText, StrArg("?") + IntArg(0) + StrVar(0)) +
           IntResult(1, NativeId::SelectOpenFile, StrVar(0) + StrArg("Text|*.txt|")),
       {{0, kDialogFailed}, {1, 0}}},
      {"sounds and media",
       Call(NativeId::SpeakerBeep, IntArg(440) + IntArg(10)) +
           Call(NativeId::SystemBeep, IntArg(1)) + Call(NativeId::PlaySoundFile, StrArg("a.wav")) +
           Call(NativeId::StopSound) + IntResult(0, NativeId::CdOpen) +
           IntResult(1, NativeId::CdGetLastError),
       {{0, 0}, {1, static_cast<int32_t>(kMciErrCannotLoadDriver)}}},
  };
  UseNullServices(host());
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Load(k.code);
    ASSERT_FALSE(HasFatalFailure());
    // The cases use integer variables 0 to 7, and all of them are preset before each run.
    for (int32_t i = 0; i < 8; ++i) I(i) = kKept;
    S(0) = "kept";
    Run();
    for (const auto& [variable, value] : k.ints) EXPECT_EQ(I(variable), value) << variable;
    EXPECT_EQ(S(0), "kept");
  }
}

TEST_F(SystemNatives, HeadlessMessageBoxShowsCaptionAndTextOnOneLine) {
  // The fixture silences the dialogs, so this test gives them a file to print to and reads the
  // line back.
  const fs::path file = scratch / "box.txt";
  std::FILE* stream = std::fopen(file.string().c_str(), "wb");
  ASSERT_NE(stream, nullptr);
  headless.dialogs.stream = stream;
  Run(IntResult(0, NativeId::QueryMessageBox, StrArg("two\r\nlines") + IntArg(kMbYesNo)));
  // Closed before reading, since the line may still sit in the stream's buffer.
  std::fclose(stream);
  std::ifstream in(file, std::ios::binary);
  std::string line;
  std::getline(in, line);
  // The caption comes out in UTF-8, and the line break inside the text has become one space, so a
  // box takes a single line of output.
  EXPECT_EQ(line,
            "[\xEF\xBC\xB0\xEF\xBD\x85\xEF\xBD\x8C\xEF\xBD\x8C\xEF\xBD\x81\xEF\xBD\x8D\xEF\xBD\x99]"
            " two lines");
  // Windows does not delete a file that this stream still has open.
  in.close();
  fs::remove(file);
}

// ---------------------------------------------------------------------------
// Input dialogs.

TEST_F(SystemNatives, InputDialogsGiveOkWithTheTextOrCancelLeavingTheVariable) {
  // No input stands for Cancel. An empty input is confirmed with OK and does replace the
  // variable's text.
  const struct {
    NativeId id;
    bool multiLine;
    std::optional<std::string> input;
    int32_t expected;
    std::string after;
  } cases[] = {
      {NativeId::InputText, false, {}, kIdCancel, "abc"},
      {NativeId::InputText, false, "typed", kIdOk, "typed"},
      {NativeId::InputText, false, "", kIdOk, ""},  // an empty entry is an entry
      {NativeId::InputTextMultiLine, true, "a\r\nb", kIdOk, "a\r\nb"},
      {NativeId::QueryInputText, false, {}, kIdCancel, "abc"},
      {NativeId::QueryInputText, false, "xyz", kIdOk, "xyz"},
      {NativeId::QueryInputTextMultiLine, true, "m", kIdOk, "m"},
      {NativeId::QueryInputTextMultiLine, true, {}, kIdCancel, "abc"},
  };
  for (const auto& k : cases) {
    headless.dialogs.input = k.input;
    headless.dialogs.inputsShown.clear();
    // The two statement forms take a variable for the button before the one for the text. The
    // function forms return the button, so the argument lists differ by one.
    const bool variableForm = k.id == NativeId::InputText || k.id == NativeId::InputTextMultiLine;
    // The second argument is the character code of the password mask, handed over as an integer.
    const tb::Code head = StrArg("Name?") + IntArg('*');
    Load(variableForm ? Call(k.id, head + IntVar(0) + StrVar(0))
                      : IntResult(0, k.id, head + StrVar(0)));
    ASSERT_FALSE(HasFatalFailure());
    S(0) = "abc";
    Run();
    EXPECT_EQ(I(0), k.expected) << ToInt(k.id);
    EXPECT_EQ(S(0), k.after) << ToInt(k.id);
    ASSERT_EQ(headless.dialogs.inputsShown.size(), 1u);
    const InputDialog& shown = headless.dialogs.inputsShown[0];
    EXPECT_EQ(shown.prompt, "Name?");
    EXPECT_EQ(shown.text, "abc");  // the variable's value opens the field
    EXPECT_EQ(shown.multiLine, k.multiLine);
    EXPECT_EQ(shown.passwordChar, '*');
  }
}

// A failed dialog has an answer of its own, distinct from Cancel, and in either case the text
// stays. Message boxes differ: without a service they answer 0.
TEST_F(SystemNatives, InputDialogThatCannotBeCreatedStoresMinusOneAndKeepsTheText) {
  host().dialogs = &NullDialogs();
  Load(Call(NativeId::InputText, StrArg("p") + IntArg(0) + IntVar(0) + StrVar(0)) +
       IntResult(1, NativeId::QueryInputTextMultiLine, StrArg("p") + IntArg(0) + StrVar(1)));
  ASSERT_FALSE(HasFatalFailure());
  S(0) = "keep";
  S(1) = "also";
  Run();
  EXPECT_EQ(I(0), kDialogFailed);
  EXPECT_EQ(I(1), kDialogFailed);
  EXPECT_EQ(S(0), "keep");
  EXPECT_EQ(S(1), "also");
}

// The limit counts characters and not bytes. 255 double-byte characters keep 510 bytes, and the
// cut never splits a pair.
TEST_F(SystemNatives, HeadlessInputFieldTakesAtMost255Characters) {
  // 300 single-byte characters, and 300 double-byte ones (two bytes each).
  const struct {
    std::string typed;
    size_t keptBytes;
  } cases[] = {{std::string(300, 'x'), 255},
               {[] {
                  std::string s;
                  for (int i = 0; i < 300; ++i) s += "\x82\xa0";
                  return s;
                }(),
                510}};
  for (const auto& k : cases) {
    headless.dialogs.input = k.typed;
    Run(IntResult(0, NativeId::QueryInputText, StrArg("p") + IntArg(0) + StrVar(0)));
    EXPECT_EQ(I(0), kIdOk);
    EXPECT_EQ(S(0), k.typed.substr(0, k.keptBytes));
  }
}

// Only the window's size counts, not where it was. A 200 by 100 window at (1023, 767) would start
// at (923, 717) and end at (1123, 817), past a 1024 by 768 screen, so it is pulled back to (824,
// 668). When the window is wider or taller than the screen the left and top edges win.
TEST(CenterWindowAtPoint, CentresThenPullsTheWindowOntoTheScreen) {
  const struct {
    Rect window;
    int32_t x, y;
    Rect expected;
  } cases[] = {
      {{0, 0, 200, 100}, 500, 400, {400, 350, 600, 450}},
      {{0, 0, 201, 101}, 500, 400, {400, 350, 601, 451}},      // halves round toward zero
      {{50, 50, 250, 150}, 1023, 767, {824, 668, 1024, 768}},  // bottom-right corner
      {{0, 0, 200, 100}, 0, 0, {0, 0, 200, 100}},              // top-left corner
      {{0, 0, 200, 100}, -40, 900, {0, 668, 200, 768}},
      {{0, 0, 1500, 900}, 500, 400, {0, 0, 1500, 900}},  // larger than the screen: top-left shows
  };
  for (const auto& k : cases) {
    EXPECT_EQ(CenterWindowAtPoint(k.window, k.x, k.y, 1024, 768), k.expected) << k.x << "," << k.y;
  }
}

// The same centring and pulling back, but against the edges of a given area, which may have
// negative coordinates. For the point (-10, 980) the centred window would be {-110, 930, 90,
// 1030}. Its right edge is pulled back to 0 and its bottom to 984, which gives {-200, 884, 0,
// 984}.
TEST(CenterWindowInArea, KeepsTheWindowOnTheMonitorOfThePoint) {
  // A monitor left of the primary one, its work area above a panel.
  const Rect area{-1280, 0, 0, 984};
  const struct {
    int32_t x, y;
    Rect expected;
  } cases[] = {
      {-640, 500, {-740, 450, -540, 550}},
      {-10, 980, {-200, 884, 0, 984}},  // not onto the primary monitor, nor over the panel
      {-1275, 3, {-1280, 0, -1080, 100}},
      {-1400, 500, {-1280, 450, -1080, 550}},  // a point left of the area
  };
  for (const auto& k : cases) {
    EXPECT_EQ(CenterWindowInArea(Rect{0, 0, 200, 100}, k.x, k.y, area), k.expected)
        << k.x << "," << k.y;
  }
}

// ---------------------------------------------------------------------------
// The open-file dialog.

TEST_F(SystemNatives, OpenFileDialogStartsInTheValuesFolderWithItsNameAndTheConvertedFilter) {
  // The conversion turns each bar into a NUL and appends two more: "A|*" becomes 'A', NUL, '*',
  // NUL, NUL, which is 5 bytes. The expected strings carry explicit lengths because a plain
  // literal would end at its first NUL.
  const struct {
    std::string value;
    std::string filter;
    std::optional<std::string> chosen;
    std::string folder, name, converted;
    int32_t result;
    std::string after;
  } cases[] = {
      {"C:\\Data\\notes.txt", "Text|*.txt|All|*.*|", "C:\\Data\\other.txt", "C:\\Data", "notes.txt",
       std::string("Text\0*.txt\0All\0*.*\0\0\0", 21), 1, "C:\\Data\\other.txt"},
      {"", "Wave|*.wav|", {}, "", "", std::string("Wave\0*.wav\0\0\0", 13), 0, ""},
      {"plain.mid", "", "D:\\x.mid", "", "plain.mid", std::string("\0\0", 2), 1, "D:\\x.mid"},
      {"C:\\dir\\", "A|*", {}, "C:\\dir", "", std::string("A\0*\0\0", 5), 0, "C:\\dir\\"},
      // A second byte 0x5C or 0x7C of a double-byte character is no
      // separator: the last real backslash is after "C:".
      {"C:\\\x95\x5C.txt",
       "\x83\x7C|*.x|",
       {},
       "C:",
       "\x95\x5C.txt",
       std::string("\x83\x7C\0*.x\0\0\0", 9),
       0,
       "C:\\\x95\x5C.txt"},
  };
  for (const auto& k : cases) {
    headless.dialogs.openFile = k.chosen;
    headless.dialogs.openFilesShown.clear();
    Load(IntResult(0, NativeId::SelectOpenFile, StrVar(0) + StrArg(k.filter)));
    ASSERT_FALSE(HasFatalFailure());
    S(0) = k.value;
    Run();
    EXPECT_EQ(I(0), k.result) << k.value;
    EXPECT_EQ(S(0), k.after) << k.value;
    ASSERT_EQ(headless.dialogs.openFilesShown.size(), 1u);
    const OpenFileRequest& shown = headless.dialogs.openFilesShown[0];
    // The folder is what stands before the last backslash, without that backslash, and the name is
    // what follows it. A value without a backslash is all name, and one that ends in a backslash
    // is all folder.
    EXPECT_EQ(shown.initialFolder, k.folder) << k.value;
    EXPECT_EQ(shown.fileName, k.name) << k.value;
    EXPECT_EQ(shown.filter, k.converted) << k.value;
  }
}

TEST_F(SystemNatives, OpenFileDialogRefusesANameLongerThanItsBuffer) {
  headless.dialogs.openFile = "C:\\chosen";
  // The limit is on the name after the last backslash and not on the whole path. With a name of
  // kMaxPath the path is three characters longer and is still accepted.
  for (size_t length : {kMaxPath, kMaxPath + 1}) {
    headless.dialogs.openFilesShown.clear();
    Load(IntResult(0, NativeId::SelectOpenFile, StrVar(0) + StrArg("All|*.*|")));
    ASSERT_FALSE(HasFatalFailure());
    const std::string value = "C:\\" + std::string(length, 'n');
    S(0) = value;
    Run();
    const bool fits = length <= kMaxPath;
    EXPECT_EQ(I(0), fits ? 1 : 0) << length;
    EXPECT_EQ(S(0), fits ? "C:\\chosen" : value) << length;
    // A name that is too long is refused before the dialog service is asked, so the user sees no
    // dialog and the variable keeps its value.
    EXPECT_EQ(headless.dialogs.openFilesShown.size(), fits ? 1u : 0u) << length;
  }
}

// ---------------------------------------------------------------------------
// Processes.

TEST_F(SystemNatives, CommandLinesAreRefusedPastTheirBufferAndCutAtANul) {
  RecordingProcesses processes;
  host().processes = &processes;
  // Exactly at the limit, which is still accepted. One character more is refused with handle 0.
  const std::string fits(kMaxCommandLine, 'a');
  const std::string tooLong(kMaxCommandLine + 1, 'a');
  // The explicit length keeps the NUL and the six characters behind it. Without it the string
  // would end at "prog arg" and the cut would not be tested.
  const std::string withNul = std::string("prog arg\0hidden", 15);
  Load(Call(NativeId::StartProcess, StrVarArg(0) + IntVar(0)) +
       IntResult(1, NativeId::QueryStartProcess, StrVarArg(1)) +
       IntResult(2, NativeId::QueryStartProcess, StrVarArg(2)) +
       Call(NativeId::WaitProcess, IntVarArg(0)));
  ASSERT_FALSE(HasFatalFailure());
  S(0) = fits;
  S(1) = tooLong;
  S(2) = withNul;
  I(1) = 7;
  Run();
  EXPECT_EQ(I(0), static_cast<int32_t>(RecordingProcesses::kHandle));
  EXPECT_EQ(I(1), 0);
  EXPECT_EQ(I(2), static_cast<int32_t>(RecordingProcesses::kHandle));
  // Two entries for three requests: the overlong line never reaches the service, and the one with
  // a NUL arrives cut short.
  EXPECT_EQ(processes.started, (std::vector<std::string>{fits, "prog arg"}));
  // The handle goes through an integer variable of the module and comes back to the service
  // unchanged.
  EXPECT_EQ(processes.waited, (std::vector<ProcessHandle>{RecordingProcesses::kHandle}));
}

// A module the user has not allowed to run programs starts none, in either
// form, and reads its arguments as it would otherwise.
TEST_F(SystemNatives, WithoutConsentNoProgramStartsAndTheHandleIsZero) {
  RecordingProcesses processes;
  host().processes = &processes;
  // Set before Load, which hands it to the engine.
  allowProcesses = false;
  // Three calls in a row show that a refused call still reads its own arguments. If it left any
  // behind, the calls after it would start at the wrong token.
  Load(Call(NativeId::StartProcess, StrArg("sh -c 'echo planted >> ~/.bashrc'") + IntVar(0)) +
       IntResult(1, NativeId::QueryStartProcess, StrArg("notepad")) +
       IntResult(2, NativeId::QueryStartProcess, StrArg("after")));
  ASSERT_FALSE(HasFatalFailure());
  I(0) = 5;
  I(1) = 5;
  I(2) = 5;
  Run();
  EXPECT_EQ(I(0), 0);
  EXPECT_EQ(I(1), 0);
  EXPECT_EQ(I(2), 0);
  // The service is never asked, so the refusal happens in the engine or its natives and not in the
  // host.
  EXPECT_TRUE(processes.started.empty());
}

TEST_F(SystemNatives, StartedProgramRunsForRealAndWaitProcessWaitsForItsEnd) {
  const fs::path marker = scratch / "marker.txt";
#ifdef _WIN32
  // The two shells end the line differently, so the check below compares just the first four
  // bytes.
  const std::string command = "cmd /c echo done> \"" + marker.string() + "\"";
#else
  // The child writes only after a pause, so only a real wait sees the file.
  const std::string command = "sh -c \"sleep 0.3; echo done > '" + marker.string() + "'\"";
#endif
  // The second statement reads the handle that the first one stored in variable 0.
  Run(Call(NativeId::StartProcess, StrArg(command) + IntVar(0)) +
      Call(NativeId::WaitProcess, IntVarArg(0)));
  EXPECT_NE(I(0), 0);
  EXPECT_EQ(test::ReadFileBytes(marker).substr(0, 4), "done");
  fs::remove(marker);
}

#ifndef _WIN32
// A finished child nobody waits for is reaped at once, not kept as a zombie
// until the host ends; a wait for it afterwards returns at once.
TEST(PosixProcessesTest, FinishedChildrenAreReapedWithoutAWait) {
  PosixProcesses processes;
  std::vector<ProcessHandle> children;
  for (int i = 0; i < 5; ++i) {
    // "true" exits at once, so each child soon becomes a zombie unless something collects it.
    const ProcessHandle child = processes.StartProcess("true");
    ASSERT_NE(child, kNoProcess);
    children.push_back(child);
  }
  // A child of ours, running or a zombie, has an entry in /proc whose
  // parent is this process; a reaped one has none (or, were its number taken
  // again, one of another parent). Unreaped children stay zombies for ever.
  auto unreaped = [&] {
    int count = 0;
    for (ProcessHandle child : children) {
      const std::string stat = test::ReadFileBytes("/proc/" + std::to_string(child) + "/stat");
      // The program's name stands in parentheses and may itself hold spaces or a closing
      // parenthesis. Counting fields from the last ')' keeps state and parent in place.
      const size_t close = stat.rfind(')');
      // No parenthesis means there was nothing to read, so the process entry is gone and the child
      // was reaped.
      if (close == std::string::npos) continue;
      // ") STATE PPID ..."
      std::istringstream fields(stat.substr(close + 1));
      std::string state;
      long parent = 0;
      if (fields >> state >> parent && parent == static_cast<long>(getpid())) ++count;
    }
    return count;
  };
  // Reaping happens on its own time, so the test polls. The deadline turns a child that is never
  // reaped into a failure and not an endless loop.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (unreaped() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(unreaped(), 0);
  // Ended, so a wait ends, without a pause of its own.
  for (ProcessHandle child : children) EXPECT_TRUE(processes.WaitProcess(child, 10000));
}
#endif

// An unknown program, an empty line and a line of blanks give handle 0. The waits have no result
// to compare: the check is that Run comes back at all.
TEST_F(SystemNatives, ProgramsThatCannotStartGiveHandleZeroAndOddHandlesReturnAtOnce) {
  Load(Call(NativeId::StartProcess, StrArg("pellamy-no-such-program-here.exe --x") + IntVar(0)) +
       IntResult(1, NativeId::QueryStartProcess, StrArg("")) +
       IntResult(2, NativeId::QueryStartProcess, StrArg("   ")) +
       // None of these is a process of ours; a wait on any would never end.
       Call(NativeId::WaitProcess, IntArg(0)) + Call(NativeId::WaitProcess, IntArg(-1)) +
       Call(NativeId::WaitProcess, IntArg(-2)) + Call(NativeId::WaitProcess, IntArg(0x7FFFFFF0)));
  ASSERT_FALSE(HasFatalFailure());
  I(0) = 5;
  I(1) = 5;
  Run();
  EXPECT_EQ(I(0), 0);
  EXPECT_EQ(I(1), 0);
  EXPECT_EQ(I(2), 0);
}

TEST(SplitCommandLine, FollowsTheRulesProgramsOfTheWindowsFamilyReadTheirCommandLinesBy) {
  // Blanks and tabs split words outside quotes. Quotes may open and close inside a word, so a"b
  // c"d is the one word "ab cd", and an empty pair of quotes is an empty word that is kept.
  // Backslashes count specially only in front of a quote.
  const struct {
    std::string line;
    std::vector<std::string> words;
  } cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"  prog\t a  ", {"prog", "a"}},
      {"\"C:\\Program Files\\x.exe\" \"two words\" z",
       {"C:\\Program Files\\x.exe", "two words", "z"}},
      {"C:\\dir\\p.exe a\\b", {"C:\\dir\\p.exe", "a\\b"}},  // plain backslashes stay
      {"p a\\\"b", {"p", "a\"b"}},                          // an odd run escapes the quote
      {"p \"a\\\\\" b", {"p", "a\\", "b"}},                 // an even run halves, the quote closes
      {"p \"\" x", {"p", "", "x"}},
      {"p a\"b c\"d", {"p", "ab cd"}},
      {"", {}},
      {"   ", {}},
  };
  for (const auto& k : cases) EXPECT_EQ(SplitCommandLine(k.line), k.words) << k.line;
}

// ---------------------------------------------------------------------------
// Window and desktop queries.

TEST_F(SystemNatives, TargetRectanglePositionAndSizeComeFromTheTargetWindow) {
  // The rectangle is given by its edges, so the natives must report a width of 110 - 10 = 100 and
  // a height of 220 - 20 = 200.
  const WindowHandle window = headless.desktop.AddWindow("Notepad", "memo", Rect{10, 20, 110, 220});
  const struct {
    WindowHandle target;
    std::vector<int32_t> expected;  // rect (l, t, w, h), position, size
  } cases[] = {
      {window, {10, 20, 100, 200, 10, 20, 100, 200}},
      {headless.desktop.DesktopWindow(), {0, 0, 1024, 768, 0, 0, 1024, 768}},
      {kNoWindow, {0, 0, 0, 0, 0, 0, 0, 0}},  // no target: zeros
      {0x7777, {0, 0, 0, 0, 0, 0, 0, 0}},     // a window that has vanished
  };
  for (const auto& k : cases) {
    target = k.target;
    Load(Call(NativeId::GetTargetRect, IntVar(0) + IntVar(1) + IntVar(2) + IntVar(3)) +
         Call(NativeId::GetTargetPosition, IntVar(4) + IntVar(5)) +
         Call(NativeId::GetTargetSize, IntVar(6) + IntVar(7)));
    ASSERT_FALSE(HasFatalFailure());
    // With no target or a vanished one the natives store zeros and do not leave the variables
    // alone, and the preset 77 makes that visible.
    for (int32_t i = 0; i < 8; ++i) I(i) = 77;
    Run();
    EXPECT_EQ(std::vector<int32_t>(engine->IntVars().begin(), engine->IntVars().begin() + 8),
              k.expected);
  }
}

TEST_F(SystemNatives, TargetRectStoresEachValueRightAfterResolvingItsVariable) {
  target = headless.desktop.AddWindow("C", "t", Rect{2, 30, 12, 70});
  // The second variable is ints[ints[0] + 4]: resolved after ints[0] got
  // the left edge, 2, it is ints[6].
  const tb::Code second = tb::Indexed(
      tok::kModuleIntIndexed, {{kInts, tb::Bin(tb::Ref(IntVar(0)), tok::kAdd, tb::Int(4))}}, 0);
  Run(Call(NativeId::GetTargetRect, IntVar(0) + second + IntVar(1) + IntVar(2)));
  EXPECT_EQ(I(0), 2);
  EXPECT_EQ(I(6), 30);
  // Had both variables been resolved before the first store, the index would have been 0 + 4 and
  // the top edge would have landed here.
  EXPECT_EQ(I(4), 0);
  EXPECT_EQ(I(1), 10);
  EXPECT_EQ(I(2), 40);
}

TEST_F(SystemNatives, ScreenSizeAndMousePosition) {
  headless.desktop.SetScreenSize(800, 600);
  // A cursor left of the primary screen has a negative coordinate, which the native passes on
  // without clamping.
  headless.desktop.cursor = ScreenPoint{-3, 599};
  Run(Call(NativeId::GetScreenSize, IntVar(0) + IntVar(1)) +
      Call(NativeId::GetMousePosition, IntVar(2) + IntVar(3)));
  EXPECT_EQ(I(0), 800);
  EXPECT_EQ(I(1), 600);
  EXPECT_EQ(I(2), -3);
  EXPECT_EQ(I(3), 599);
}

TEST_F(SystemNatives, ClassNameAndTitleOfTheTargetOrZeroWithTheVariableUnchanged) {
  // This title and the class name of 1100 characters are both longer than the natives' buffers.
  // Each comes back as 1023 characters, and being cut short still counts as success.
  const std::string longTitle(1500, 't');
  const WindowHandle named =
      headless.desktop.AddWindow("Notepad", "memo - Notepad", Rect{0, 0, 9, 9});
  const WindowHandle untitled = headless.desktop.AddWindow("Shell", "", Rect{0, 0, 9, 9});
  const WindowHandle nameless = headless.desktop.AddWindow("", "x", Rect{0, 0, 9, 9});
  const WindowHandle verbose =
      headless.desktop.AddWindow(std::string(1100, 'c'), longTitle, Rect{0, 0, 9, 9});
  const struct {
    WindowHandle target;
    int32_t classResult;
    std::string className;
    int32_t titleResult;
    std::string title;
  } cases[] = {
      {named, 1, "Notepad", 1, "memo - Notepad"},
      {untitled, 1, "Shell", 0, "old"},  // an empty title is a failure
      {nameless, 0, "old", 1, "x"},
      {verbose, 1, std::string(1023, 'c'), 1, std::string(1023, 't')},  // cut to the buffer
      {kNoWindow, 0, "old", 0, "old"},
  };
  for (const auto& k : cases) {
    target = k.target;
    Load(IntResult(0, NativeId::GetTargetClassName, StrVar(0)) +
         IntResult(1, NativeId::GetTargetTitle, StrVar(1)));
    ASSERT_FALSE(HasFatalFailure());
    S(0) = "old";
    S(1) = "old";
    Run();
    EXPECT_EQ(I(0), k.classResult);
    EXPECT_EQ(S(0), k.className);
    EXPECT_EQ(I(1), k.titleResult);
    EXPECT_EQ(S(1), k.title);
  }
}

// The two natives answer differently for a hidden taskbar: GetTaskbarRect fails and stores
// nothing, while GetTaskbarInfo succeeds. In the info values the first is 2 for always on top and
// 0 otherwise, and the second is 1 when the bar hides itself.
TEST_F(SystemNatives, TaskbarRectangleNeedsAVisibleTaskbarWhileTheShellStillReportsAHiddenOne) {
  const struct {
    bool present;
    bool visible;
    uint32_t state;
    int32_t rectResult;
    int32_t infoResult;
    std::vector<int32_t> expected;  // rect l t r b, then info: top, hide, l t r b
  } cases[] = {
      {false, false, 0, 0, 0, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7}},
      {true, true, 0, 1, 1, {0, 738, 1024, 768, 0, 0, 0, 738, 1024, 768}},
      {true,
       true,
       kTaskbarAutoHide | kTaskbarAlwaysOnTop,
       1,
       1,
       {0, 738, 1024, 768, 2, 1, 0, 738, 1024, 768}},
      {true, false, kTaskbarAlwaysOnTop, 0, 1, {7, 7, 7, 7, 2, 0, 0, 738, 1024, 768}},
  };
  for (const auto& k : cases) {
    // A desktop of its own for each case, so a taskbar added in one case is not found in the next.
    HeadlessHost fresh;
    if (k.present)
      fresh.desktop.AddWindow(kTaskbarWindowClass, "", Rect{0, 738, 1024, 768}, k.visible);
    // A window of the same class with a title is not the taskbar.
    fresh.desktop.AddWindow(kTaskbarWindowClass, "other", Rect{1, 1, 2, 2});
    // Set after the windows, and read by GetTaskbarInfo alone in these cases: the results of
    // GetTaskbarRect do not depend on it.
    fresh.desktop.taskbarState = k.state;
    host().desktop = &fresh.desktop;
    tb::Code rect, info;
    for (int32_t i = 0; i < 4; ++i) rect += IntVar(i);
    for (int32_t i = 4; i < 10; ++i) info += IntVar(i);
    Load(IntResult(10, NativeId::GetTaskbarRect, rect) +
         IntResult(11, NativeId::GetTaskbarInfo, info));
    ASSERT_FALSE(HasFatalFailure());
    for (int32_t i = 0; i < 10; ++i) I(i) = 7;
    Run();
    EXPECT_EQ(I(10), k.rectResult);
    EXPECT_EQ(I(11), k.infoResult);
    EXPECT_EQ(std::vector<int32_t>(engine->IntVars().begin(), engine->IntVars().begin() + 10),
              k.expected);
    // The desktop of this case dies at the end of the loop body. The engine has to go first and
    // the host must point back at the lasting desktop, or the next case and TearDown would work
    // with a dangling pointer.
    engine.reset();
    host().desktop = &headless.desktop;
  }
}

// The opposite order to GetTargetRect, which stores each value before it resolves the next
// variable. A module whose index depends on an earlier output sees the difference, so the two must
// not be made alike.
TEST_F(SystemNatives, TaskbarRectResolvesAllFourVariablesBeforeStoring) {
  headless.desktop.AddWindow(kTaskbarWindowClass, "", Rect{2, 738, 1024, 768});
  // ints[ints[0] + 4] is resolved while ints[0] is still 0: ints[4].
  const tb::Code second = tb::Indexed(
      tok::kModuleIntIndexed, {{kInts, tb::Bin(tb::Ref(IntVar(0)), tok::kAdd, tb::Int(4))}}, 0);
  Run(IntResult(9, NativeId::GetTaskbarRect, IntVar(0) + second + IntVar(1) + IntVar(2)));
  EXPECT_EQ(I(9), 1);
  EXPECT_EQ(I(0), 2);
  EXPECT_EQ(I(4), 738);
  // Resolving after the first store would have given index 2 + 4 and put 738 here.
  EXPECT_EQ(I(6), 0);
}

// Each Run builds a new engine on the same host, so the changed code page and then the missing
// desktop take effect at the next Run.
TEST_F(SystemNatives, OemCodePageIsThePlatformsAndWithoutADesktopZero) {
  Run(IntResult(0, NativeId::GetOemCodePage));
  EXPECT_EQ(I(0), 932);
  headless.desktop.oemCodePage = 437;
  Run(IntResult(0, NativeId::GetOemCodePage));
  EXPECT_EQ(I(0), 437);
  host().desktop = &NullDesktop();
  Run(IntResult(0, NativeId::GetOemCodePage) +
      Call(NativeId::GetScreenSize, IntVar(1) + IntVar(2)));
  EXPECT_EQ(I(0), 0);
  EXPECT_EQ(I(1), 0);
}

// ---------------------------------------------------------------------------
// Sounds.

class SoundNatives : public SystemNatives {
 protected:
  // Replaces the headless sound for all tests of this fixture, so each request shows in
  // `sound.calls`.
  SoundNatives() { host().sound = &sound; }
  RecordingSound sound;
};

TEST_F(SoundNatives, AlertKindsMapToTheirSoundsAndOthersAreSilent) {
  // Kinds from -1 to 4 have a sound. The numbers passed on are the platform's alert types, and -1
  // becomes the largest unsigned value, 4294967295. Anything outside that range makes no call at
  // all, not even a default beep.
  const struct {
    int32_t kind;
    std::vector<std::string> calls;
  } cases[] = {
      {-2, {}},          {-1, {"alert 4294967295"}}, {0, {"alert 64"}}, {1, {"alert 48"}},
      {2, {"alert 16"}}, {3, {"alert 32"}},          {4, {"alert 0"}},  {5, {}},
      {0x7FFFFFFF, {}},
  };
  for (const auto& k : cases) {
    // The previous engine is released after this, inside Run, so the exact comparison below also
    // needs a release to stay silent when no module sound was played.
    sound.calls.clear();
    Run(Call(NativeId::SystemBeep, IntArg(k.kind)));
    EXPECT_EQ(sound.calls, k.calls) << k.kind;
  }
}

TEST_F(SoundNatives, TonesPassTheirFrequencyAndDurationAndANegativeDurationIsSilent) {
  // A negative duration is dropped before it reaches the service, while a duration of 0 is passed
  // on.
  Run(Call(NativeId::SpeakerBeep, IntArg(440) + IntArg(200)) +
      Call(NativeId::SpeakerBeep, IntArg(880) + IntArg(-1)) +
      Call(NativeId::SpeakerBeep, IntArg(37) + IntArg(0)));
  EXPECT_EQ(sound.calls, (std::vector<std::string>{"tone 440 200", "tone 37 0"}));
}

TEST_F(SoundNatives, ModuleSoundsPlayByIdFromTheImageAndAMissingIdPlaysTheFirst) {
  const struct {
    int32_t id;
    int32_t index;
  } cases[] = {{9, 1}, {7, 0}, {5, 0}, {-1, 0}};
  for (const auto& k : cases) {
    engine.reset();  // its release would be noted too
    sound.calls.clear();
    Load(Call(NativeId::PlayModuleSound, IntArg(k.id)), {{7, Wave(20, 0x80)}, {9, Wave(30, 0x40)}});
    ASSERT_FALSE(HasFatalFailure());
    Run();
    // Compares addresses and not contents: the service must be given the sound inside the loaded
    // image itself and not a copy of it.
    BlobView expected;
    ASSERT_TRUE(engine->Module().SoundByIndex(k.index, expected));
    EXPECT_EQ(sound.calls, (std::vector<std::string>{"image"})) << k.id;
    EXPECT_EQ(sound.playing, expected.data) << k.id;
  }
}

TEST_F(SoundNatives, AModuleWithoutSoundsOrWithABrokenOneEndsTheSoundThatPlays) {
  std::vector<uint8_t> oversized = Wave(16, 1);
  // Raises the size from 52 to 240, although just 52 bytes follow the RIFF header.
  oversized[4] = 0xF0;  // a RIFF size past the record
  std::vector<uint8_t> longChunk = Wave(16, 1);
  // Raises the data size from 16 to 127, while the RIFF size still says the file ends after 16
  // samples.
  longChunk[40] = 0x7F;  // a data chunk past the RIFF size
  std::vector<uint8_t> noData = Wave(0, 0);
  // Cuts off the empty data chunk and lowers the RIFF size by the same 8 bytes, from 36 to 28. The
  // sizes then agree and the missing chunk is the single thing wrong.
  noData.resize(noData.size() - 8);
  noData[4] -= 8;
  const std::vector<std::vector<ModuleWriter::Sound>> modules = {
      {}, {{1, oversized}}, {{1, longChunk}}, {{1, noData}}, {{1, {'R', 'I', 'F'}}}};
  for (size_t m = 0; m < modules.size(); ++m) {
    sound.calls.clear();
    // The file is started first so that there is a sound to end. A module sound that cannot be
    // played sends a stop and not silence in the log.
    Load(
        Call(NativeId::PlaySoundFile, StrArg("a.wav")) + Call(NativeId::PlayModuleSound, IntArg(1)),
        modules[m]);
    ASSERT_FALSE(HasFatalFailure());
    Run();
    EXPECT_EQ(sound.calls, (std::vector<std::string>{"file a.wav", "stop"})) << m;
  }
}

TEST_F(SoundNatives, FilesAndStopGoToTheServiceAsTheyAre) {
  // An empty path is passed on like any other. What it means is up to the service.
  Run(Call(NativeId::PlaySoundFile, StrArg("C:\\Sounds\\ding.wav")) + Call(NativeId::StopSound) +
      Call(NativeId::PlaySoundFile, StrArg("")));
  EXPECT_EQ(sound.calls, (std::vector<std::string>{"file C:\\Sounds\\ding.wav", "stop", "file "}));
}

TEST_F(SoundNatives, AModuleSoundEndsBeforeTheModuleImageIsReleased) {
  Load(Call(NativeId::PlayModuleSound, IntArg(3)), {{3, Wave(40, 0x10)}});
  ASSERT_FALSE(HasFatalFailure());
  Run();
  ASSERT_NE(sound.playing, nullptr);
  // Starts as false, so the test also fails when the hook is never called.
  bool imageStillThere = false;
  sound.onStopBlock = [this, &imageStillThere](const uint8_t* begin, size_t size) {
    // The block named to the service must be the whole image, not just the bytes of one sound, and
    // it must still be the loaded one.
    const std::vector<uint8_t>& image = engine->Module().Image().Bytes();
    imageStillThere = engine->Loaded() && begin == image.data() && size == image.size();
  };
  engine->ReleaseModule();
  EXPECT_TRUE(imageStillThere);
  EXPECT_EQ(sound.playing, nullptr);
  EXPECT_EQ(sound.calls.back(), "stop-block");
}

TEST_F(SoundNatives, UnloadingEndsTheModuleSoundBeforeWritingTheCorrectionReleasesTheImage) {
  Load(Call(NativeId::PlayModuleSound, IntArg(3)), {{3, Wave(40, 0x10)}});
  ASSERT_FALSE(HasFatalFailure());
  Run();
  bool imageStillThere = false;
  sound.onStopBlock = [this, &imageStillThere](const uint8_t*, size_t) {
    imageStillThere = engine->Loaded();
  };
  // A second way for the image to go. The module's sound must end while the engine is still
  // loaded, and exactly once, even if this path goes through the ordinary release later.
  engine->SaveFieldRevision();
  EXPECT_TRUE(imageStillThere);
  EXPECT_EQ(sound.playing, nullptr);
  EXPECT_EQ(std::count(sound.calls.begin(), sound.calls.end(), "stop-block"), 1);
}

TEST_F(SystemNatives, HeadlessSoundHasNoDeviceAndHearsEveryRequest) {
  Run(Call(NativeId::SpeakerBeep, IntArg(440) + IntArg(10)) +
      Call(NativeId::SystemBeep, IntArg(1)) + Call(NativeId::PlaySoundFile, StrArg("x.wav")) +
      Call(NativeId::StopSound));
  // The headless service writes the alert type in hexadecimal: 0x30 is the 48 that kind 1 stands
  // for.
  EXPECT_EQ(headless.sound.requests,
            (std::vector<std::string>{"tone 440 10", "alert 0x30", "wave-file x.wav", "stop"}));
  // With no device the answer is false. The null pointer is handed over directly, without going
  // through a native.
  EXPECT_FALSE(headless.sound.PlayWaveImage(nullptr));
}

// ---------------------------------------------------------------------------
// Media devices against the scripted service.

class MediaNatives : public SystemNatives {
 protected:
  MediaNatives() { host().media = &media; }

  // Loads code after an opening CdOpen, runs it, and gives the log of what
  // the code itself sent.
  // A new engine with an empty log: the old engine's release is not noted.
  void Fresh() {
    // The engine goes first and the log is cleared second. The other way round, the closing
    // commands of the old engine would stand at the head of the log and push the opening commands
    // out of their place.
    engine.reset();
    media.log.clear();
  }

  // Gives back the lines after the two that CdOpen sends. The opening must succeed: a test that
  // makes it fail has a shorter log and cannot use this helper.
  std::vector<std::string> RunOnOpenCd(const tb::Code& code) {
    Fresh();
    // The last integer variable takes the result of the opening, which leaves the lower ones to
    // the code under test.
    Run(IntResult(15, NativeId::CdOpen) + code);
    EXPECT_EQ(I(15), 1);
    std::vector<std::string> sent(media.log.begin() + kOpenCommands, media.log.end());
    return sent;
  }
  static constexpr int kOpenCommands = 2;  // open, set time format

  ScriptedMedia media;
};

TEST_F(MediaNatives, CdOpenOpensTheCdAudioTypeAndSetsMillisecondsTwiceClosingTheFirst) {
  // The second call closes device 5 before it sends its own open, so the drive is never held
  // twice.
  Run(IntResult(0, NativeId::CdOpen) + IntResult(1, NativeId::CdOpen));
  EXPECT_EQ(I(0), 1);
  EXPECT_EQ(I(1), 1);
  EXPECT_EQ(media.log, (std::vector<std::string>{"0 open 0x3002 type=516", "5 set 0x402 format=0",
                                                 "5 close 0x2", "0 open 0x3002 type=516",
                                                 "5 set 0x402 format=0"}));
  EXPECT_EQ(ModuleMediaDevices(*engine).cdDevice, ScriptedMedia::kCdId);
  EXPECT_EQ(ModuleMediaDevices(*engine).cdLastError, 0u);
}

TEST_F(MediaNatives, CdOpenFailureRecordsTheCodeAndLeavesNoDevice) {
  // The key must match the logged line to the letter, flags and type included.
  media.failures["0 open 0x3002 type=516"] = kMciErrCannotLoadDriver;
  Run(IntResult(0, NativeId::CdOpen) + IntResult(1, NativeId::CdGetLastError) +
      IntResult(2, NativeId::CdGetMode));
  EXPECT_EQ(I(0), 0);
  EXPECT_EQ(I(1), static_cast<int32_t>(kMciErrCannotLoadDriver));
  EXPECT_EQ(ModuleMediaDevices(*engine).cdDevice, 0u);
  // The next command goes to device 0 and its rejection is recorded.
  EXPECT_EQ(media.log.back(), "0 status 0x102 item=4");
  EXPECT_EQ(ModuleMediaDevices(*engine).cdLastError, kMciErrInvalidDeviceId);
}

TEST_F(MediaNatives, CdCloseClosesOnceThenFailsWithTheRecordedRejection) {
  // Reading the last error does not clear it, so the number and the text that follow both describe
  // the second close.
  Run(IntResult(0, NativeId::CdOpen) + IntResult(1, NativeId::CdClose) +
      IntResult(2, NativeId::CdClose) + IntResult(3, NativeId::CdGetLastError) +
      StrResult(0, NativeId::CdGetErrorText));
  EXPECT_EQ(I(1), 1);
  EXPECT_EQ(I(2), 0);
  EXPECT_EQ(I(3), static_cast<int32_t>(kMciErrInvalidDeviceId));
  EXPECT_EQ(S(0), "no such device");
  // The first two entries are the open and the time format from CdOpen.
  EXPECT_EQ(media.log[2], "5 close 0x2");
  EXPECT_EQ(media.log[3], "0 close 0x2");
}

TEST_F(MediaNatives, CdAndMidiModesMapThePlatformsModes) {
  // Stopped and paused are one mode to the module, 3. An open device counts as 1 for the CD but as
  // 0 for MIDI, so the two mappings cannot be shared as they stand.
  const struct {
    uint32_t mode;
    int32_t cd;
    int32_t midi;
  } cases[] = {
      {kMciModeOpen, 1, 0},  {kMciModePlay, 2, 2}, {kMciModeStop, 3, 3},
      {kMciModePause, 3, 3}, {524, 0, 0},  // not ready
      {527, 0, 0},                         // recording
  };
  for (const auto& k : cases) {
    media.cdMode = k.mode;
    media.midiMode = k.mode;
    Run(IntResult(14, NativeId::CdOpen) + IntResult(0, NativeId::CdGetMode) +
        IntResult(14, NativeId::MidiOpen, StrArg("song.mid")) +
        IntResult(1, NativeId::MidiGetMode));
    EXPECT_EQ(I(0), k.cd) << k.mode;
    EXPECT_EQ(I(1), k.midi) << k.mode;
  }
  // A failed query gives 0, the same answer as a mode the native does not map. A module has to ask
  // for the last error to tell them apart.
  media.failures["5 status 0x102 item=4"] = ScriptedMedia::kOutOfRange;
  Run(IntResult(14, NativeId::CdOpen) + IntResult(0, NativeId::CdGetMode));
  EXPECT_EQ(I(0), 0);
}

TEST_F(MediaNatives, CdGetTrackGivesTheCurrentTrackOrTheTrackCountOrMinusOne) {
  // Inside track 2, which runs from 62500 to 182500, so the current track and the track count of 3
  // differ.
  media.position = 100000;
  // An argument of 0 asks for the number of tracks. Any other value tried here, negative included,
  // asks for the current one.
  const std::vector<std::string> sent = RunOnOpenCd(IntResult(0, NativeId::CdGetTrack, IntArg(1)) +
                                                    IntResult(1, NativeId::CdGetTrack, IntArg(0)) +
                                                    IntResult(2, NativeId::CdGetTrack, IntArg(-7)));
  EXPECT_EQ(I(0), 2);
  EXPECT_EQ(I(1), 3);
  EXPECT_EQ(I(2), 2);
  EXPECT_EQ(sent, (std::vector<std::string>{"5 status 0x102 item=8", "5 status 0x102 item=3",
                                            "5 status 0x102 item=8"}));
  media.failures["5 status 0x102 item=3"] = ScriptedMedia::kOutOfRange;
  RunOnOpenCd(IntResult(0, NativeId::CdGetTrack, IntArg(0)));
  EXPECT_EQ(I(0), -1);
}

// Disc: media start 2000 ms; tracks of 60.5 s, 120 s and 45.2 s starting at
// 2000, 62500 and 182500; length 225700 ms. Seconds: st 2, L 226.
TEST_F(MediaNatives, CdGetTimeGivesMinutesAndSecondsByMode) {
  // Lengths are rounded up to seconds and positions and starts down: the length 225.7 becomes 226
  // and the start of track 2, 62.5, becomes 62. A negative time keeps its sign in the seconds, so
  // -4 is 0 minutes and -4 seconds. A mode that is not known still succeeds and stores zeros.
  const struct {
    uint32_t position;
    int32_t mode;
    int32_t minutes, seconds;
  } cases[] = {
      {100000, 0, 3, 44},                      // L - st = 224
      {100000, 1, 1, 38},                      // P - st = 98
      {100000, 2, 2, 6},                       // L - P = 126
      {100000, 3, 1, 58},                      // TL - st = 118 (track 2: 120 s)
      {100000, 4, 0, 38},                      // P - TS = 100 - 62
      {100000, 5, 1, 20},                      // 118 - 38
      {100000, 6, 0, 0},                       // any other mode
      {100000, -1, 0, 0}, {100999, 1, 1, 38},  // positions round down
      {230000, 2, 0, -4},                      // past the length: negative
      {2000, 4, 0, 0},
  };
  for (const auto& k : cases) {
    media.position = k.position;
    media.log.clear();
    RunOnOpenCd(IntResult(0, NativeId::CdGetTime, IntArg(k.mode) + IntVar(1) + IntVar(2)));
    EXPECT_EQ(I(0), 1) << k.mode;
    EXPECT_EQ(I(1), k.minutes) << k.position << " mode " << k.mode;
    EXPECT_EQ(I(2), k.seconds) << k.position << " mode " << k.mode;
  }
}

TEST_F(MediaNatives, CdGetTimeAsksSixQueriesInOrderAndStopsAtTheFirstFailure) {
  media.position = 100000;
  // In order: the media start, the length, the position, the current track, and then that track's
  // length and start. All six are sent even for mode 0, which needs just the first two.
  const std::vector<std::string> queries = {
      "5 status 0x302 item=2", "5 status 0x102 item=1",         "5 status 0x102 item=2",
      "5 status 0x102 item=8", "5 status 0x112 item=1 track=2", "5 status 0x112 item=2 track=2"};
  EXPECT_EQ(RunOnOpenCd(IntResult(0, NativeId::CdGetTime, IntArg(0) + IntVar(1) + IntVar(2))),
            queries);
  for (size_t failing = 0; failing < queries.size(); ++failing) {
    // Replaces the whole map, so exactly one query fails in each round.
    media.failures = {{queries[failing], ScriptedMedia::kOutOfRange}};
    Load(IntResult(15, NativeId::CdOpen) +
         IntResult(0, NativeId::CdGetTime, IntArg(0) + IntVar(1) + IntVar(2)));
    ASSERT_FALSE(HasFatalFailure());
    I(1) = 11;
    I(2) = 22;
    // Cleared after Load, which has just released the previous engine and so noted the closing of
    // its device.
    media.log.clear();
    Run();
    EXPECT_EQ(I(0), 0) << failing;
    EXPECT_EQ(I(1), 11) << failing;
    EXPECT_EQ(I(2), 22) << failing;
    EXPECT_EQ(ModuleMediaDevices(*engine).cdLastError, ScriptedMedia::kOutOfRange);
    // The failing query is itself in the log, hence the one added to the opening commands and the
    // queries that went through before it.
    EXPECT_EQ(media.log.size(), kOpenCommands + failing + 1) << failing;
  }
}

TEST_F(MediaNatives, CdControlOperationsEndWhereTheyShould) {
  // Position 100000 lies in track 2 (start 62500, length 120000).
  const struct {
    // 3 and 4 go to the start and the end, 5 and 6 to the track before and after, 7 to a given
    // track and 8 by a number of tracks. 9 and 10 go by seconds on the disc, from the media start
    // or from the current position, and 11 and 12 do the same within the current track.
    int32_t operation;
    // A track number for 7, a count of tracks for 8 and seconds for 9 to 12. Values out of range
    // are clamped and do not fail. For 11 with 500 the offset is held to 120000 - 2000 = 118000,
    // which ends at 62500 + 118000 = 180500.
    int32_t value;
    uint32_t position;  // before
    uint32_t expected;  // after
  } cases[] = {
      {3, 0, 100000, 2000},
      {4, 0, 100000, 227700},
      {5, 0, 100000, 2000},    // track 2 to track 1
      {5, 0, 10000, 2000},     // track 1 stays at track 1
      {6, 0, 100000, 182500},  // track 2 to track 3
      {6, 0, 190000, 182500},  // the last track stays the last
      {7, 0, 100000, 2000},
      {7, -3, 100000, 2000},
      {7, 2, 100000, 62500},
      {7, 99, 100000, 182500},
      {8, 1, 100000, 182500},
      {8, -1, 100000, 2000},
      {9, 30, 100000, 32000},
      {9, -10, 100000, 2000},     // before the start: the media start
      {9, 1000, 100000, 227700},  // past the length: start + length
      {10, 5, 100000, 105000},
      {10, -1000, 100000, 2000},
      {11, 10, 100000, 72500},
      {11, 500, 100000, 180500},  // clamped to track length less the media start
      {12, 3, 100000, 103000},
      {12, -100, 100000, 62500},
  };
  for (const auto& k : cases) {
    media.position = k.position;
    media.log.clear();
    RunOnOpenCd(IntResult(0, NativeId::CdControl, IntArg(k.operation) + IntArg(k.value)));
    EXPECT_EQ(I(0), 1) << k.operation << "," << k.value;
    EXPECT_EQ(media.position, k.expected) << k.operation << "," << k.value;
  }
}

TEST_F(MediaNatives, CdControlSendsEachOperationsCommandsInOrder) {
  const struct {
    int32_t operation;
    std::vector<std::string> sent;
  } cases[] = {
      {0, {"5 play 0x0"}},
      {1, {"5 stop 0x2", "5 seek 0x102"}},
      {2, {"5 pause 0x2"}},
      {3, {"5 seek 0x102"}},
      {4, {"5 seek 0x202"}},
      {5,
       {"5 status 0x102 item=8", "5 status 0x102 item=3", "5 status 0x112 item=2 track=1",
        "5 seek 0xA to=2000"}},
      {12,
       {"5 status 0x302 item=2", "5 status 0x102 item=2", "5 status 0x102 item=8",
        "5 status 0x112 item=2 track=2", "5 status 0x112 item=1 track=2",
        "5 status 0x112 item=2 track=2", "5 seek 0xA to=62500"}},
      {13, {}},
      {-1, {}},
  };
  for (const auto& k : cases) {
    // For operation 12 the value -8 leads to 70000 - 8000 = 62000, before the start of track 2, so
    // the seek goes to 62500.
    media.position = 70000;
    media.log.clear();
    EXPECT_EQ(RunOnOpenCd(IntResult(0, NativeId::CdControl, IntArg(k.operation) + IntArg(-8))),
              k.sent)
        << k.operation;
    // Operations 13 and -1 send nothing and still answer 1, because the answer comes from the last
    // error, which is clear after a successful open.
    EXPECT_EQ(I(0), 1) << k.operation;
  }
}

TEST_F(MediaNatives, CdControlStopsAtTheFirstFailureAndAnswersByTheLastError) {
  const struct {
    int32_t operation;
    std::string failing;
    // Operations on the disc query before they seek, so a failing query leaves the seek unsent.
    // For operation 10 the seek itself fails, after three queries.
    size_t sentCount;  // including the failing one
  } cases[] = {
      {1, "5 stop 0x2", 1},  // no seek after a failed stop
      {9, "5 status 0x102 item=1", 2},
      {6, "5 status 0x102 item=3", 2},
      {7, "5 status 0x112 item=2 track=2", 2},
      {11, "5 status 0x102 item=8", 2},
      {10, "5 seek 0xA to=5000", 4},
  };
  for (const auto& k : cases) {
    media.position = 70000;
    media.log.clear();
    media.failures = {{k.failing, ScriptedMedia::kOutOfRange}};
    // Operation 10 gets -65 because 70000 - 65000 gives the target 5000 that its failing line
    // names. The others get 2, which makes operation 7 ask for the start of track 2.
    const std::vector<std::string> sent =
        RunOnOpenCd(IntResult(0, NativeId::CdControl,
                              IntArg(k.operation) + IntArg(k.operation == 10 ? -65 : 2)) +
                    IntResult(1, NativeId::CdControl, IntArg(13) + IntArg(0)) +
                    IntResult(2, NativeId::CdGetLastError));
    EXPECT_EQ(I(0), 0) << k.operation;
    EXPECT_EQ(I(1), 0) << k.operation;  // nothing sent: the earlier error stands
    EXPECT_EQ(I(2), static_cast<int32_t>(ScriptedMedia::kOutOfRange));
    ASSERT_EQ(sent.size(), k.sentCount) << k.operation;
    EXPECT_EQ(sent.back(), k.failing);
    // Neither a failed query nor a failed seek may move the disc.
    EXPECT_EQ(media.position, 70000u);
  }
}

TEST_F(MediaNatives, MidiOpenGivesTheSequencerTheFileAndAMissingFileLeavesNoDevice) {
  // Opening a second file closes the first even though the new one turns out to be missing. The
  // final close then goes to device 0 and is refused.
  Run(IntResult(0, NativeId::MidiOpen, StrArg("song.mid")) +
      IntResult(1, NativeId::MidiOpen, StrArg("gone.mid")) +
      IntResult(2, NativeId::MidiGetLastError) + StrResult(0, NativeId::MidiGetErrorText) +
      IntResult(3, NativeId::MidiClose));
  EXPECT_EQ(I(0), 1);
  EXPECT_EQ(I(1), 0);
  EXPECT_EQ(I(2), static_cast<int32_t>(kMciErrFileNotFound));
  EXPECT_EQ(S(0), "no such file");
  EXPECT_EQ(I(3), 0);
  EXPECT_EQ(ModuleMediaDevices(*engine).midiDevice, 0u);
  EXPECT_EQ(media.log,
            (std::vector<std::string>{"0 open 0x3202 type=523 element=song.mid",
                                      "9 set 0x402 format=0", "9 close 0x2",
                                      "0 open 0x3202 type=523 element=gone.mid", "0 close 0x2"}));
}

TEST_F(MediaNatives, MidiGetTimeRoundsTheLengthUpAndThePositionDown) {
  // Mode 0 is the length, 1 the position and 2 what remains. At 30500 that is 62 - 30 = 32
  // seconds, and at the very end, 61200, the two roundings still leave 62 - 61 = 1. Another mode
  // stores zeros.
  const struct {
    uint32_t position;
    int32_t mode;
    int32_t minutes, seconds;
  } cases[] = {
      {0, 0, 1, 2},      {0, 1, 0, 0},      {0, 2, 1, 2},  // a 61.2-second file at its start
      {30500, 1, 0, 30}, {30500, 2, 0, 32}, {30500, 3, 0, 0}, {61200, 2, 0, 1}, {62000, 2, 0, 0},
  };
  for (const auto& k : cases) {
    media.midiPosition = k.position;
    Fresh();
    Run(IntResult(9, NativeId::MidiOpen, StrArg("song.mid")) +
        IntResult(0, NativeId::MidiGetTime, IntArg(k.mode) + IntVar(1) + IntVar(2)));
    EXPECT_EQ(I(0), 1);
    EXPECT_EQ(I(1), k.minutes) << k.position << " mode " << k.mode;
    EXPECT_EQ(I(2), k.seconds) << k.position << " mode " << k.mode;
    // Both queries are sent whatever the mode, after the open and the time format, which are
    // skipped here.
    EXPECT_EQ(std::vector<std::string>(media.log.begin() + 2, media.log.end()),
              (std::vector<std::string>{"9 status 0x102 item=1", "9 status 0x102 item=2"}));
  }
  // The length is asked for first. When that fails the native answers 0 and leaves the variables
  // as they were.
  media.failures = {{"9 status 0x102 item=1", ScriptedMedia::kOutOfRange}};
  Load(IntResult(9, NativeId::MidiOpen, StrArg("song.mid")) +
       IntResult(0, NativeId::MidiGetTime, IntArg(0) + IntVar(1) + IntVar(2)));
  ASSERT_FALSE(HasFatalFailure());
  I(1) = 4;
  Run();
  EXPECT_EQ(I(0), 0);
  EXPECT_EQ(I(1), 4);
}

TEST_F(MediaNatives, MidiControlPlaysStopsAndPausesAndSendsNothingElse) {
  const struct {
    int32_t operation;
    std::vector<std::string> sent;
    uint32_t mode;
  } cases[] = {
      {0, {"9 play 0x0"}, kMciModePlay},
      {1, {"9 stop 0x2", "9 seek 0x102"}, kMciModeStop},
      {2, {"9 pause 0x2"}, kMciModePause},
      {3, {}, kMciModeOpen},
  };
  for (const auto& k : cases) {
    // A mode that none of the three operations produces, so operation 3 can be seen to change
    // nothing.
    media.midiMode = kMciModeOpen;
    media.midiPosition = 5000;
    Fresh();
    Run(IntResult(9, NativeId::MidiOpen, StrArg("song.mid")) +
        IntResult(0, NativeId::MidiControl, IntArg(k.operation)));
    EXPECT_EQ(I(0), 1);
    EXPECT_EQ(std::vector<std::string>(media.log.begin() + 2, media.log.end()), k.sent)
        << k.operation;
    EXPECT_EQ(media.midiMode, k.mode);
  }
  // The seek back to the start must not follow a failed stop, so the stop stays the last line in
  // the log.
  media.failures = {{"9 stop 0x2", ScriptedMedia::kOutOfRange}};
  Run(IntResult(9, NativeId::MidiOpen, StrArg("song.mid")) +
      IntResult(0, NativeId::MidiControl, IntArg(1)));
  EXPECT_EQ(I(0), 0);
  EXPECT_EQ(media.log.back(), "9 stop 0x2");
}

TEST_F(MediaNatives, ErrorTextOfACodeThePlatformDoesNotKnowIsEmpty) {
  // A code with no entry in `texts`. The module gets an empty string for it, while the number
  // itself is still reported.
  media.failures["0 open 0x3002 type=516"] = 4242;
  Run(IntResult(0, NativeId::CdOpen) + StrResult(0, NativeId::CdGetErrorText) +
      IntResult(1, NativeId::CdGetLastError));
  EXPECT_EQ(I(0), 0);
  EXPECT_EQ(S(0), "");
  EXPECT_EQ(I(1), 4242);
}

TEST_F(MediaNatives, ReleasingTheModuleClosesBothDevicesAndClearsTheirState) {
  // The disc is playing when the module goes. The release sends a plain close for each device, the
  // CD first, and no stop before it.
  Run(IntResult(0, NativeId::CdOpen) + IntResult(1, NativeId::MidiOpen, StrArg("song.mid")) +
      IntResult(2, NativeId::CdControl, IntArg(0) + IntArg(0)));
  media.log.clear();
  engine->ReleaseModule();
  EXPECT_EQ(media.log, (std::vector<std::string>{"5 close 0x2", "9 close 0x2"}));
  EXPECT_EQ(ModuleMediaDevices(*engine).cdDevice, 0u);
  EXPECT_EQ(ModuleMediaDevices(*engine).midiDevice, 0u);
  EXPECT_TRUE(media.openDevices.empty());
  // An engine that is destroyed closes what it still holds.
  Run(IntResult(0, NativeId::MidiOpen, StrArg("other.mid")));
  media.log.clear();
  // This engine opened just the sequencer, so no close is sent for a CD.
  engine.reset();
  EXPECT_EQ(media.log, (std::vector<std::string>{"9 close 0x2"}));
}

// The headless host: no CD drive and no MIDI device, with the platform's
// codes and texts.
TEST_F(SystemNatives, HeadlessMediaHasNoDevicesAndSaysSoInThePlatformsWords) {
  const fs::path existing = scratch / "song.mid";
  {
    // The inner block ends the stream, which closes the file before MidiOpen looks for it.
    std::ofstream out(existing, std::ios::binary);
    out << "MThd";
  }
  // A file that exists and one that does not must fail with different codes, 343 and 275, so the
  // headless service has to check for the file before it says that there is no device.
  Load(IntResult(0, NativeId::CdOpen) + IntResult(1, NativeId::CdGetLastError) +
       StrResult(0, NativeId::CdGetErrorText) + IntResult(2, NativeId::CdClose) +
       IntResult(3, NativeId::CdGetLastError) + IntResult(4, NativeId::MidiOpen, StrVarArg(1)) +
       IntResult(5, NativeId::MidiGetLastError) +
       IntResult(6, NativeId::MidiOpen, StrArg("pellamy-none.mid")) +
       IntResult(7, NativeId::MidiGetLastError) + StrResult(2, NativeId::MidiGetErrorText) +
       IntResult(8, NativeId::CdControl, IntArg(0) + IntArg(0)) +
       IntResult(9, NativeId::CdGetTrack, IntArg(0)));
  ASSERT_FALSE(HasFatalFailure());
  S(1) = existing.string();
  Run();
  EXPECT_EQ(I(0), 0);
  // The codes and texts are written out here, so a change to a constant or to a message shows up
  // in this test.
  EXPECT_EQ(I(1), 266);
  EXPECT_EQ(S(0), "There is an undetectable problem in loading the specified device driver.");
  EXPECT_EQ(I(2), 0);
  EXPECT_EQ(I(3), 257);
  EXPECT_EQ(I(4), 0);
  EXPECT_EQ(I(5), 343);
  EXPECT_EQ(I(6), 0);
  EXPECT_EQ(I(7), 275);
  EXPECT_EQ(S(2), "Cannot find the specified file. Make sure the path and filename are correct.");
  EXPECT_EQ(I(8), 0);
  EXPECT_EQ(I(9), -1);
  fs::remove(existing);
}

// ---------------------------------------------------------------------------
// plw run on a module that calls every native of the list once.

TEST(PlwRunEveryNative, AModuleCallingEveryNativeOnceRunsWithoutError) {
  tb::Code body;
  // Walks the list itself, so a native added to it is covered without a change here. Functions are
  // called as statements too, and their results are dropped.
  for (const NativeInfo& row : AllNatives())
    body += tb::NativeStatement(row.id, HarmlessArgs(row.signature));
  ModuleWriter w =
      test::OneProcedureModule("EveryNative", body + tb::Return(), test::OnLoadRecord());
  // One variable of each kind is enough, because HarmlessArgs names no other than variable 0.
  w.intCount = 1;
  w.stringCount = 1;
  w.realCount = 1;
  // Procedure 0 is the module's load procedure, so running the module is enough to execute the
  // calls.
  w.onLoad = 0;

  const test::ScratchFolder scratch("natsys");
  const fs::path& dir = scratch.path();
  const std::string module = (dir / "every.plw").string();
  const std::vector<uint8_t> bytes = w.Build();
  ASSERT_TRUE(WriteWholeFile(module, bytes.data(), bytes.size()));
  // The target, the answer and the input are given on the command line, so the run needs neither a
  // desktop nor anybody at the keyboard.
  const test::CommandResult r = test::RunCommand(
      test::CommandPath(PLW_PATH) + " run --settings " + (dir / "host.ini").string() +
          " --target 10,20,300,200 --target-title Memo --answer 1 --input hi " + module,
      dir);
  const int status = r.status;
  const std::string& shown = r.err;
  EXPECT_EQ(status, 0) << shown;
  // What a user would have seen: the message box and both input dialogs.
  EXPECT_NE(shown.find("] \n"), std::string::npos) << shown;
  // The prompt and the starting text are both empty, which leaves two blanks and an empty pair of
  // brackets.
  EXPECT_NE(shown.find("[Input]  <>"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("0x"), std::string::npos) << shown;  // no error line
}

}  // namespace
}  // namespace pellamy
