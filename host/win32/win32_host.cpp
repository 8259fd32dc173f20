/*
 * Gathers system-wide and Win32 services into one Host.
 */
#include "host/win32/win32_host.h"

namespace pellamy {

Win32Host::Win32Host() {
  UseSystemServices(host_);
  // Host points into this object, hence no copying.
  host_.profile = &profile;
  host_.dialogs = &dialogs;
  host_.console = &console;
  host_.desktop = &screen;
  host_.sound = &sound;
  host_.media = &media;
  host_.menus = &menus;
}

}  // namespace pellamy
