#pragma once
#include <string>

namespace pellamy {

// Starting with the desktop: what both hosts write so that the desktop
// starts the program with the current module when the user logs in. The
// entry always names a module (an empty command line loads nothing).

// The command line of the Windows Run value: the program and the module,
// each in quotes. Windows file names hold no quote, and pellamy.exe takes
// one pair of quotes around the module path (ModulePathOfCommandLine).
std::string WindowsStartCommand(const std::string& programPath, const std::string& modulePath);

// One argument of a desktop entry's Exec key, as the file holds it: in
// double quotes, with '"', '`', '$' and '\' escaped by a backslash inside
// them and '%' doubled (the Exec rules), and then every backslash doubled
// and line breaks and tabs escaped (the rules of a string value).
std::string DesktopExecArgument(const std::string& argument);

// The autostart desktop entry that starts programPath with modulePath.
std::string StartWithDesktopEntry(const std::string& programPath, const std::string& modulePath);

// Where the Linux host keeps it: $XDG_CONFIG_HOME/autostart/pellamy.desktop
// when that variable holds an absolute path, else under $HOME/.config; empty
// without either.
std::string StartWithDesktopEntryPath(const char* xdgConfigHome, const char* home);

}  // namespace pellamy
