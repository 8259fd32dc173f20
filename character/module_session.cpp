#include "character/module_session.h"
#include "character/session_module.h"

#include <new>

#include "host/file_io.h"
#include "base/last_error.h"
#include "character/error_messages.h"
#include "character/recent_modules.h"
#include "character/run_watchdog.h"
#include "engine/script_engine.h"
#include "natives/natives.h"

namespace pellamy {

namespace {

// The map plw build left beside the module, when it is there, readable and
// made for these very bytes; anything else is no map.
bool ReadSourceMap(const std::string& modulePath, SourceMap& map) {
  // On a false result the map may already hold parsed entries, so callers must go by the result
  // and not by the map.
  std::vector<uint8_t> bytes;
  if (ReadWholeFile(SourceMapPathFor(modulePath), bytes) != ReadFileResult::Ok) return false;
  if (!map.Parse(std::string(bytes.begin(), bytes.end()))) return false;
  std::vector<uint8_t> file;
  if (ReadWholeFile(modulePath, file) != ReadFileResult::Ok) return false;
  return map.Matches(file.data(), file.size());
}

// Running out of memory becomes a null pointer, which LoadModule reports like a null from the
// engine factory. Other exceptions pass through.
std::unique_ptr<ScriptEngine> CreateEngine(const std::string& path, Host& host,
                                           const std::string& settingsPath) {
  try {
    return std::unique_ptr<ScriptEngine>(new ScriptEngine(path, host, settingsPath));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

// The window natives ask the host which window the character sits on.
ModuleSession::ModuleSession(Host& host, std::string settingsPath)
    : host_(host), settingsPath_(std::move(settingsPath)) {
  // Both callbacks capture this session, so the destructor has to clear them. They read
  // targetWindow_ and watchdog_ when called and therefore follow later changes.
  host_.targetWindow = [this] { return targetWindow_; };
  host_.userWait = [this](bool waiting) {
    if (watchdog_ == nullptr) return;
    if (waiting) {
      watchdog_->UserWaitStarted();
    } else {
      watchdog_->UserWaitEnded();
    }
  };
}

ModuleSession::~ModuleSession() {
  host_.targetWindow = nullptr;
  host_.userWait = nullptr;
}

void ModuleSession::SetWatchdog(RunWatchdog* watchdog) {
  watchdog_ = watchdog;
  // A loaded engine still points to the previous flag, so it has to be given the new one.
  if (current_ && current_->engine) current_->engine->SetStopFlag(StopFlag());
}

const std::atomic<bool>* ModuleSession::StopFlag() const {
  // Without a watchdog, engines get a flag that stays false, so they have a valid pointer either
  // way. It is static because they keep its address.
  static const std::atomic<bool> never{false};
  return watchdog_ != nullptr ? &watchdog_->StopFlag() : &never;
}

ScriptEngine* ModuleSession::CurrentEngine() const {
  return current_ ? current_->engine.get() : nullptr;
}

void ModuleSession::PreviewCorrection(const ScriptEngine& engine, int32_t x, int32_t y) {
  // Engines are compared by address: a correction meant for a module that has since been replaced
  // is dropped.
  if (CurrentEngine() != &engine) return;
  KeepCorrection(engine, x, y);
  // The mark is what sets a preview apart from KeepCorrection, which stores the values only.
  current_->engine->Character().positionChanged = true;
}

void ModuleSession::KeepCorrection(const ScriptEngine& engine, int32_t x, int32_t y) {
  if (CurrentEngine() != &engine) return;
  current_->engine->Module().fieldRevisionX = x;
  current_->engine->Module().fieldRevisionY = y;
}

void ModuleSession::LoadModule(const std::string& givenPath) {
  // A relative path would send the module's relative file names (and the
  // platform's profile functions) wherever the current folder is later.
  const std::string path = host_.files->AbsolutePath(givenPath);
  // The same file again: the old copy writes its values and its position
  // correction before the new copy reads them. Another module is loaded
  // first and replaces the current one only once it has agreed to stay.
  if (current_ && current_->engine && current_->engine->ModulePath() == path) UnloadModule();
  std::unique_ptr<ScriptEngine> engine = engineFactory_ ? engineFactory_(path, host_, settingsPath_)
                                                        : CreateEngine(path, host_, settingsPath_);
  if (!engine) {
    ReportError(0, kLabelEngineAllocation);
    return;
  }
  RegisterAllNatives(engine->Natives());
  engine->SetStopFlag(StopFlag());
  if (!engine->LoadModuleFile()) {
    ReportError(LastErrorCode(), kLabelModuleLoad);
    return;
  }
  engine->AllowProcesses(false);
  if (trustGate_) trustGate_(*engine);

  auto module = std::make_shared<Module>();
  module->engine = std::move(engine);
  module->hasMap = ReadSourceMap(path, module->map);
  const bool usesConsole = module->engine->Module().UsesConsole();
  if (usesConsole) AcquireConsole();
  // Recorded before OnLoad: a module that refuses to load stays in the list.
  RecordRecentModule(*host_.profile, settingsPath_, module->engine->Module().ModuleName(), path);

  int32_t keepModule = 1;
  {
    RunScope run(*this, module);
    if (!run.Engine().RaiseOnLoad(keepModule)) ReportRunError(*module, kEventNameOnLoad);
    AfterEvent(kEventNameOnLoad, *module);
  }
  if (keepModule == 0) {
    if (usesConsole) ReleaseConsole();
    return;
  }

  UnloadModule();
  current_ = module;
  errorShown_ = false;
  if (characterWindow_ != nullptr) characterWindow_->PostModuleLoaded();
  {
    RunScope run(*this, module);
    if (!run.Engine().RaiseOnInterval()) ReportRunError(*module, kEventNameOnInterval);
    RefreshCharacter();
    AfterEvent(kEventNameOnInterval, *module);
  }
  // A module replaced while its first OnInterval ran gets no timer.
  if (current_ != module || characterWindow_ == nullptr) return;
  if (!characterWindow_->StartAnimationTimer()) ReportError(LastErrorCode(), kLabelAnimationTimer);
}

void ModuleSession::UnloadModule() {
  // Keeps the module alive to the end of this function, even if OnUnload replaces current_.
  std::shared_ptr<Module> module = current_;
  if (!module || module->unloading) return;
  // Set before any script runs: an unload requested from within OnUnload returns above instead of
  // raising the event again.
  module->unloading = true;
  if (module->engine->Module().UsesConsole()) ReleaseConsole();
  if (characterWindow_ != nullptr) {
    // Stopped before OnUnload runs, so that no animation tick reaches a module on its way out.
    characterWindow_->StopAnimationTimer();
    characterWindow_->ReleasePicture();
  }
  {
    RunScope run(*this, module);
    if (!run.Engine().RaiseOnUnload()) ReportRunError(*module, kEventNameOnUnload);
    AfterEvent(kEventNameOnUnload, *module);
    // Only marked, since a run of this module is still open here. ReleaseModuleData clears the
    // mark and drops the engine.
    module->releasePending = true;
  }
  // A module loaded while OnUnload ran has already taken the place.
  if (current_ == module) current_.reset();
}

void ModuleSession::ReleaseModuleData(Module& module) {
  module.releasePending = false;
  if (!module.engine) return;
  // The correction is saved through the engine, so this must come before the reset. A second call
  // finds no engine and returns above.
  module.engine->SaveFieldRevision();
  module.engine.reset();
}

void ModuleSession::AnimationTick() {
  if (errorShown_ || !current_) return;
  std::shared_ptr<Module> module = current_;
  CharacterState& character = module->engine->Character();
  if (character.intervalPeriod <= 0) return;
  // Counts ticks down to the event: from 3 it goes 2, 1, 0 and fires on the third tick. The
  // subtraction is unsigned because the lowest int32 value minus 1 would be undefined in signed
  // arithmetic.
  character.intervalCountdown =
      static_cast<int32_t>(static_cast<uint32_t>(character.intervalCountdown) - 1);
  if (character.intervalCountdown != 0) return;
  RunScope run(*this, module);
  if (!run.Engine().RaiseOnInterval()) ReportRunError(*module, kEventNameOnInterval);
  RefreshCharacter();
  // The period as the procedure left it.
  character.intervalCountdown = character.intervalPeriod;
  AfterEvent(kEventNameOnInterval, *module);
}

void ModuleSession::CharacterClick(int32_t button, bool isDouble, int32_t x, int32_t y) {
  if (!current_) return;
  std::shared_ptr<Module> module = current_;
  RunScope run(*this, module);
  const char* event = isDouble ? kEventNameOnDblClick : kEventNameOnClick;
  const bool ok = isDouble ? run.Engine().RaiseOnDblClick(button, x, y)
                           : run.Engine().RaiseOnClick(button, x, y);
  if (!ok) ReportRunError(*module, event);
  RefreshCharacter();
  AfterEvent(event, *module);
}

void ModuleSession::MenuCommand(uint32_t notification, uint32_t id, uintptr_t control) {
  // Only menu items count: notification 0 and no control.
  if (notification != 0 || control != 0 || !current_) return;
  std::shared_ptr<Module> module = current_;
  RunScope run(*this, module);
  ScriptEngine& engine = run.Engine();
  // The menu id is read before the event starts, so the procedure is told which menu was in use
  // even if it sets another.
  if (!engine.RaiseOnMenuItemSelected(engine.Character().menuId, static_cast<int32_t>(id))) {
    ReportRunError(*module, kEventNameOnMenuItemSelected);
  }
  RefreshCharacter();
  AfterEvent(kEventNameOnMenuItemSelected, *module);
}

void ModuleSession::SystemClick(int32_t button, int32_t x, int32_t y) {
  if (!current_) return;
  std::shared_ptr<Module> module = current_;
  RunScope run(*this, module);
  if (!run.Engine().RaiseOnSystemClick(button, x, y)) {
    ReportRunError(*module, kEventNameOnSystemClick);
  }
  RefreshCharacter();
  AfterEvent(kEventNameOnSystemClick, *module);
}

void ModuleSession::AfterEvent(const char* event, const Module& module) {
  // The engine may be gone by now, and the observer needs one to look at.
  if (observer_ && module.engine) observer_(event, *module.engine);
}

// ReportRunError hands the detail to FailureDetailText as a plain number. Reordering the enum
// stops the build here instead of picking the wrong text.
static_assert(static_cast<int>(ScriptEngine::FailureDetail::NoSuchElement) == 1 &&
              static_cast<int>(ScriptEngine::FailureDetail::CallDepth) == 2 &&
              static_cast<int>(ScriptEngine::FailureDetail::ExpressionNesting) == 3);

void ModuleSession::ReportRunError(const Module& module, const char* label) {
  const uint32_t code = LastErrorCode();
  if (module.engine) {
    const ScriptEngine::FailureSite& site = module.engine->LastFailure();
    if (module.hasMap) reportedPlace_ = FailurePlace(site, module.map);
    reportedDetail_ = FailureDetailText(site, module.hasMap ? &module.map : nullptr, language_);
  }
  ReportError(code, label);
}

void ModuleSession::ReportError(uint32_t code, const std::string& label) {
  // Set before the box opens: ticks dispatched while it is open do nothing.
  errorShown_ = true;
  // A place belongs to this one report only.
  const SourceMap::Place place = reportedPlace_;
  const std::string detail = reportedDetail_;
  struct ClearPlace {
    ModuleSession& session;
    ~ClearPlace() {
      session.reportedPlace_ = SourceMap::Place();
      session.reportedDetail_.clear();
    }
  } clear{*this};
  // The report may wait for the user (an error box): that time is not the
  // run's.
  const UserWaitScope waiting(host_);
  if (errorSink_) {
    errorSink_(code, label);
    return;
  }
  const WindowHandle owner = characterWindow_ != nullptr ? characterWindow_->Handle() : kNoWindow;
  host_.dialogs->ShowMessageBox(owner, ErrorBoxText(code, label, detail, place, language_),
                                ErrorCaption(language_), kMbIconWarning | kMbOk);
}

void ModuleSession::AcquireConsole() {
  if (consoleUsers_ == 0) host_.console->Allocate();
  ++consoleUsers_;
}

void ModuleSession::ReleaseConsole() {
  if (consoleUsers_ <= 0) return;
  if (--consoleUsers_ == 0) host_.console->Free();
}

}  // namespace pellamy
