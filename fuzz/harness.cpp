/*
 * Runs one fuzz input through the loader, the headless session, the profile reader, the compiler
 * or the dump command, and aborts the process when a promised property does not hold. Apart from
 * the load case, which works on bytes in memory, a case writes its files to one scratch folder
 * shared by the process, does its work and empties the folder again. Because file names such as
 * "module.plw" are reused, cases must run one after another. The two cases that run modules build
 * a fresh CaseHost, which swaps in restricted process and profile services and collects the
 * session's error codes.
 */
#include "fuzz/harness.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string_view>
#include <system_error>

#include "host/file_io.h"
#include "base/last_error.h"
#include "character/module_session.h"
#include "engine/script_engine.h"
#include "tests/support/token_builder.h"
#include "engine/tokens.h"
#include "fuzz/fixtures.h"
#include "character/headless/headless_character_window.h"
#include "host/headless/headless_host.h"
#include "host/portable/profile_file.h"
#include "module/format.h"
#include "module/loaded_module.h"
#include "module/module_image.h"
#include "module/module_writer.h"
#include "natives/native_catalog.h"
#include "tools/plw/commands.h"
#include "tools/plw/compiler/compiler.h"
#include "tools/plw/compiler/diagnostics.h"

namespace pellamy::fuzz {

namespace fs = std::filesystem;

void Violation(const char* what) {
  // The text goes out and is flushed before abort, which runs no destructors. The scratch folder
  // therefore stays on disk with whatever the failing case had written.
  std::fprintf(stderr, "fuzz: property violated: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

namespace {

// ---- The scratch folder --------------------------------------------------

// One folder per process for the files a case needs (module, bitmap,
// settings); emptied after every case and removed at exit.
class Scratch {
 public:
  Scratch() {
    std::random_device seed;
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    // Clock and random number together keep fuzz processes running side by side out of one
    // another's folders, which they would otherwise empty while in use.
    folder_ = fs::temp_directory_path() /
              ("pellamy-fuzz-" + std::to_string(stamp) + "-" + std::to_string(seed()));
    fs::create_directories(folder_);
  }
  ~Scratch() {
    // The error_code form keeps a file that cannot be removed from throwing out of a destructor at
    // exit.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const fs::path& Folder() const { return folder_; }
  std::string File(const char* name) const { return (folder_ / name).string(); }

  void Write(const char* name, Bytes bytes) const {
    if (!WriteWholeFile(File(name), bytes.data(), bytes.size()))
      Violation("cannot write a scratch file");
  }

  // The files that compiled sources may name; written once, kept.
  std::string ArtFolder() {
    if (!artWritten_) {
      WriteFixtureArt((folder_ / kArt).string());
      // Set after the files are written, so an exception on the way leaves the flag clear and the
      // next call tries again.
      artWritten_ = true;
    }
    return (folder_ / kArt).string();
  }

  // Whatever a case left behind, including files a module's settings
  // natives created under names of their own.
  void Empty() const {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder_, ec)) {
      // The art folder must survive, because artWritten_ stays true and ArtFolder would go on
      // returning a path whose files were gone.
      if (entry.path().filename() == kArt) continue;
      std::error_code ignored;
      fs::remove_all(entry.path(), ignored);
    }
  }

 private:
  static constexpr const char* kArt = "art";
  fs::path folder_;
  bool artWritten_ = false;
};

Scratch& TheScratch() {
  // Created at the first call and destroyed at normal exit, so the folder outlives each CaseHost,
  // whose profile service and settings file point into it.
  static Scratch scratch;
  return scratch;
}

// ---- Host services for untrusted modules --------------------------------

// Never starts a program: a fuzzed module's command lines are arbitrary.
class NoProcesses final : public ProcessService {
 public:
  ProcessHandle StartProcess(const std::string&) override { return kNoProcess; }
  // Reports the wait as finished at once, so a module that waits for a program cannot hold up the
  // fuzzer.
  bool WaitProcess(ProcessHandle, uint32_t) override { return true; }
};

// The portable profile files, confined to the scratch folder. The settings
// natives already keep a module's own files in its folder; this keeps a
// fault there from writing anywhere else while fuzzing.
class ScratchProfile final : public ProfileService {
 public:
  explicit ScratchProfile(const fs::path& folder) : folder_(folder) {}

  int32_t ReadInt(const std::string& path, const std::string& section, const std::string& key,
                  int32_t defaultValue) override {
    if (!Inside(path)) return defaultValue;
    return files_.ReadInt(path, section, key, defaultValue);
  }
  size_t ReadString(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& defaultValue, char* buffer, size_t bufferSize) override {
    if (!Inside(path)) {
      PortableProfileService none;
      return none.ReadString((folder_ / "absent").string(), section, key, defaultValue, buffer,
                             bufferSize);
    }
    return files_.ReadString(path, section, key, defaultValue, buffer, bufferSize);
  }
  bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value) override {
    // The path test comes first and short-circuits, so a refused path fails without reaching the
    // file code.
    return Inside(path) && files_.WriteString(path, section, key, value);
  }

 private:
  bool Inside(const std::string& path) const {
    // Normalising first folds away "..", so folder/../x.ini has another parent and is refused. The
    // parent must be the folder itself: a file in a subfolder is refused too.
    return fs::path(path).lexically_normal().parent_path() == folder_;
  }

  fs::path folder_;
  PortableProfileService files_;
};

// A headless host for one case: quiet, no programs, files only in the
// scratch folder, a target window on the desktop that the session follows.
struct CaseHost {
  // The services and the callbacks below hold pointers to this object's members, so a CaseHost
  // must stay where it was built. The session is declared after the host, the services and the
  // window, and is therefore destroyed before them.
  CaseHost()
      : profile(TheScratch().Folder()), session(host.Services(), TheScratch().File("host.ini")) {
    Host& services = host.Services();
    // These replacements must be in place before LoadModule, which is when the module's own code
    // first runs.
    services.processes = &processes;
    services.profile = &profile;
    host.console.stream = nullptr;
    host.dialogs.stream = nullptr;
    host.menus.stream = nullptr;
    target = host.desktop.AddWindow("PlwTarget", "target", Rect{200, 150, 700, 550});
    other = host.desktop.AddWindow("PlwOther", "other", Rect{0, 0, 300, 200});
    host.desktop.SetForeground(target);
    session.SetCharacterWindow(&window);
    session.SetTargetWindow(target);
    session.SetErrorSink([this](uint32_t code, const std::string&) { codes.push_back(code); });
    // A modal loop dispatches timer messages: one level of ticks runs
    // inside every dialog and menu, as on the platform.
    auto nested = [this] {
      // A tick can run module code that opens another dialog, which calls this again. Without the
      // guard, a module that opens a dialog in its interval event could nest without end.
      if (nesting > 0) return;
      ++nesting;
      session.AnimationTick();
      session.TrackingTick();
      --nesting;
    };
    host.dialogs.whileOpen = nested;
    host.menus.whileOpen = nested;
  }

  void Deliver() {
    // Passes the choices made in the headless menus on to the session as commands. RunModuleCase
    // calls it after each step that may have opened a menu.
    DeliverMenuChoices(host.menus, [&](uint32_t command) { session.MenuCommand(0, command, 0); });
  }

  HeadlessHost host;
  NoProcesses processes;
  ScratchProfile profile;
  HeadlessCharacterWindow window;
  ModuleSession session;
  WindowHandle target = kNoWindow;
  WindowHandle other = kNoWindow;
  std::vector<uint32_t> codes;
  int nesting = 0;
};

// ---- Module lookups --------------------------------------------------------

// Reads everything an accepted module offers, the way the host and the
// natives read it; the sanitizers judge each read.
void ReadBack(const LoadedModule& module) {
  const ModuleImage& image = module.Image();
  // Volatile, so that the compiler must keep the reads that feed it; otherwise they could be
  // dropped as unused and the sanitizers would have nothing to judge.
  volatile uint64_t sink = 0;
  for (const std::string& text : {module.ModuleName(), module.ModuleCreditText(),
                                  module.ModuleVersionText(), module.ModuleComment()}) {
    sink = sink + text.size();
  }
  const uint8_t* palette = module.Palette();
  if (palette == nullptr) Violation("an accepted module has no palette");
  // Touching the last byte is enough to show a palette that is shorter than its fixed size.
  sink = sink + palette[fmt::kPaletteSize - 1];
  for (int32_t i = 0; i < module.ImageTotal(); ++i) {
    ImageView view;
    if (!module.ImageByIndex(i, view)) Violation("an image index inside the images has no image");
    // Guards the arithmetic below: a zero or negative height has no last row to read. With a
    // stride of 4 and a height of 3 the last byte is at offset 11.
    if (view.height > 0 && view.rowStride > 0) {
      const uint8_t* last = view.rows + view.rowStride * static_cast<size_t>(view.height) - 1;
      sink = sink + view.info[fmt::kBitmapInfoHeaderSize + fmt::kColorTableSize - 1] +
             view.rows[0] + *last;
    }
    const Region* region = module.RegionByIndex(i);
    if (region == nullptr) Violation("an image index inside the images has no region");
    const Rect bounds = region->Bounds();
    // An empty region is exempt, since its bounds say nothing about the image. Right and bottom
    // may equal the width and height, being exclusive edges.
    if (!region->Empty() && (bounds.left < 0 || bounds.top < 0 || bounds.right > view.width ||
                             bounds.bottom > view.height)) {
      Violation("an image region reaches outside its image");
    }
    // Ids may repeat, so the lookup may land on an earlier image but not on a later one. With ids
    // 0, 5, 5 the image at index 2 has id 5 and may find index 1.
    if (module.ImageIndexById(module.ImageIdByIndex(i)) > i)
      Violation("an image id finds a later image");
  }
  for (int32_t i = 0; i < image.SoundCount(); ++i) {
    BlobView sound;
    // Unlike an image, a sound that cannot be fetched is passed over without a violation. The size
    // test keeps size - 1 from wrapping on an empty sound.
    if (image.SoundByIndex(i, sound) && sound.size > 0)
      sink = sink + sound.data[0] + sound.data[sound.size - 1];
  }
  // Starts one below the first event number and ends one above the last, so that the lookup's own
  // range check is exercised at both ends.
  for (int32_t event = -1; event <= fmt::kEventSystemClick + 1; ++event)
    sink = sink + module.FindEventProcedure(event);
  const ByteView view = image.View();
  for (int32_t i = 0; i < image.MenuCount(); ++i) {
    const uint32_t record = image.MenuRecordOffset(i);
    // An offset of 0 stands for a menu without a record and must not be walked. The entries of a
    // real record begin two bytes into it.
    if (record == 0) continue;
    WalkMenuEntries(view, record + 2, [&](const MenuEntry& e) {
      sink = sink + static_cast<uint64_t>(e.tag);
      return true;
    });
  }
  for (size_t slot = 0; slot < fmt::kIconSlots; ++slot) {
    BlobView icon;
    if (image.IconAt(slot, icon) && icon.size > 0)
      sink = sink + icon.data[0] + icon.data[icon.size - 1];
  }
  (void)sink;
}

// ---- Fixtures of the LoadImageFile case --------------------------------------

constexpr char kBitmapName[] = "fuzz.bmp";
// Slots of the fixture module's int variables. They must stay below the intCount that BitmapModule
// sets, and LoadImageFileCase reads the loaded id back from the first of them.
constexpr int32_t kLoadedIdVar = 0;
constexpr int32_t kWidthVar = 1;
constexpr int32_t kHeightVar = 2;
constexpr int32_t kFixtureImageSize = 4;

// OnLoad loads the bitmap, places it and sizes the character to it;
// OnUnload unloads it.
std::vector<uint8_t> BitmapModule(bool trueColor, int32_t transparent) {
  using namespace tb;
  ModuleWriter w;
  w.moduleName = trueColor ? "FuzzTrueColor" : "FuzzPalette";
  w.trueColor = trueColor;
  w.intCount = 3;
  w.paletteInUse = 16;
  for (size_t i = 0; i < 16; ++i) w.palette[i] = {static_cast<uint8_t>(i * 16), 0x40, 0x80, 0};
  ModuleWriter::Image image;
  image.id = 0;
  image.width = kFixtureImageSize;
  image.height = kFixtureImageSize;
  image.rows.assign(ImageRowStride(kFixtureImageSize, trueColor ? 24 : 8) * kFixtureImageSize, 1);
  w.images.push_back(image);

  auto var = [](int32_t i) { return Var(tok::kModuleInt, i); };
  auto native = [](NativeId id, const Code& args) { return NativeStatement(ToInt(id), args); };
  Program p(w);
  w.onLoad = p.Procedure({});
  // The native's result goes into a module variable, not a local, so that it is still there for
  // the harness after OnLoad has returned.
  p.Put(Assign(var(kLoadedIdVar), CallNative(ToInt(NativeId::LoadImageFile),
                                             Str(kBitmapName) + Expr(Int(transparent)))));
  // Placed without testing the id. When the bitmap is refused the id is -1, and the natives from
  // here on must accept that without an error, because LoadImageFileCase treats a reported code as
  // a violation.
  p.Put(native(NativeId::AddPlacement, Expr(Ref(var(kLoadedIdVar))) + Expr(Int(0)) + Expr(Int(0))));
  // The width and height variables are passed without Ref because the native stores into them; the
  // next statement reads them back through Ref.
  p.Put(native(NativeId::GetImageSize,
               Expr(Ref(var(kLoadedIdVar))) + var(kWidthVar) + var(kHeightVar)));
  p.Put(native(NativeId::SetCharacterSize, Expr(Ref(var(kWidthVar))) + Expr(Ref(var(kHeightVar)))));
  p.Put(native(NativeId::SetVisible, Expr(Int(1))));
  p.Put(Return());
  w.onUnload = p.Procedure({});
  p.Put(native(NativeId::UnloadImageFile, Expr(Ref(var(kLoadedIdVar)))));
  p.Put(Return());
  return w.Build(false);
}

// ---- Profile input ---------------------------------------------------------

// Names and values that every reading of the file takes back unchanged:
// printable ASCII without brackets, '=', quotes or blanks at either end.
bool Plain(std::string_view s, bool allowBlanksInside) {
  if (s.empty() || s.front() == ' ' || s.back() == ' ') return false;
  for (char c : s) {
    // Plain char may be signed, which would make a byte such as 0x83 negative. As unsigned it is
    // 131 and fails the upper bound.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7E) return false;
    if (c == '[' || c == ']' || c == '=' || c == '"' || c == '\'') return false;
    if (c == ' ' && !allowBlanksInside) return false;
  }
  return true;
}

constexpr size_t kMaxRecompressed = 4096;

#ifdef _WIN32
constexpr char kNullDevice[] = "NUL";
#else
constexpr char kNullDevice[] = "/dev/null";
#endif

// Standard output and error go to the null device while it lives.
class Silenced {
 public:
  Silenced() {
    // Text still buffered from before belongs to the real streams, so it has to leave before
    // descriptors 1 and 2 are redirected.
    std::fflush(stdout);
    std::fflush(stderr);
    savedOut_ = dup(1);
    savedErr_ = dup(2);
    const int null = open(kNullDevice, O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
      // Descriptors 1 and 2 now hold the device open by themselves. If it could not be opened,
      // both streams simply keep their old targets.
      close(null);
    }
  }
  ~Silenced() {
    // Output buffered during the silence must go out while the null device is still in place, or
    // it would appear on the restored streams.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut_, 1);
    dup2(savedErr_, 2);
    close(savedOut_);
    close(savedErr_);
  }
  Silenced(const Silenced&) = delete;
  Silenced& operator=(const Silenced&) = delete;

 private:
  int savedOut_ = -1;
  int savedErr_ = -1;
};

}  // namespace

uint32_t LoadModuleCase(Bytes file) {
  LoadedModule module;
  PortableProfileService profile;
  const std::string settings = TheScratch().File("absent.ini");
  // Clears what an earlier case may have left, so that the check for a missing code below sees
  // this load's result alone.
  SetLastErrorCode(0);
  if (!module.LoadModuleBytes(std::vector<uint8_t>(file.begin(), file.end()), profile, settings)) {
    const uint32_t code = LastErrorCode();
    if (code == 0) Violation("a refused module left no error code");
    return code;
  }
  ReadBack(module);

  // The same module stored the other way gives the same image. (Only small
  // modules are compressed here: compressing takes most of a case's time.)
  std::vector<uint8_t> image = module.Image().Bytes();
  // A nonzero expanded size in the header marks a module that was stored compressed. Bytes() holds
  // the expanded image in either case.
  const bool wasCompressed = module.Image().HeaderWord(fmt::kExpandedSizeOffset) != 0;
  if (!wasCompressed && image.size() > kMaxRecompressed) return 0;
  std::vector<uint8_t> other;
  if (wasCompressed) {
    other = image;
    // The image is already expanded, so clearing the size word is all it takes to make it a valid
    // uncompressed file.
    ByteView::StoreU32(other.data() + fmt::kExpandedSizeOffset, 0);
  } else {
    other = CompressModuleImage(image, ParseMode::Greedy);
  }
  ModuleImage again;
  if (!again.LoadFromBytes(other)) Violation("a module stored the other way is refused");
  std::vector<uint8_t> a = again.Bytes();
  // The size word differs between the two stored forms by design, so it is cleared on both sides
  // before the images are compared.
  ByteView::StoreU32(a.data() + fmt::kExpandedSizeOffset, 0);
  ByteView::StoreU32(image.data() + fmt::kExpandedSizeOffset, 0);
  if (a != image) Violation("a module stored the other way gives another image");
  return 0;
}

std::vector<uint32_t> RunModuleCase(Bytes file) {
  Scratch& scratch = TheScratch();
  scratch.Write("module.plw", file);
  std::vector<uint32_t> codes;
  {
    CaseHost c;
    c.session.LoadModule(scratch.File("module.plw"));
    c.Deliver();
    for (int tick = 0; tick < kRunTicks; ++tick) {
      // Looked up anew in each tick and tested for null, in place of keeping a pointer into the
      // desktop across module code. The window moves 7 right and 3 down, so the steps here add up
      // to 70 and 30 after ten ticks.
      if (HeadlessDesktop::Window* target = c.host.desktop.Find(c.target)) {
        target->rect.left += 7;
        target->rect.right += 7;
        target->rect.top += 3;
        target->rect.bottom += 3;
      }
      // Another window in front for a while: the target is lost and found.
      c.host.desktop.SetForeground(tick == kRunTicks / 2 ? c.other : c.target);
      c.session.TrackingTick();
      c.Deliver();
      c.session.AnimationTick();
      c.Deliver();
    }
    c.session.CharacterClick(kButtonLeft, false, 5, 6);
    c.Deliver();
    c.session.CharacterClick(kButtonRight, true, 7, 8);
    c.Deliver();
    c.session.SystemClick(kButtonLeft, 3, 4);
    c.Deliver();
    c.session.MenuCommand(0, 1, 0);
    c.Deliver();
    c.session.UnloadModule();
    // Taken after UnloadModule so that codes from OnUnload are included, and before the host that
    // owns the list goes away.
    codes = c.codes;
  }
  // The inner block has already destroyed the session and its host. Emptying also removes
  // "host.ini", so the next case does not inherit this one's settings.
  scratch.Empty();
  return codes;
}

std::array<int32_t, 2> LoadImageFileCase(Bytes bitmap) {
  Scratch& scratch = TheScratch();
  int32_t transparent = 0;
  // The bytes are copied because the end of the input need not be aligned for an int32_t. Input
  // shorter than four bytes leaves the colour at 0.
  if (bitmap.size() >= 4) std::memcpy(&transparent, bitmap.data() + bitmap.size() - 4, 4);
  std::array<int32_t, 2> ids{};
  for (int kind = 0; kind < 2; ++kind) {
    const bool trueColor = kind == 1;
    // Written again for the second module kind, because the first round ends by emptying the
    // folder.
    scratch.Write(kBitmapName, bitmap);
    scratch.Write("module.plw", BitmapModule(trueColor, transparent));
    CaseHost c;
    c.session.LoadModule(scratch.File("module.plw"));
    ScriptEngine* engine = c.session.CurrentEngine();
    if (engine == nullptr || !c.codes.empty()) Violation("the bitmap fixture module did not load");
    ids[kind] = engine->IntVars()[kLoadedIdVar];
    // A negative id means the native refused the bitmap, which is a valid outcome for arbitrary
    // bytes. An accepted one must be found with an image and a region.
    if (ids[kind] >= 0) {
      ImageView view;
      const int32_t index = engine->Module().ImageIndexById(ids[kind]);
      if (!engine->Module().ImageByIndex(index, view) ||
          engine->Module().RegionByIndex(index) == nullptr) {
        Violation("a loaded bitmap is not among the images");
      }
      // The depth must follow the module and not the file: a 24-bit bitmap loaded by the palette
      // module has to come out with 8 bits.
      if (view.bitsPerPixel != (trueColor ? 24 : 8))
        Violation("a loaded bitmap has the wrong depth");
    }
    c.session.AnimationTick();
    c.session.UnloadModule();
    if (!c.codes.empty()) Violation("the bitmap fixture module reported an error");
    scratch.Empty();
  }
  return ids;
}

ProfileOutcome ProfileCase(Bytes input) {
  Scratch& scratch = TheScratch();
  std::string_view all(reinterpret_cast<const char*>(input.data()), input.size());
  std::string_view text = all;
  std::string section = "s", key = "k", value = "v";
  // The separators are sought from the end, so the settings text may itself hold NULs. In "[s]",
  // NUL, "s", NUL, "k", NUL, "z" they are at 7, 5 and 3. With fewer than three, the whole input is
  // the text and the defaults s, k and v are used. The tests against 0 keep the - 1 from wrapping
  // to npos, which would search the whole input again.
  const size_t third = all.rfind('\0');
  if (third != std::string_view::npos && third > 0) {
    const size_t second = all.rfind('\0', third - 1);
    if (second != std::string_view::npos && second > 0) {
      const size_t first = all.rfind('\0', second - 1);
      if (first != std::string_view::npos) {
        text = all.substr(0, first);
        section = all.substr(first + 1, second - first - 1);
        key = all.substr(second + 1, third - second - 1);
        value = all.substr(third + 1);
      }
    }
  }
  scratch.Write("case.ini", Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  const std::string path = scratch.File("case.ini");

  PortableProfileService profile;
  ProfileOutcome out;
  out.intValue = profile.ReadInt(path, section, key, 77);
  constexpr char kGuard = '\x7f';
  constexpr size_t kGuardSize = 8;
  for (size_t size : {size_t{0}, size_t{1}, size_t{4}, size_t{34}, size_t{260}}) {
    // Eight guard bytes follow the part the reader is told about, so a small overrun shows up as a
    // changed byte even without a sanitizer.
    std::vector<char> buffer(size + kGuardSize, kGuard);
    const size_t count = profile.ReadString(path, section, key, "DEF", buffer.data(), size);
    for (size_t i = size; i < buffer.size(); ++i) {
      if (buffer[i] != kGuard) Violation("a string read wrote past its buffer");
    }
    if (size == 0) {
      if (count != 0) Violation("a read into no buffer copied something");
      continue;
    }
    // The count leaves out the terminator and must therefore be below the size: a buffer of 1 can
    // hold nothing but the NUL, with a count of 0.
    if (count >= size || buffer[count] != '\0')
      Violation("a string read is not ended within its buffer");
    if (size == 260) out.stringValue.assign(buffer.data(), count);
  }

  out.written = profile.WriteString(path, section, key, value);
  if (out.written) {
    std::vector<char> buffer(1024);
    const size_t count = profile.ReadString(path, section, key, "", buffer.data(), buffer.size());
    out.readBack.assign(buffer.data(), count);
    // The comparison is limited to plain names and values, since blanks or quotes at the ends may
    // be stripped on reading. A value of 1024 bytes or more would not fit the buffer with its
    // terminator.
    if (Plain(section, false) && Plain(key, false) && Plain(value, true) &&
        value.size() < buffer.size() && out.readBack != value) {
      Violation("a value written does not read back");
    }
  } else if (!fs::is_regular_file(path)) {
    Violation("a failed write removed the file");
  }
  std::error_code ec;
  // The file is replaced by way of a ".new" neighbour, which must be gone whether the write
  // succeeded or not.
  if (fs::exists(path + ".new", ec)) Violation("a write left its new file behind");
  scratch.Empty();
  return out;
}

bool CompileCase(Bytes source) {
  Scratch& scratch = TheScratch();
  const std::string text(reinterpret_cast<const char*>(source.data()), source.size());
  ModuleWriter writer;
  lang::Diagnostics diag("fuzz.pel");
  const bool ok = lang::CompileSource(text, scratch.ArtFolder(), writer, diag);
  // Success and recorded errors must be exact opposites: this catches both a success with errors
  // and a failure without one.
  if (ok == diag.Any()) Violation("a compile result disagrees with its errors");
  for (const lang::Diagnostic& d : diag.Errors()) {
    if (lang::Diagnostics::Format(d).empty()) Violation("an error has no text");
  }
  if (ok) {
    // Each successful compile is built in both stored forms, since the loader takes a different
    // path for a compressed file.
    for (bool compress : {false, true}) {
      ModuleImage image;
      if (!image.LoadFromBytes(writer.Build(compress, ParseMode::Greedy))) {
        Violation("a compiled module is refused by the loader");
      }
    }
  }
  scratch.Empty();
  return ok;
}

int DumpCase(Bytes file) {
  Scratch& scratch = TheScratch();
  scratch.Write("module.plw", file);
  std::string path = scratch.File("module.plw");
  // Dump takes writable char pointers, so path is a non-const string that outlives the call. The
  // array holds the file argument alone, and a null ends it as in main.
  char* argv[] = {path.data(), nullptr};
  int status = 0;
  {
    const Silenced quiet;
    status = plw::Dump(1, argv);
  }
  // Checked after Silenced has gone out of scope, so that the violation's message reaches the real
  // error stream. Both 0 and 1 are accepted, as arbitrary bytes may well not be a module.
  if (status != 0 && status != 1) Violation("plw dump gave a usage error for a module");
  scratch.Empty();
  return status;
}

}  // namespace pellamy::fuzz
