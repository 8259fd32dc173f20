// plw run: a module on the headless host, loaded, ticked, clicked and
// unloaded exactly as the host would, with every report on standard error.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/module_trust.h"
#include "app/settings_file.h"
#include "character/module_session.h"
#include "character/run_watchdog.h"
#include "engine/script_engine.h"
#include "character/headless/headless_character_window.h"
#include "host/headless/headless_host.h"
#include "host/text.h"
#include "natives/random_source.h"
#include "tools/plw/commands.h"
#include "tools/plw/snapshot.h"

namespace pellamy::plw {
namespace {

const char* programPath = nullptr;

// One step of the timeline, in command-line order: time passing, a user's
// action, or a change of the target window.
struct Action {
  enum class Kind {
    Ticks,
    Click,
    DblClick,
    Menu,
    SystemClick,
    MoveTarget,
    HideTarget,
    ShowTarget,
    CloseTarget
  } kind = Kind::Ticks;
  int32_t button = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t id = 0;  // Menu: the command; Ticks: how many
  Rect rect{};     // MoveTarget
};

struct RunOptions {
  std::string module;
  std::string settingsPath;
  bool trace = false;
  bool targetActions = false;
  std::vector<Action> actions;
  bool screenGiven = false;
  int32_t screenWidth = kDefaultScreenWidth;
  int32_t screenHeight = kDefaultScreenHeight;
  bool targetGiven = false;
  Rect target;
  std::string targetClass = "PlwTarget";
  std::string targetTitle;
  std::optional<int32_t> answer;
  std::optional<std::string> input;
  std::optional<std::string> openFile;
  std::optional<int32_t> pick;
  std::string snapshot;
  std::optional<uint32_t> seed;
  int32_t timeoutSeconds = 0;  // 0: runs are not stopped
  bool allowProcesses = false;
  UiLanguage language = SystemUiLanguage();
};

constexpr int32_t kMaxButton = kButtonRight;
// A menu command arrives as the low word of its message parameter.
constexpr uint32_t kCommandIdMask = 0xFFFF;
// Positions reach the window as 16-bit numbers; either reading is accepted.
constexpr int64_t kMinPosition = -32768;
constexpr int64_t kMaxPosition = 65535;

bool ParseInt(const std::string& text, int64_t min, int64_t max, int32_t& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0' || v < min || v > max) return false;
  out = static_cast<int32_t>(v);
  return true;
}

bool ParseList(const std::string& text, size_t count, std::vector<std::string>& parts) {
  parts.clear();
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    parts.push_back(
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts.size() == count;
}

// B,X,Y of a click.
bool ParseClick(const std::string& text, Action& a) {
  std::vector<std::string> p;
  return ParseList(text, 3, p) && ParseInt(p[0], 0, kMaxButton, a.button) &&
         ParseInt(p[1], kMinPosition, kMaxPosition, a.x) &&
         ParseInt(p[2], kMinPosition, kMaxPosition, a.y);
}

// Texts from the command line (UTF-8; on Windows from the UTF-16 command
// line) become the core's cp932.
bool CommandLineText(const std::string& text, std::string& out) { return Utf8ToCp932(text, out); }

// X,Y,W,H of a window.
bool ParseWindowRect(const std::string& v, Rect& rect) {
  std::vector<std::string> p;
  int32_t x = 0, y = 0, w = 0, h = 0;
  if (!ParseList(v, 4, p) || !ParseInt(p[0], INT32_MIN, INT32_MAX, x) ||
      !ParseInt(p[1], INT32_MIN, INT32_MAX, y) || !ParseInt(p[2], 0, INT32_MAX, w) ||
      !ParseInt(p[3], 0, INT32_MAX, h)) {
    return false;
  }
  if (static_cast<int64_t>(x) + w > INT32_MAX || static_cast<int64_t>(y) + h > INT32_MAX)
    return false;
  rect = Rect{x, y, x + w, y + h};
  return true;
}

bool AddTargetAction(RunOptions& o, Action::Kind kind, const std::string& value) {
  Action a;
  a.kind = kind;
  if (kind == Action::Kind::MoveTarget && !ParseWindowRect(value, a.rect)) return false;
  o.targetActions = true;
  o.actions.push_back(a);
  return true;
}

bool AddAction(RunOptions& o, Action::Kind kind, const std::string& value) {
  Action a;
  a.kind = kind;
  if (kind == Action::Kind::Menu) {
    if (!ParseInt(value, kMinPosition, kMaxPosition, a.id)) return false;
  } else if (!ParseClick(value, a)) {
    return false;
  }
  o.actions.push_back(a);
  return true;
}

struct Option {
  const char* name;
  const char* value;  // nullptr: a flag
  const char* help;
  std::function<bool(RunOptions&, const std::string&)> apply;
};

const std::vector<Option>& Options() {
  using K = Action::Kind;
  static const std::vector<Option> options = {
      {"--settings", "FILE", "the host's settings file (default: beside plw, named after it)",
       [](RunOptions& o, const std::string& v) {
         o.settingsPath = v;
         return !v.empty();
       }},
      {"--ticks", "N",
       "let N steps of 100 ms pass here: a tracking tick, then an animation tick, each",
       [](RunOptions& o, const std::string& v) {
         Action a;
         if (!ParseInt(v, 0, INT32_MAX, a.id)) return false;
         o.actions.push_back(a);
         return true;
       }},
      {"--click", "B,X,Y", "a click on the character (button 0 left, 1 middle, 2 right)",
       [](RunOptions& o, const std::string& v) { return AddAction(o, K::Click, v); }},
      {"--dblclick", "B,X,Y", "a double click on the character",
       [](RunOptions& o, const std::string& v) { return AddAction(o, K::DblClick, v); }},
      {"--menu", "ID", "the choice of a popup-menu item",
       [](RunOptions& o, const std::string& v) { return AddAction(o, K::Menu, v); }},
      {"--pick", "ID", "the item chosen in the first popup menu that offers it (default: none)",
       [](RunOptions& o, const std::string& v) {
         int32_t id = 0;
         if (!ParseInt(v, kMinPosition, kMaxPosition, id)) return false;
         o.pick = id;
         return true;
       }},
      {"--system-click", "B,X,Y", "a click on the notification-area icon",
       [](RunOptions& o, const std::string& v) { return AddAction(o, K::SystemClick, v); }},
      {"--snapshot", "FILE",
       "at the end, write the composed picture as a PNG (transparent outside the outline)",
       [](RunOptions& o, const std::string& v) {
         o.snapshot = v;
         return !v.empty();
       }},
      {"--seed", "N", "seed the random natives with N (default: from the clock, as the host does)",
       [](RunOptions& o, const std::string& v) {
         int32_t seed = 0;
         if (!ParseInt(v, 0, UINT32_MAX, seed)) return false;
         o.seed = static_cast<uint32_t>(seed);
         return true;
       }},
      {"--timeout", "SECONDS",
       "stop any one event's run that lasts longer (it fails with 0x20000008)",
       [](RunOptions& o, const std::string& v) {
         return ParseInt(v, 1, INT32_MAX / 1000, o.timeoutSeconds);
       }},
      {"--lang", "ja|en", "the language of the host's messages (default: the locale's)",
       [](RunOptions& o, const std::string& v) {
         if (v != "ja" && v != "en") return false;
         o.language = v == "ja" ? UiLanguage::Japanese : UiLanguage::English;
         return true;
       }},
      {"--allow-processes", nullptr,
       "let the module start programs for real (without it every start fails, handle 0)",
       [](RunOptions& o, const std::string&) {
         o.allowProcesses = true;
         return true;
       }},
      {"--trace", nullptr,
       "after every event, show what the window would show, and every popup menu",
       [](RunOptions& o, const std::string&) {
         o.trace = true;
         return true;
       }},
      {"--screen", "W,H", "the screen's size (default 1024,768)",
       [](RunOptions& o, const std::string& v) {
         std::vector<std::string> p;
         o.screenGiven = true;
         return ParseList(v, 2, p) && ParseInt(p[0], 1, INT32_MAX, o.screenWidth) &&
                ParseInt(p[1], 1, INT32_MAX, o.screenHeight);
       }},
      {"--target", "X,Y,W,H",
       "a foreground window from the start; tracking takes it at its first tick (default: none)",
       [](RunOptions& o, const std::string& v) {
         o.targetGiven = true;
         return ParseWindowRect(v, o.target);
       }},
      {"--move-target", "X,Y,W,H", "the target window moves here",
       [](RunOptions& o, const std::string& v) { return AddTargetAction(o, K::MoveTarget, v); }},
      {"--hide-target", nullptr, "the target window is hidden",
       [](RunOptions& o, const std::string& v) { return AddTargetAction(o, K::HideTarget, v); }},
      {"--show-target", nullptr, "the target window is shown again",
       [](RunOptions& o, const std::string& v) { return AddTargetAction(o, K::ShowTarget, v); }},
      {"--close-target", nullptr, "the target window goes away",
       [](RunOptions& o, const std::string& v) { return AddTargetAction(o, K::CloseTarget, v); }},
      {"--target-class", "NAME", "the target window's class name",
       [](RunOptions& o, const std::string& v) {
         return CommandLineText(v, o.targetClass) && !v.empty();
       }},
      {"--target-title", "TEXT", "the target window's title",
       [](RunOptions& o, const std::string& v) { return CommandLineText(v, o.targetTitle); }},
      {"--answer", "ID", "the button every message box answers with (default: its default button)",
       [](RunOptions& o, const std::string& v) {
         int32_t id = 0;
         if (!ParseInt(v, INT32_MIN, INT32_MAX, id)) return false;
         o.answer = id;
         return true;
       }},
      {"--input", "TEXT", "what input dialogs answer with OK (default: they are cancelled)",
       [](RunOptions& o, const std::string& v) {
         std::string text;
         if (!CommandLineText(v, text)) return false;
         o.input = text;
         return true;
       }},
      {"--open-file", "PATH", "what the open-file dialog answers with OK (default: cancelled)",
       [](RunOptions& o, const std::string& v) {
         std::string path;
         if (!CommandLineText(v, path)) return false;
         o.openFile = path;
         return true;
       }},
  };
  return options;
}

int RunUsage(const std::string& problem) {
  std::fprintf(
      stderr, "plw run: %s\nusage: plw run [options] MODULE   (plw run --help lists the options)\n",
      problem.c_str());
  return 2;
}

int RunHelp() {
  std::printf("usage: plw run [options] MODULE\n");
  for (const Option& o : Options()) {
    std::string left = std::string(o.name) + (o.value ? std::string(" ") + o.value : std::string());
    std::printf("  %-24s %s\n", left.c_str(), o.help);
  }
  return 0;
}

// False with a message for a usage error. Options take their value as the
// next argument or after "="; "--" ends the options.
bool ParseArguments(int argc, char** argv, RunOptions& o, std::string& problem) {
  bool optionsDone = false;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (optionsDone || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      if (!o.module.empty()) {
        problem = "more than one module given";
        return false;
      }
      o.module = arg;
      continue;
    }
    if (arg == "--") {
      optionsDone = true;
      continue;
    }
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    const Option* option = nullptr;
    for (const Option& candidate : Options()) {
      if (name == candidate.name) option = &candidate;
    }
    if (option == nullptr) {
      problem = "unknown option '" + name + "'";
      return false;
    }
    std::string value;
    if (option->value != nullptr) {
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        problem = std::string(option->name) + " needs " + option->value;
        return false;
      }
    } else if (eq != std::string::npos) {
      problem = std::string(option->name) + " takes no value";
      return false;
    }
    if (!option->apply(o, value)) {
      problem = "bad value '" + value + "' for " + option->name;
      return false;
    }
  }
  if (o.module.empty()) {
    problem = "no module given";
    return false;
  }
  if (o.targetActions && !o.targetGiven) {
    problem = "--move-target, --hide-target, --show-target and --close-target need --target";
    return false;
  }
  return true;
}

std::string ProgramFilePath() {
  std::error_code ec;
  // The executable itself where the system tells it; else argv[0].
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && !self.empty()) return self.string();
  return programPath != nullptr ? programPath : "plw";
}

