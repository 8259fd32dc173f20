#pragma once
#include <string>

namespace pellamy {

// Starting with the desktop on Windows: the user's Run value
// (HKCU\Software\Microsoft\Windows\CurrentVersion\Run, "Pellamy") that
// starts this program with a module when the user logs on.

// Whether the value is there now (the user may have removed it by hand).
bool StartsWithDesktop();

// Writes the value for the module, replacing one that is there; false when
// it could not be written.
bool StartWithDesktop(const std::string& modulePath);

// Removes the value.
void StopStartingWithDesktop();

// A module became current: a value that is there now names it.
void FollowCurrentModule(const std::string& modulePath);

}  // namespace pellamy
