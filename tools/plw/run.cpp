// plw run: a module on the headless host, loaded, ticked, clicked and
// unloaded exactly as the host would, with every report on standard error.
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/module_trust.h"
#include "character/module_session.h"
#include "character/run_watchdog.h"
#include "engine/script_engine.h"
#include "character/headless/headless_character_window.h"
#include "host/headless/headless_host.h"
#include "host/text.h"
#include "natives/random_source.h"
#include "tools/plw/animated_png.h"
#include "tools/plw/commands.h"
#include "tools/plw/run_options.h"
#include "tools/plw/run_settings.h"
#include "tools/plw/screen_window.h"
#include "tools/plw/snapshot.h"

namespace pellamy::plw {
namespace run {
namespace {

// A menu command arrives as the low word of its message parameter.
constexpr uint32_t kCommandIdMask = 0xFFFF;
// The host's timers tick every 100 ms.
constexpr uint32_t kTickMilliseconds = 100;
// The memory a recording's distinct pictures may take (over ten minutes of
// a new 96 x 88 picture every tick).
constexpr size_t kMaxRecordedBytes = size_t{256} << 20;

// What a window would show after an event, for module authors; its
// rectangle in screen pixels.
void Trace(const char* event, const ScriptEngine& engine, const HeadlessCharacterWindow& window,
           const Rect& screen, const ModuleSession& session) {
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
               static_cast<int>(c.intervalCountdown), static_cast<int>(screen.left),
               static_cast<int>(screen.top), static_cast<int>(screen.right - screen.left),
               static_cast<int>(screen.bottom - screen.top), window.visible ? "shown" : "hidden",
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

constexpr const char* kNeverDrawn =
    "the character was never drawn (it is drawn once shown on a target: --target)";

// The picture the window holds, with its text; false with the text drawing's
// complaint when the text could not be drawn (the pixels are there).
bool ComposedPixels(const HeadlessCharacterWindow& window, int32_t factor,
                    std::vector<uint8_t>& pixels, std::string& textError) {
  pixels = SnapshotPixels(window.composition, factor);
  return DrawSnapshotText(pixels, window.composition, window.text, textError, factor);
}

// The picture the window holds after the last event.
bool WriteSnapshot(const HeadlessCharacterWindow& window, int32_t factor, const std::string& path) {
  std::string error;
  const Picture& p = window.composition.picture;
  if (window.rebuilds == 0 || !p.HasPixels()) {
    error = kNeverDrawn;
  } else {
    std::vector<uint8_t> pixels;
    std::string textError;
    if (!ComposedPixels(window, factor, pixels, textError)) {
      std::fprintf(stderr, "plw run: the snapshot is without its text: %s\n", textError.c_str());
    }
    if (WritePng(path, p.width * factor, p.height * factor, pixels, error)) {
      std::fprintf(stderr, "plw run: snapshot %dx%d written to %s\n",
                   static_cast<int>(p.width * factor), static_cast<int>(p.height * factor),
                   path.c_str());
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
  // Runs the module again through session.MenuCommand, so AfterStep is called only after the
  // session call that showed the menu has returned.
  DeliverMenuChoices(host.menus, [&](uint32_t command) { session.MenuCommand(0, command, 0); });
  host.menus.shown.clear();
  host.dialogs.shown.clear();
  host.dialogs.inputsShown.clear();
  host.dialogs.openFilesShown.clear();
  host.sound.requests.clear();
  host.media.requests.clear();
}

// The headless services answer as the options say.
void SetUpHost(HeadlessHost& host, const RunOptions& options) {
  SeedRandom(options.seed ? *options.seed : host.Services().clock->TickCount());
  if (options.screenGiven) host.desktop.SetScreenSize(options.screenWidth, options.screenHeight);
  host.dialogs.openFile = options.openFile;
  // Menus shown are part of what the trace shows.
  if (options.trace) host.menus.stream = stderr;
}

// The session on the headless host and the window it records, played
// through the options' timeline.
class Timeline {
 public:
  Timeline(const RunOptions& options, HeadlessHost& host)
      : options_(options),
        host_(host),
        screen_(host.desktop, options.scale),
        screenWindow_(window_, screen_, session_),
        session_(host.Services(), options.settingsPath) {
    // The module sees the desktop in its own pixels.
    host_.Services().desktop = &screen_;
    session_.SetCharacterWindow(&screenWindow_);
    WatchRuns();
    OpenTarget();
    Report();
  }

  // The exit status: 1 when anything was reported.
  int Play() {
    // A choice in a popup menu arrives once the event that showed it has
    // ended.
    // Answers given before the first step of the timeline are there for
    // OnLoad's questions.
    auto next = options_.actions.begin();
    for (; next != options_.actions.end() && IsAnswer(*next); ++next) Perform(*next);
    session_.LoadModule(options_.module);
    Step();
    for (; next != options_.actions.end(); ++next) Perform(*next);
    if (!options_.snapshot.empty() && !WriteSnapshot(window_, screen_.Factor(), options_.snapshot))
      ++errors_;
    for (const RunOptions::SnapshotAt& at : options_.snapshotsAt) {
      if (at.tick > ticksDone_) {
        std::fprintf(stderr, "plw run: no snapshot at tick %d: the run has %d ticks\n",
                     static_cast<int>(at.tick), static_cast<int>(ticksDone_));
        ++errors_;
      }
    }
    if (!options_.record.empty()) WriteRecording();
    session_.UnloadModule();
    session_.SetWatchdog(nullptr);
    TellUnusedAnswers();
    return errors_ > 0 ? 1 : 0;
  }

 private:
  static bool IsAnswer(const Action& a) {
    return a.kind == Action::Kind::Pick || a.kind == Action::Kind::Answer ||
           a.kind == Action::Kind::Input;
  }

  // An answer nothing asked for is a mistake in the timeline: the run fails.
  void TellUnusedAnswers() {
    std::vector<int32_t> picks(host_.menus.picks.begin(), host_.menus.picks.end());
    if (host_.menus.pick) picks.insert(picks.begin(), *host_.menus.pick);
    for (int32_t id : picks) {
      std::fprintf(stderr, "plw run: --pick %d was not used: no menu after it offered that item\n",
                   static_cast<int>(id));
      ++errors_;
    }
    for (int32_t id : host_.dialogs.answers) {
      std::fprintf(stderr, "plw run: --answer %d was not used: no message box was shown after it\n",
                   static_cast<int>(id));
      ++errors_;
    }
    for (const std::string& text : host_.dialogs.inputs) {
      std::fprintf(stderr,
                   "plw run: --input \"%s\" was not used: no input dialog was shown after it\n",
                   Cp932ToUtf8(text).c_str());
      ++errors_;
    }
  }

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
        Trace(event, engine, window_, screenWindow_.ScreenRect(), session_);
        WarnOfCutText(event, engine.Text());
      });
    }
  }

