#pragma once
#include <windows.h>

#include <memory>
#include <string>

#include "app/module_trust.h"
#include "app/win32/main_window.h"
#include "character/module_session.h"
#include "character/run_watchdog.h"
#include "host/win32/win32_host.h"

namespace pellamy {

// The one process-wide object of pellamy.exe: the platform's services, the
// module session and the main window. It exists before the entry point
// runs and goes after it returns.
class ApplicationObject {
 public:
  ApplicationObject() = default;
  virtual ~ApplicationObject();
  ApplicationObject(const ApplicationObject&) = delete;
  ApplicationObject& operator=(const ApplicationObject&) = delete;

  // The entry point's work: start-up, then the message loop until the main
  // window is gone. Returns the process exit code (1 when the windows could
  // not be created).
  int Run();

  const std::string& SettingsPath() const { return settingsPath_; }

 private:
  std::string settingsPath_;
  Win32Host host_;
  std::unique_ptr<ModuleSession> session_;
  std::unique_ptr<ModuleTrust> trust_;
  std::unique_ptr<MainWindow> mainWindow_;
  std::unique_ptr<RunWatchdog> watchdog_;
};

// The watchdog's question, on the watchdog's own thread: a message box that
// names the module and offers to stop its run (Yes) or wait (No).
bool AskToStopRun(const std::string& moduleName);

ApplicationObject& Application();

// "--watch SOURCE" (live reload): true with the source's path, taken as a
// module path is (in one pair of quotes or none). Any other command line is
// a module path.
bool WatchedSource(const std::string& arguments, std::string& source);

// "--trust MODULE", the option followed by exactly one space: true with the
// module's path (blanks around it dropped, then taken as a module path is;
// empty: no module), which may then run programs without asking. Only a
// command line that starts with those eight characters is one.
bool TrustedModule(const std::string& arguments, std::string& module);

// The module path the command line's arguments (CommandLineArguments) name:
// the text whole, or what one pair of quotes around all of it holds.
std::string ModulePathOfCommandLine(const std::string& arguments);

}  // namespace pellamy
