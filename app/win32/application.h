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
  int Run(HINSTANCE instance);

  HINSTANCE Instance() const { return instance_; }
  const std::string& SettingsPath() const { return settingsPath_; }

 private:
  HINSTANCE instance_ = nullptr;
  std::string settingsPath_;
  Win32Host host_;
  std::unique_ptr<ModuleSession> session_;
  std::unique_ptr<ModuleTrust> trust_;
  std::unique_ptr<MainWindow> mainWindow_;
  std::unique_ptr<RunWatchdog> watchdog_;
};

// The watchdog's question, on the watchdog's own thread: a message box that
// names the module and offers to stop its run (Yes) or wait (No).
inline constexpr wchar_t kWatchdogCaption[] = L"Pellamy";
bool AskToStopRun(const std::string& moduleName);

ApplicationObject& Application();

// "--watch SOURCE" (live reload): true with the source's path, taken as a
// module path is (in one pair of quotes or none). Any other command line is
// a module path.
bool WatchedSource(const std::wstring& arguments, std::wstring& source);

// "--trust MODULE", the option followed by exactly one space: true with the
// module's path (blanks around it dropped, then taken as a module path is;
// empty: no module), which may then run programs without asking. Only a
// command line that starts with those eight characters is one.
bool TrustedModule(const std::wstring& arguments, std::wstring& module);

// The text after the program name, exactly as the system passed it: no
// quotes removed, nothing split.
std::wstring CommandLineArguments(const wchar_t* commandLine);

// The module path those arguments name: the text whole, or what one pair of
// quotes around all of it holds.
std::wstring ModulePathOfCommandLine(const std::wstring& arguments);

}  // namespace pellamy
