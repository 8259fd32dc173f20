#include "host/host.h"
#include "host/win32/system_services_win32.h"

namespace pellamy {

void UseSystemServices(Host& host) {
  // One of each for the whole process.
  static Win32Clock clock;
  static Win32Collate collate;
  static Win32Processes processes;
  host.clock = &clock;
  host.collate = &collate;
  host.processes = &processes;
}

}  // namespace pellamy