std::string DefaultRunSettingsPath() {
#ifdef _WIN32
  // Beside the program, as the host's rule names it.
  return SettingsPathForProgram(ProgramFilePath());
#else
  return DefaultSettingsPath(ProgramFilePath().c_str());
#endif
}

// What a window would show after an event, for module authors.
void Trace(const char* event, const ScriptEngine& engine, const HeadlessCharacterWindow& window,
           const ModuleSession& session) {
  const CharacterState& c = engine.Character();
  std::string placements;
  for (const Placement& p : c.placements) {
    if (!placements.empty()) placements += ' ';
    placements += std::to_string(engine.Module().ImageIdByIndex(p.imageIndex)) + "@" +
                  std::to_string(p.x) + "," + std::to_string(p.y);
  }
  std::fprintf(stderr,
               "trace %s: anchor %d, offset %d,%d, size %d,%d, placements [%s], visible %d, "
               "interval %d (countdown %d); window %d,%d %dx%d %s%s\n",
               event, static_cast<int>(c.anchor), static_cast<int>(c.offsetX),
               static_cast<int>(c.offsetY), static_cast<int>(c.width), static_cast<int>(c.height),
               placements.c_str(), c.visible ? 1 : 0, static_cast<int>(c.intervalPeriod),
               static_cast<int>(c.intervalCountdown), static_cast<int>(window.x),
               static_cast<int>(window.y), static_cast<int>(window.width),
               static_cast<int>(window.height), window.visible ? "shown" : "hidden",
               session.TargetWindow() == kNoWindow ? ", no target" : "");
  // The text the window draws over the picture.
  const TextState& t = engine.Text();
  if (!t.text.empty()) {
    std::fprintf(stderr,
                 "trace %s: text \"%s\" in %d,%d,%d,%d, colour 0x%06X, font \"%s\" %d, format "
                 "0x%X\n",
                 event, Cp932ToUtf8(t.text).c_str(), static_cast<int>(t.textRect.left),
                 static_cast<int>(t.textRect.top), static_cast<int>(t.textRect.right),
                 static_cast<int>(t.textRect.bottom), static_cast<unsigned>(t.textColor),
                 Cp932ToUtf8(t.textFace).c_str(), static_cast<int>(t.textPointSize),
                 static_cast<unsigned>(t.textFormat));
  }
}

