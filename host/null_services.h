#pragma once
#include "host/host.h"

namespace pellamy {

// What the core meets where a host has no service of a kind: settings that
// are never stored (a read gives its default), dialogs that cannot be
// created, no console, a desktop without windows (its sizes zero), silence,
// no media devices, menus that show nothing. One object of each for the
// whole process (host/portable/null_services.cpp).
ProfileService& NullProfile();
DialogService& NullDialogs();
ConsoleService& NullConsole();
DesktopService& NullDesktop();
SoundService& NullSound();
MediaService& NullMedia();
MenuService& NullMenus();

// Sets every service above in host. UseSystemServices does it first, so a
// host leaves out what it lacks and nothing in it is ever null.
void UseNullServices(Host& host);

}  // namespace pellamy
