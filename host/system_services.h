#pragma once
#include "host/host.h"
#include "host/null_services.h"

namespace pellamy {

// What each platform's UseSystemServices does with its own service types:
// one object of each for the whole process, set in the host with the null
// services.
template <typename Clock, typename Collate, typename Processes>
void UseSystemServicesOf(Host& host) {
  UseNullServices(host);
  static Clock clock;
  static Collate collate;
  static Processes processes;
  static SystemFileService files;
  host.files = &files;
  host.clock = &clock;
  host.collate = &collate;
  host.processes = &processes;
}

}  // namespace pellamy