// The picture the window holds after the last event.
bool WriteSnapshot(const HeadlessCharacterWindow& window, const std::string& path) {
  std::string error;
  const Picture& p = window.composition.picture;
  if (window.rebuilds == 0 || !p.HasPixels()) {
    error = "the character was never drawn (it is drawn once shown on a target: --target)";
  } else {
    std::vector<uint8_t> pixels = SnapshotPixels(window.composition);
    std::string textError;
    if (!DrawSnapshotText(pixels, window.composition, window.text, textError)) {
      std::fprintf(stderr, "plw run: the snapshot is without its text: %s\n", textError.c_str());
    }
    if (WritePng(path, p.width, p.height, pixels, error)) {
      std::fprintf(stderr, "plw run: snapshot %dx%d written to %s\n", static_cast<int>(p.width),
                   static_cast<int>(p.height), path.c_str());
      return true;
    }
  }
  std::fprintf(stderr, "plw run: no snapshot: %s\n", error.c_str());
  return false;
}

// Hands the menu choices on, then lets the headless services forget what
// they showed: they keep it for tests, and a run of a million ticks would
// otherwise keep every menu, box and sound request it ever made.
void AfterStep(HeadlessHost& host, ModuleSession& session, bool trace) {
  // The sounds started and stopped, as a user would have heard them, and
  // the media commands sent.
  if (trace) {
    for (const std::string& request : host.sound.requests) {
      std::fprintf(stderr, "[sound] %s\n", Cp932ToUtf8(request).c_str());
    }
    for (const std::string& request : host.media.requests) {
      std::fprintf(stderr, "[media] %s\n", Cp932ToUtf8(request).c_str());
    }
  }
  DeliverMenuChoices(host.menus, [&](uint32_t command) { session.MenuCommand(0, command, 0); });
  host.menus.shown.clear();
  host.dialogs.shown.clear();
  host.dialogs.inputsShown.clear();
  host.dialogs.openFilesShown.clear();
  host.sound.requests.clear();
  host.media.requests.clear();
}

