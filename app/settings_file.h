#pragma once
#include <string>
#include <string_view>

namespace pellamy {

// The settings file beside the program: the program's path with its file
// name's extension (from the name's last ".") replaced by ".ini", or ".ini"
// added when the name has no ".". The path is a native path (UTF-8).
std::string SettingsPathForProgram(const std::string& programPath);

// The file the Windows installer writes beside pellamy.exe. Its presence
// tells an installed program from one unpacked from the zip: the installed
// one lies in a program folder that is no place for the user's settings
// and is replaced by the next install, the unpacked one keeps everything in
// its own folder (and modules and stored files expect that).
inline constexpr std::string_view kInstalledMarkerName = "pellamy.installed";

// The marker's path for a program path: the program's folder and the
// marker's name (the name alone when the path has no folder).
std::string InstalledMarkerPath(const std::string& programPath);

// The settings file of pellamy.exe. Installed (the marker is there) and with
// the user's roaming application-data folder known: "Pellamy\pellamy.ini"
// in that folder, so that it follows the user and survives an uninstall.
// Otherwise the file beside the program, as SettingsPathForProgram says.
std::string HostSettingsPath(const std::string& programPath, bool installed,
                             const std::string& appDataFolder);

// The folder HostSettingsPath puts the installed program's file in (made
// by the program when it is missing); empty when the file lies beside it.
std::string HostSettingsFolder(bool installed, const std::string& appDataFolder);

// plw run's settings file on Linux: $XDG_CONFIG_HOME/pellamy/plw.ini when
// that variable holds an absolute path, else $HOME/.config/pellamy/plw.ini;
// without a home, plw.ini in the working folder. Null means unset.
std::string PlwSettingsPath(const char* xdgConfigHome, const char* home);

// plw run's settings file on Windows: beside plw.exe (named after it, as
// SettingsPathForProgram says) when that folder may be written, else
// "Pellamy\plw.ini" in the user's roaming application-data folder; beside
// the program when that folder is not known either.
std::string PlwSettingsPathWindows(const std::string& programPath, bool besideWritable,
                                   const std::string& appDataFolder);

}  // namespace pellamy
