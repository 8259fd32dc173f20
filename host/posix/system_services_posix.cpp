/*
 * Binds the POSIX clock, ICU collation and child processes to the host.
 */
#include "host/posix/system_services_posix.h"
#include "host/system_services.h"

namespace pellamy {

void UseSystemServices(Host& host) {
  UseSystemServicesOf<PosixClock, IcuCollate, PosixProcesses>(host);
}

}  // namespace pellamy
