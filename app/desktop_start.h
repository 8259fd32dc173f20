#pragma once
#include <string>

namespace pellamy {

// Starting with the desktop: what starts this program with a module when
// the user logs in. One definition per host: on Linux the autostart desktop
// entry ($XDG_CONFIG_HOME/autostart/pellamy.desktop), on Windows the user's
// Run value (HKCU\Software\Microsoft\Windows\CurrentVersion\Run, "Pellamy").

// Whether the entry is there now (the user may have removed it by hand).
bool StartsWithDesktop();

// Writes the entry for the module, replacing one that is there; false when
// it could not be written.
bool StartWithDesktop(const std::string& modulePath);

// Removes the entry.
void StopStartingWithDesktop();

// A module became current: an entry that is there now names it.
void FollowCurrentModule(const std::string& modulePath);

}  // namespace pellamy
