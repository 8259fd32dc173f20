// plw run's options: one table that parses, checks and lists them.
#include "tools/plw/run_options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/correction_setting.h"
#include "character/module_session.h"
#include "host/text.h"
#include "tools/plw/commands.h"
#include "tools/plw/run_settings.h"

namespace pellamy::plw {
namespace {

// Borrowed from argv[0], not copied; null until SetProgramPath is called.
const char* programPath = nullptr;

}  // namespace

// Keeps the pointer alone, so the string has to outlive the later call of ProgramFilePath.
void SetProgramPath(const char* argv0) { programPath = argv0; }

namespace run {
namespace {

constexpr int32_t kMaxButton = kButtonRight;
// Positions reach the window as 16-bit numbers; either reading is accepted.
constexpr int64_t kMinPosition = -32768;
constexpr int64_t kMaxPosition = 65535;

// Takes a decimal number that fills the whole text: "12x" fails because end stops at the x. The
// limits are 64-bit, so a caller may allow values above INT32_MAX, which then wrap in out. On
// failure out keeps its old value.
bool ParseInt(const std::string& text, int64_t min, int64_t max, int32_t& out) {
  if (text.empty()) return false;
  // strtoll reports overflow through errno but does not clear it on success, so an older error
  // would otherwise refuse a good number.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0' || v < min || v > max) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// Splits at every comma and keeps empty pieces: "1,,2" gives three parts, the middle one empty,
// which ParseInt then refuses. An empty text gives one empty part. The result is false when the
// number of parts differs from count, so callers test it before they index parts.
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
  // Width and height may be 0 but not negative, so the right and bottom edges never lie before the
  // left and top ones.
  if (!ParseList(v, 4, p) || !ParseInt(p[0], INT32_MIN, INT32_MAX, x) ||
      !ParseInt(p[1], INT32_MIN, INT32_MAX, y) || !ParseInt(p[2], 0, INT32_MAX, w) ||
      !ParseInt(p[3], 0, INT32_MAX, h)) {
    return false;
  }
  // The sums are checked in 64 bits before the 32-bit ones below: 2147483647,0,1,0 would put the
  // right edge at 2147483648 and is refused. 10,20,300,200 becomes the edges 10,20,310,220.
  if (static_cast<int64_t>(x) + w > INT32_MAX || static_cast<int64_t>(y) + h > INT32_MAX)
    return false;
  rect = Rect{x, y, x + w, y + h};
  return true;
}

bool AddTargetAction(RunOptions& o, Action::Kind kind, const std::string& value) {
  Action a;
  a.kind = kind;
  if (kind == Action::Kind::MoveTarget && !ParseWindowRect(value, a.rect)) return false;
  // Remembered here and checked by ParseArguments after the last argument, so --target may also
  // follow the actions that need it.
  o.targetActions = true;
  o.actions.push_back(a);
  return true;
}

// Menu reads a single number into id; the other kinds passed here, the clicks, read B,X,Y. A
// negative menu ID is accepted because Timeline masks it to 16 bits: -1 and 65535 choose the same
// item.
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

#ifdef _WIN32
constexpr const char* kSettingsHelp =
    "the host's settings file (default: plw.ini beside plw.exe where that folder may be "
    "written, else %APPDATA%\\Pellamy\\plw.ini)";
#else
constexpr const char* kSettingsHelp =
    "the host's settings file (default: $XDG_CONFIG_HOME/pellamy/plw.ini, else "
    "~/.config/pellamy/plw.ini)";
#endif

// One entry serves both the parser and the help text. A flag's apply gets an empty value.
struct Option {
  const char* name;
  const char* value;  // nullptr: a flag
  const char* help;
  // False makes ParseArguments report a bad value and stop. An apply may have changed the options
  // by then, which does no harm because the run does not start.
  std::function<bool(RunOptions&, const std::string&)> apply;
};

// Built once and kept for the life of the program, so ParseArguments may hold a pointer to an
// entry. The order here is the order in the help. Entries that append to actions build the run's
// timeline in command-line order: --ticks 5 --click 0,1,1 --ticks 5 puts the click between two
// stretches of five ticks.
const std::vector<Option>& Options() {
  using K = Action::Kind;
  static const std::vector<Option> options = {
      {"--settings", "FILE", kSettingsHelp,
       [](RunOptions& o, const std::string& v) {
         o.settingsPath = v;
         return !v.empty();
       }},
      {"--ticks", "N",
       "let N steps of 100 ms pass here: a tracking tick, then an animation tick, each",
       [](RunOptions& o, const std::string& v) {
         // The kind stays at Action's default, which has to be Ticks for Timeline to read id as a
         // number of ticks.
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
      {"--pick", "ID",
       "the item chosen in the next popup menu that offers it (default: menus close unchosen)",
       [](RunOptions& o, const std::string& v) {
         Action a;
         a.kind = K::Pick;
         if (!ParseInt(v, kMinPosition, kMaxPosition, a.id)) return false;
         o.actions.push_back(a);
         return true;
       }},
      {"--system-click", "B,X,Y", "a click on the notification-area icon",
       [](RunOptions& o, const std::string& v) { return AddAction(o, K::SystemClick, v); }},
      {"--snapshot", "FILE",
       "at the end, write the composed picture as a PNG (transparent outside the outline)",
       [](RunOptions& o, const std::string& v) {
         // An empty path means no snapshot to Timeline, so an empty value is refused rather than
         // silently ignored; --record does the same.
         o.snapshot = v;
         return !v.empty();
       }},
      {"--snapshot-at", "TICK,FILE",
       "after TICK ticks of the run, write the picture as --snapshot does (may be repeated)",
       [](RunOptions& o, const std::string& v) {
         // Split at the first comma, so the path may hold commas itself: 5,a,b.png is tick 5 and
         // file a,b.png. Ticks start at 1 because Timeline compares after counting the tick, and 0
         // would never match.
         const size_t comma = v.find(',');
         RunOptions::SnapshotAt at;
         if (comma == std::string::npos || !ParseInt(v.substr(0, comma), 1, INT32_MAX, at.tick))
           return false;
         at.path = v.substr(comma + 1);
         o.snapshotsAt.push_back(at);
         return !at.path.empty();
       }},
      {"--record", "FILE",
       "write the whole run as an animated PNG, one frame per tick (100 ms), text included",
       [](RunOptions& o, const std::string& v) {
         o.record = v;
         return !v.empty();
       }},
      {"--seed", "N", "seed the random natives with N (default: from the clock, as the host does)",
       [](RunOptions& o, const std::string& v) {
         // Seeds above INT32_MAX pass through the signed variable and come back unchanged:
         // 4294967295 is held as -1 and cast back to 4294967295.
         int32_t seed = 0;
         if (!ParseInt(v, 0, UINT32_MAX, seed)) return false;
         o.seed = static_cast<uint32_t>(seed);
         return true;
       }},
      {"--timeout", "SECONDS",
       "stop any one event's run that lasts longer (it fails with 0x20000008)",
       [](RunOptions& o, const std::string& v) {
         // At least 1, since Timeline sets no watchdog for 0 or less. The upper limit, 2147483
         // seconds, still fits a signed 32-bit number when turned into milliseconds.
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
      {"--scale", "N",
       "show the run as on a screen scaled by N (1 to 3): pictures and window in screen pixels",
       [](RunOptions& o, const std::string& v) { return ParseInt(v, 1, kScaleLargest, o.scale); }},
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
         // A class name may not be empty, while the title below may.
         return CommandLineText(v, o.targetClass) && !v.empty();
       }},
      {"--target-title", "TEXT", "the target window's title",
       [](RunOptions& o, const std::string& v) { return CommandLineText(v, o.targetTitle); }},
      {"--answer", "ID",
       "the button the next message box answers with (default: its default button)",
       [](RunOptions& o, const std::string& v) {
         Action a;
         a.kind = K::Answer;
         if (!ParseInt(v, INT32_MIN, INT32_MAX, a.id)) return false;
         o.actions.push_back(a);
         return true;
       }},
      {"--input", "TEXT", "what the next input dialog answers with OK (default: it is cancelled)",
       [](RunOptions& o, const std::string& v) {
         Action a;
         a.kind = K::Input;
         // Converted while parsing, so a text the conversion refuses is a usage error before the
         // module is loaded.
         if (!CommandLineText(v, a.text)) return false;
         o.actions.push_back(a);
         return true;
       }},
      {"--open-file", "PATH", "what the open-file dialog answers with OK (default: cancelled)",
       [](RunOptions& o, const std::string& v) {
         std::string path;
         if (!CommandLineText(v, path)) return false;
         // Not part of the timeline: SetUpHost hands it over once, before the module loads, and
         // the last --open-file given counts.
         o.openFile = path;
         return true;
       }},
  };
  return options;
}

// Returns 2 for a wrong command line, which keeps it apart from the 1 of a run that reported
// errors.
int RunUsage(const std::string& problem) {
  std::fprintf(
      stderr, "plw run: %s\nusage: plw run [options] MODULE   (plw run --help lists the options)\n",
      problem.c_str());
  return 2;
}

std::string ProgramFilePath() {
  std::error_code ec;
  // The executable itself where the system tells it; else argv[0].
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && !self.empty()) return self.string();
  return programPath != nullptr ? programPath : "plw";
}

int RunHelp() {
  std::printf("usage: plw run [options] MODULE\n");
  for (const Option& o : Options()) {
    // Padded to 24 characters, not cut: a longer name and value would push its help text to the
    // right. The longest now, --snapshot-at TICK,FILE, has 23.
    std::string left = std::string(o.name) + (o.value ? std::string(" ") + o.value : std::string());
    std::printf("  %-24s %s\n", left.c_str(), o.help);
  }
  // Built by the same calls as in ReadCommand, so the help names the file a run would use.
  std::printf("Without --settings the settings file is %s\n",
              DefaultRunSettingsPath(ProgramFilePath()).c_str());
  return 0;
}

// False with a message for a usage error. Options take their value as the
// next argument or after "="; "--" ends the options.
bool ParseArguments(int argc, char** argv, RunOptions& o, std::string& problem) {
  bool optionsDone = false;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    // Whatever does not begin with two hyphens is the module, even -x. After "--" a module name
    // may begin with them too.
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
    // Without "=" the whole argument is the name. --scale=2 splits into --scale and 2; a second
    // "=" stays in the value, so --input=a=b answers a=b.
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
        // The next argument is taken whatever it looks like: in --ticks --trace the value is
        // --trace, which then fails as a number.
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

}  // namespace

// False means that nothing is to be run and status holds the exit code; on true, status is left as
// it was.
bool ReadCommand(int argc, char** argv, RunOptions& options, int& status) {
  for (int i = 0; i < argc; ++i) {
    // This pass comes before parsing, so --help works without a module or beside a wrong option.
    // It also matches --help standing as another option's value; --input=--help passes it on as
    // text.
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
  // Empty can only mean that --settings was not given, as that option refuses an empty value. The
  // flag lets the settings profile tell a default path from a chosen one.
  if (options.settingsPath.empty()) {
    options.settingsPath = DefaultRunSettingsPath(ProgramFilePath());
    options.settingsByDefault = true;
  }
  return true;
}

}  // namespace run
}  // namespace pellamy::plw
