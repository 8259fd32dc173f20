#pragma once

#include "host/clock.h"
#include "host/collate.h"
#include "host/console.h"
#include "host/desktop.h"
#include "host/dialogs.h"
#include "host/profile.h"

namespace pellamy {

// Everything the portable core asks of the operating system, one service
// per concern. The engine and the session receive a Host when they are
// built; host/win32 and host/headless fill it in. Add a service as its own
// header and one member here.
struct Host {
  ProfileService* profile = nullptr;
  DialogService* dialogs = nullptr;
  ConsoleService* console = nullptr;
  DesktopService* desktop = nullptr;
  CollateService* collate = nullptr;  // null: PlatformCollate()
  ClockService* clock = nullptr;      // null: PlatformClock()
};

}  // namespace pellamy