  void Step() { AfterStep(host_, session_, options_.trace); }

  // Once per text (its words, rectangle, font and format): what of it the
  // window would cut. The rectangle's cuts are told when the text is first
  // set, the transparent pixels once the character has a picture.
  void WarnOfCutText(const char* event, const TextState& t) {
    if (t.text.empty()) return;
    const std::string key = t.text + '\0' + t.textFace + '\0' + std::to_string(t.textPointSize) +
                            ',' + std::to_string(t.textFormat) + ',' +
                            std::to_string(t.textRect.left) + ',' + std::to_string(t.textRect.top) +
                            ',' + std::to_string(t.textRect.right) + ',' +
                            std::to_string(t.textRect.bottom);
    const bool drawn = window_.rebuilds > 0 && window_.composition.picture.HasPixels();
    const auto seen = textsMeasured_.find(key);
    if (seen != textsMeasured_.end() && (seen->second || !drawn)) return;
    const bool firstSight = seen == textsMeasured_.end();
    textsMeasured_[key] = drawn;
    TextCut cut;
    if (!MeasureTextCut(t, drawn ? &window_.composition : nullptr, cut)) return;
    const std::string text = Cp932ToUtf8(t.text);
    const int32_t width = t.textRect.right - t.textRect.left;
    const int32_t height = t.textRect.bottom - t.textRect.top;
    if (firstSight && !cut.wideLine.empty()) {
      std::fprintf(stderr,
                   "trace %s: warning: the text \"%s\" is cut: its line \"%s\" is %d pixels wide, "
                   "the rectangle %d\n",
                   event, text.c_str(), cut.wideLine.c_str(), static_cast<int>(cut.lineWidth),
                   static_cast<int>(width));
    }
    if (firstSight && cut.neededHeight > 0) {
      std::fprintf(stderr,
                   "trace %s: warning: the text \"%s\" is cut: its lines need %d pixels of "
                   "height, the rectangle has %d\n",
                   event, text.c_str(), static_cast<int>(cut.neededHeight),
                   static_cast<int>(height));
    }
    if (cut.onTransparent) {
      std::fprintf(stderr,
                   "trace %s: warning: the text \"%s\" falls on transparent pixels, where it is "
                   "not drawn\n",
                   event, text.c_str());
    }
  }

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
      case Action::Kind::Pick:
        host_.menus.picks.push_back(a.id);
        break;
      case Action::Kind::Answer:
        host_.dialogs.answers.push_back(a.id);
        break;
      case Action::Kind::Input:
        host_.dialogs.inputs.push_back(a.text);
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
      ++ticksDone_;
      for (const RunOptions::SnapshotAt& at : options_.snapshotsAt) {
        if (at.tick == ticksDone_ && !WriteSnapshot(window_, screen_.Factor(), at.path)) ++errors_;
      }
      if (!options_.record.empty()) RecordFrame();
    }
  }

