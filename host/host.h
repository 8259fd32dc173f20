#pragma once
#include <functional>

#include "host/clock.h"
#include "host/collate.h"
#include "host/console.h"
#include "host/desktop.h"
#include "host/dialogs.h"
#include "host/media.h"
#include "host/menus.h"
#include "host/process.h"
#include "host/profile.h"
#include "host/sound.h"
#include "host/window_handle.h"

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
  CollateService* collate = nullptr;    // null: PlatformCollate()
  ClockService* clock = nullptr;        // null: PlatformClock()
  ProcessService* processes = nullptr;  // null: PlatformProcesses()
  SoundService* sound = nullptr;        // null: silence
  MediaService* media = nullptr;        // null: no media devices
  MenuService* menus = nullptr;         // null: menus show nothing
  // The window the character currently sits on, as the session's tracking
  // chose it (kNoWindow: none); whoever owns the session sets it.
  std::function<WindowHandle()> targetWindow;
};

}  // namespace pellamy
