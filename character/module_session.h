#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "character/character_window.h"
#include "character/error_messages.h"
#include "host/desktop.h"
#include "host/host.h"
#include "host/window_handle.h"
#include "module/events.h"

namespace pellamy {

class RunWatchdog;
class ScriptEngine;

// Event names, which are also the labels of failed runs.
#define PELLAMY_EVENT_NAME(name, ...) inline constexpr char kEventNameOn##name[] = "On" #name;
PELLAMY_EVENTS(PELLAMY_EVENT_NAME)
#undef PELLAMY_EVENT_NAME

// Target states passed to OnTargetChanging and OnTargetChanged.
inline constexpr int32_t kTargetNew = 0;
inline constexpr int32_t kTargetLost = -1;

// Mouse buttons as events pass them.
inline constexpr int32_t kButtonLeft = 0;
inline constexpr int32_t kButtonMiddle = 1;
inline constexpr int32_t kButtonRight = 2;

// The owner of the one module that runs at a time. It loads, replaces and
// unloads modules, turns window events into script events, refreshes the
// character window after each of them and reports every failure. It talks
// to the operating system only through the host's services and the
// character window interface.
//
// Every operation may be re-entered from inside a script run (a native that
// opens a modal loop lets the platform deliver further events). A module
// unloaded while one of its runs is still in progress is detached at once;
// its position correction is written and its data released when the last
// of its runs has ended.
class ModuleSession {
 public:
  // Makes the engine for a module path; null when it cannot be allocated.
  // The session registers the natives into it.
  using EngineFactory = std::function<std::unique_ptr<ScriptEngine>(
      const std::string& path, Host& host, const std::string& settingsPath)>;
  // Called after every event procedure, and after the refresh that follows
  // it when there is one, with the event's name and the engine it ran on.
  using EventObserver = std::function<void(const char* event, const ScriptEngine& engine)>;
  // Takes the place of the error message box.
  using ErrorSink = std::function<void(uint32_t code, const std::string& label)>;
  // Decides what a module just loaded may do beyond its own character
  // (start programs), asking the user when that is needed, before any of
  // its procedures runs. Without one a module may start no program.
  using TrustGate = std::function<void(ScriptEngine& engine)>;

  // Answers the host's target-window question from then on.
  ModuleSession(Host& host, std::string settingsPath);
  // Destroys a still-current module without running its OnUnload.
  virtual ~ModuleSession();
  ModuleSession(const ModuleSession&) = delete;
  ModuleSession& operator=(const ModuleSession&) = delete;

  // The character window, set once it exists.
  void SetCharacterWindow(CharacterWindow* window) { characterWindow_ = window; }
  CharacterWindow* Window() const { return characterWindow_; }

  // The path is made absolute (against the current folder) first, so the
  // module, its files and its recent-list entry are found again later. A
  // reload of the current module's file unloads it first; if the new copy
  // then fails or refuses to load, no module is current.
  void LoadModule(const std::string& path);
  void UnloadModule();

  // Runs are watched from then on (null: no more); the watchdog outlives
  // the session's use of it.
  void SetWatchdog(RunWatchdog* watchdog);

  void AnimationTick();
  // x and y are pixels from the character window's top-left corner,
  // negative left of or above it (a monitor left of the primary one has
  // negative coordinates).
  void CharacterClick(int32_t button, bool isDouble, int32_t x, int32_t y);
  void MenuCommand(uint32_t notification, uint32_t id, uintptr_t control);
  void SystemClick(int32_t button, int32_t x, int32_t y);
  void TrackingTick();
  void RefreshCharacter();

  void ReportError(uint32_t code, const std::string& label);
  // Where the run being reported failed, while the error sink runs (empty
  // when the module has no map or the report is not of a run).
  const SourceMap::Place& ReportedPlace() const { return reportedPlace_; }
  // What made that run fail, in the session's language (cp932; empty when
  // the engine cannot tell).
  const std::string& ReportedDetail() const { return reportedDetail_; }
  // The language of the error box (Japanese unless the host says).
  void SetLanguage(UiLanguage language) { language_ = language; }
  UiLanguage Language() const { return language_; }
  void AcquireConsole();
  void ReleaseConsole();

  ScriptEngine* CurrentEngine() const;
  // The Setting dialog's edits of the user's position correction of the
  // module that engine runs; nothing when engine is no longer current (it
  // was unloaded while the dialog was open). A preview moves the character at
  // the next refresh; a kept value takes effect when it next moves.
  void PreviewCorrection(const ScriptEngine& engine, int32_t x, int32_t y);
  void KeepCorrection(const ScriptEngine& engine, int32_t x, int32_t y);
  WindowHandle TargetWindow() const { return targetWindow_; }
  // Also for a runner that chooses the target itself.
  void SetTargetWindow(WindowHandle window) { targetWindow_ = window; }
  const Rect& LastTargetRect() const { return lastTargetRect_; }
  bool ErrorShown() const { return errorShown_; }
  bool Shown() const { return shown_; }
  int32_t ConsoleUsers() const { return consoleUsers_; }
  const std::string& SettingsPath() const { return settingsPath_; }

  void SetEngineFactory(EngineFactory factory) { engineFactory_ = std::move(factory); }
  void SetEventObserver(EventObserver observer) { observer_ = std::move(observer); }
  void SetErrorSink(ErrorSink sink) { errorSink_ = std::move(sink); }
  void SetTrustGate(TrustGate gate) { trustGate_ = std::move(gate); }

 private:
  struct Module;
  class RunScope;

  void AfterEvent(const char* event, const Module& module);
  // Reports the failed run of an event on module, with its place.
  void ReportRunError(const Module& module, const char* label);
  // Where the character goes on the target: the user's correction plus
  // the offsets plus the anchored edge of the target's rectangle.
  static void AnchoredPosition(const ScriptEngine& engine, const Rect& target, int32_t& x,
                               int32_t& y);
  void ReleaseModuleData(Module& module);

  Host& host_;
  std::string settingsPath_;
  CharacterWindow* characterWindow_ = nullptr;
  std::shared_ptr<Module> current_;
  WindowHandle targetWindow_ = kNoWindow;
  Rect lastTargetRect_;
  bool shown_ = false;
  int32_t consoleUsers_ = 0;
  bool errorShown_ = false;
  UiLanguage language_ = UiLanguage::Japanese;
  SourceMap::Place reportedPlace_;
  std::string reportedDetail_;
  EngineFactory engineFactory_;
  EventObserver observer_;
  ErrorSink errorSink_;
  TrustGate trustGate_;
  RunWatchdog* watchdog_ = nullptr;

  const std::atomic<bool>* StopFlag() const;
};

}  // namespace pellamy