// The command line read into the options; false with the exit status where
// the command ends without a run (help, a usage error, a source for a
// module).
bool ReadCommand(int argc, char** argv, RunOptions& options, int& status) {
  for (int i = 0; i < argc; ++i) {
    if (std::string(argv[i]) == "--") break;
    if (std::string(argv[i]) == "--help") {
      status = RunHelp();
      return false;
    }
  }
  std::string problem;
  if (!ParseArguments(argc, argv, options, problem)) {
    status = RunUsage(problem);
    return false;
  }
  if (SaidItIsASource(options.module)) {
    status = 1;
    return false;
  }
  if (options.settingsPath.empty()) options.settingsPath = DefaultRunSettingsPath();
  return true;
}

// The headless services answer as the options say.
void SetUpHost(HeadlessHost& host, const RunOptions& options) {
  SeedRandom(options.seed ? *options.seed : host.Services().clock->TickCount());
  if (options.screenGiven) host.desktop.SetScreenSize(options.screenWidth, options.screenHeight);
  host.dialogs.answer = options.answer;
  host.dialogs.input = options.input;
  host.dialogs.openFile = options.openFile;
  host.menus.pick = options.pick;
  // Menus shown are part of what the trace shows.
  if (options.trace) host.menus.stream = stderr;
}

