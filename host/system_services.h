#pragma once
#include "host/host.h"

namespace pellamy {

// What each platform's UseSystemServices does with its own service types:
// one object of each for the whole process, set in the host.
template <typename Clock, typename Collate, typename Processes>
void UseSystemServicesOf(Host& host) {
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
