#include "host/host.h"
#include "host/posix/system_services_posix.h"

namespace pellamy {

void UseSystemServices(Host& host) {
  // One of each for the whole process.
  static PosixClock clock;
  static IcuCollate collate;
  static PosixProcesses processes;
  host.clock = &clock;
  host.collate = &collate;
  host.processes = &processes;
}

}  // namespace pellamy