// The session on the headless host and the window it records, played
// through the options' timeline.
class Timeline {
 public:
  Timeline(const RunOptions& options, HeadlessHost& host)
      : options_(options), host_(host), session_(host.Services(), options.settingsPath) {
    session_.SetCharacterWindow(&window_);
    WatchRuns();
    OpenTarget();
    Report();
  }

  // The exit status: 1 when anything was reported.
  int Play() {
    // A choice in a popup menu arrives once the event that showed it has
    // ended.
    session_.LoadModule(options_.module);
    Step();
    for (const Action& a : options_.actions) Perform(a);
    if (!options_.snapshot.empty() && !WriteSnapshot(window_, options_.snapshot)) ++errors_;
    session_.UnloadModule();
    session_.SetWatchdog(nullptr);
    return errors_ > 0 ? 1 : 0;
  }

 private:
  // Without a user to ask, a run past the limit is stopped at once.
  void WatchRuns() {
    if (options_.timeoutSeconds <= 0) return;
    watchdog_ = std::make_unique<RunWatchdog>(
        std::chrono::milliseconds(int64_t{options_.timeoutSeconds} * 1000),
        [](const std::string&) { return true; });
    session_.SetWatchdog(watchdog_.get());
  }

  // The window exists from the start; the session finds it at its first
  // tracking tick, as the host does, so OnLoad runs without a target.
  void OpenTarget() {
    if (!options_.targetGiven) return;
    target_ = host_.desktop.AddWindow(options_.targetClass, options_.targetTitle, options_.target);
    host_.desktop.SetForeground(target_);
  }

