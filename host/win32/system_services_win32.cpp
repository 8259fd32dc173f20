/*
 * Chooses the Win32 clock, text comparison and process classes as a host's system services.
 */
#include "host/system_services.h"
#include "host/win32/system_services_win32.h"

namespace pellamy {

void UseSystemServices(Host& host) {
  UseSystemServicesOf<Win32Clock, Win32Collate, Win32Processes>(host);
}

}  // namespace pellamy
