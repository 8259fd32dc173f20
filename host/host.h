#pragma once
#include <functional>

#include "host/clock.h"
#include "host/collate.h"
#include "host/console.h"
#include "host/desktop.h"
#include "host/dialogs.h"
#include "host/files.h"
#include "host/media.h"
#include "host/menus.h"
#include "host/process.h"
#include "host/profile.h"
#include "host/sound.h"
#include "host/window_handle.h"

namespace pellamy {

// Everything the portable core asks of the operating system, one service
// per concern. The engine and the session receive a Host when they are
// built; each host (host/win32, host/linux, host/headless) fills it in, and
// the core reaches every service through it. Add a service as its own
// header, one member here and its null object (host/null_services.h).
//
// No service is null in a host that is built: UseSystemServices sets the
// system's files, collation, clock and child programs and the null object
// of every other service, and the host then puts its own in their place.
struct Host {
  ProfileService* profile = nullptr;
  FileService* files = nullptr;
  DialogService* dialogs = nullptr;
  ConsoleService* console = nullptr;
  DesktopService* desktop = nullptr;
  CollateService* collate = nullptr;
  ClockService* clock = nullptr;
  ProcessService* processes = nullptr;
  SoundService* sound = nullptr;
  MediaService* media = nullptr;
  MenuService* menus = nullptr;
  // The window the character currently sits on, as the session's tracking
  // chose it (kNoWindow: none); whoever owns the session sets it.
  std::function<WindowHandle()> targetWindow;
  // Told (true, then false) around every dialog or menu that waits for the
  // user, so that the time spent there is not taken for a run that hangs.
  std::function<void(bool waiting)> userWait;
};

// Marks a wait for the user for as long as it lives.
class UserWaitScope {
 public:
  explicit UserWaitScope(const Host& host) : host_(host) {
    if (host_.userWait) host_.userWait(true);
  }
  ~UserWaitScope() {
    if (host_.userWait) host_.userWait(false);
  }
  UserWaitScope(const UserWaitScope&) = delete;
  UserWaitScope& operator=(const UserWaitScope&) = delete;

 private:
  const Host& host_;
};

// Sets the services that a build takes from the operating system itself,
// whatever the host: files, the clock, the user's collation and child
// programs; every other service is its null object. One definition per
// platform (host/posix/, host/win32/). A host calls it first and then sets
// what it does differently.
void UseSystemServices(Host& host);

}  // namespace pellamy
