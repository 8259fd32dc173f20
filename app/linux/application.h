#pragma once
#include <xcb/xcb.h>

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QFileSystemWatcher>
#include <QSystemTrayIcon>
#include <QTimer>
#include <atomic>
#include <memory>
#include <string>

#include "app/host_options.h"
#include "app/host_texts.h"
#include "app/live_reload.h"
#include "app/linux/run_question.h"
#include "app/module_trust.h"
#include "app/unsaved_settings.h"
#include "character/run_watchdog.h"
#include "character/linux/character_window_linux.h"
#include "character/module_session.h"
#include "host/linux/linux_host.h"

namespace pellamy {

// The one process-wide object of `pellamy`: the platform's services, the
// module session, the character window and the notification-area icon with
// its menu. It stands where the Win32 host has its hidden main window.
class ApplicationObject final : public QObject {
 public:
  // The entry point's work: the options, the toolkit, the object, then the
  // event loop until Exit. Returns the process exit code (2 for a usage
  // error, 1 when there is no display to use).
  static int Run(int argc, char** argv);

  ApplicationObject(xcb_connection_t* connection, xcb_window_t root, std::string settingsPath,
                    bool japanese);
  ~ApplicationObject() override;

  // Adds the icon, creates the character window, starts tracking and loads
  // startupModule when it is not empty. With a watched source (live
  // reload) the module is built from it instead, and built and loaded again
  // whenever the source or the files it names change.
  // trustStartup: the user vouches for startupModule (--trust), which may
  // then start programs without a question.
  void Start(const std::string& startupModule, const std::string& watchedSource = {},
             bool trustStartup = false);

  // Exit, a signal to end, the session's end: the module is unloaded (its
  // OnUnload runs, its correction is written) and the icon removed; Exit
  // also ends the event loop. Only the first of them does anything.
  void Exit();
  void EndSession();

  // A signal to end arrived (on any thread): the run in progress stops now,
  // runs past the limit from then on stop without a question, and Exit
  // follows on the GUI thread.
  void EndRequested();
  // The X display went away (the toolkit is ending the process): the module
  // is unloaded without a window, so its OnUnload runs and its correction
  // and values are written.
  void DisplayLost();

 private:
  // Signals and the session's end wired to the object, the start queued,
  // the event loop run.
  int Exec(QApplication& toolkit, const HostOptions& options);
  void BuildMenu();
  void TellWhenNoTray();
  void RefreshMenu();
  void ShowTrackingNotice();
  void OnModuleLoaded();
  void OnActivated(QSystemTrayIcon::ActivationReason reason);
  void SystemClick(int32_t button);
  void ReportError(uint32_t code, const std::string& label);
  void ReportUnsavedSettings();
  void BuildWatchedSource();
  void WatchedSourceBuilt();
  void ArmWatcher();

  void ChangeModule();
  void LoadRecentModule(uint32_t entry);
  void ShowSetting();
  void DrawAtScale(int32_t scale);
  void ShowAboutModule();
  void ShowAbout();

  xcb_connection_t* connection_;
  const UiTexts& texts_;
  UiLanguage language_;
  std::string settingsPath_;
  LinuxHost host_;
  ModuleSession session_;
  ModuleTrust trust_;
  RunQuestion question_;
  std::unique_ptr<RunWatchdog> watchdog_;
  std::unique_ptr<LinuxCharacterWindow> window_;
  QSystemTrayIcon tray_;
  QMenu menu_;
  QMenu* recentMenu_ = nullptr;
  QAction* settingAction_ = nullptr;
  QAction* aboutModuleAction_ = nullptr;
  QIcon programIcon_;
  std::unique_ptr<LiveReload> reload_;
  QFileSystemWatcher watcher_;
  QTimer settle_;
  bool ended_ = false;
  std::atomic<bool> ending_{false};
  bool displayLost_ = false;
  UnsavedSettingsNotice unsaved_;
};

}  // namespace pellamy