  // The window as it shows after a tick: its picture and text, nothing while
  // hidden. Ticks before the first picture are not part of the recording;
  // a tick that shows what the one before showed lengthens that frame, and
  // the recording stops at a bound, so that a long run stays small.
  void RecordFrame() {
    const Picture& p = window_.composition.picture;
    if (frames_.empty() && (window_.rebuilds == 0 || !p.HasPixels())) return;
    AnimationFrame frame;
    frame.milliseconds = kTickMilliseconds;
    if (window_.rebuilds > 0 && p.HasPixels()) {
      frame.width = p.width * screen_.Factor();
      frame.height = p.height * screen_.Factor();
      if (window_.visible) {
        std::string textError;
        if (!ComposedPixels(window_, screen_.Factor(), frame.rgba, textError) &&
            !textMissingTold_) {
          std::fprintf(stderr, "plw run: the recording is without its text: %s\n",
                       textError.c_str());
          textMissingTold_ = true;
        }
      }
    } else {
      frame.width = frames_.back().width;
      frame.height = frames_.back().height;
    }
    if (frame.rgba.empty()) frame.rgba.assign(size_t(frame.width) * size_t(frame.height) * 4, 0);
    if (!frames_.empty() && frames_.back().width == frame.width &&
        frames_.back().height == frame.height && frames_.back().rgba == frame.rgba) {
      frames_.back().milliseconds += frame.milliseconds;
      return;
    }
    if (recordedBytes_ + frame.rgba.size() > kMaxRecordedBytes) {
      if (!recordingCutTold_) {
        std::fprintf(stderr, "plw run: the recording ends at tick %d: its pictures take %d MB\n",
                     static_cast<int>(ticksDone_), static_cast<int>(kMaxRecordedBytes >> 20));
        recordingCutTold_ = true;
      }
      return;
    }
    recordedBytes_ += frame.rgba.size();
    frames_.push_back(std::move(frame));
  }

  void WriteRecording() {
    std::string error = kNeverDrawn;
    if (!frames_.empty() && WriteAnimatedPng(options_.record, frames_, error)) {
      std::fprintf(stderr, "plw run: %d ticks recorded in %d pictures to %s\n",
                   static_cast<int>(ticksDone_), static_cast<int>(frames_.size()),
                   options_.record.c_str());
      return;
    }
    std::fprintf(stderr, "plw run: no recording: %s\n", error.c_str());
    ++errors_;
  }

  // What the platform delivers for a click: nothing when the pixel is not
  // the character's (transparent, or outside the window).
  void Click(const Action& a, bool isDouble) {
    const bool hits = window_.visible && window_.hasRegion && a.x >= 0 && a.y >= 0 &&
                      window_.composition.region.Contains(a.x, a.y);
    if (!hits) {
      if (options_.trace) {
        std::fprintf(
            stderr, "trace click %d,%d fell through: %s\n", static_cast<int>(a.x),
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

  // Once the target is closed, changes of it do nothing.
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
  ScaledDesktop screen_;
  ScreenWindow screenWindow_;
  ModuleSession session_;
  std::unique_ptr<RunWatchdog> watchdog_;
  WindowHandle target_ = kNoWindow;
  int errors_ = 0;
  int32_t ticksDone_ = 0;
  std::vector<AnimationFrame> frames_;
  size_t recordedBytes_ = 0;
  bool textMissingTold_ = false;
  std::map<std::string, bool> textsMeasured_;  // true once measured on a picture
  bool recordingCutTold_ = false;
};

}  // namespace
}  // namespace run

int Run(int argc, char** argv) {
  run::RunOptions options;
  int status = 0;
  if (!run::ReadCommand(argc, argv, options, status)) return status;
  HeadlessHost host;
  run::RunSettingsProfile profile(host.profile, options.settingsPath, options.settingsByDefault);
  host.Services().profile = &profile;
  run::SetUpHost(host, options);
  return run::Timeline(options, host).Play();
}

}  // namespace pellamy::plw