  // Errors, the trust question and the trace go to standard error.
  void Report() {
    session_.SetLanguage(options_.language);
    session_.SetErrorSink([this](uint32_t code, const std::string& label) {
      ++errors_;
      const std::string& detail = session_.ReportedDetail();
      const std::string place = Cp932ToUtf8(session_.ReportedPlace().Suffix());
      std::fprintf(stderr, "%s%s%s\n", ErrorLine(code, label, options_.language).c_str(),
                   detail.empty() ? "" : Cp932ToUtf8(" " + detail).c_str(), place.c_str());
      std::fflush(stderr);
    });
    // A module run here is the author's or a download being looked at: it
    // starts programs only when asked to.
    session_.SetTrustGate([this](ScriptEngine& engine) {
      engine.AllowProcesses(options_.allowProcesses);
      if (!options_.allowProcesses && FindModuleRequests(engine).startsPrograms) {
        std::fprintf(stderr,
                     "plw run: the module starts programs; each start fails here unless "
                     "--allow-processes is given\n");
        std::fflush(stderr);
      }
    });
    if (options_.trace) {
      session_.SetEventObserver([this](const char* event, const ScriptEngine& engine) {
        Trace(event, engine, window_, session_);
      });
    }
  }

  void Step() { AfterStep(host_, session_, options_.trace); }

  void Perform(const Action& a) {
    switch (a.kind) {
      case Action::Kind::Ticks:
        Ticks(a.id);
        break;
      case Action::Kind::Click:
        Click(a, false);
        break;
      case Action::Kind::DblClick:
        Click(a, true);
        break;
      case Action::Kind::Menu:
        session_.MenuCommand(0, static_cast<uint32_t>(a.id) & kCommandIdMask, 0);
        Step();
        break;
      case Action::Kind::SystemClick:
        session_.SystemClick(a.button, a.x, a.y);
        Step();
        break;
      case Action::Kind::MoveTarget:
      case Action::Kind::HideTarget:
      case Action::Kind::ShowTarget:
      case Action::Kind::CloseTarget:
        ChangeTarget(a);
        break;
    }
  }

  // The host's two timers: tracking, then the animation.
  void Ticks(int32_t count) {
    for (int32_t i = 0; i < count && session_.CurrentEngine() != nullptr; ++i) {
      session_.TrackingTick();
      Step();
      if (window_.timerRunning) session_.AnimationTick();
      Step();
    }
  }

  // What the platform delivers for a click: nothing when the pixel is not
  // the character's (transparent, or outside the window).
  void Click(const Action& a, bool isDouble) {
    const bool hits = window_.visible && window_.hasRegion && a.x >= 0 && a.y >= 0 &&
                      window_.composition.region.Contains(a.x, a.y);
    if (!hits) {
      if (options_.trace) {
        std::fprintf(stderr, "trace click %d,%d fell through: %s\n", static_cast<int>(a.x),
                     static_cast<int>(a.y),
                     window_.visible ? "not on the character's picture" : "the character is hidden");
      }
      return;
    }
    // A double click arrives as its first click and then the double click.
    session_.CharacterClick(a.button, false, a.x, a.y);
    Step();
    if (isDouble) {
      session_.CharacterClick(a.button, true, a.x, a.y);
      Step();
    }
  }

  // Once closed, the target stays gone.
  void ChangeTarget(const Action& a) {
    HeadlessDesktop::Window* t = target_ != kNoWindow ? host_.desktop.Find(target_) : nullptr;
    if (t == nullptr) return;
    switch (a.kind) {
      case Action::Kind::MoveTarget:
        t->rect = a.rect;
        break;
      case Action::Kind::HideTarget:
        t->visible = false;
        break;
      case Action::Kind::ShowTarget:
        t->visible = true;
        break;
      case Action::Kind::CloseTarget:
        host_.desktop.RemoveWindow(target_);
        host_.desktop.SetForeground(kNoWindow);
        target_ = kNoWindow;
        break;
      default:
        break;
    }
  }

  const RunOptions& options_;
  HeadlessHost& host_;
  HeadlessCharacterWindow window_;
  ModuleSession session_;
  std::unique_ptr<RunWatchdog> watchdog_;
  WindowHandle target_ = kNoWindow;
  int errors_ = 0;
};

}  // namespace

void SetProgramPath(const char* argv0) { programPath = argv0; }

int Run(int argc, char** argv) {
  RunOptions options;
  int status = 0;
  if (!ReadCommand(argc, argv, options, status)) return status;
  HeadlessHost host;
  SetUpHost(host, options);
  return Timeline(options, host).Play();
}

}  // namespace pellamy::plw
