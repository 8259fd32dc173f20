/*
 * Fills the host table with the system's services first, then points eight entries at this
 * object's own members, which replace them.
 */
#include "host/headless/headless_host.h"

namespace pellamy {
namespace {

ProcessService& SystemProcesses() {
  // A separate Host is needed because host_ is declared after processes and is not yet constructed
  // when processes is initialised.
  Host system;
  UseSystemServices(system);
  return *system.processes;
}

}  // namespace

HeadlessHost::HeadlessHost() : processes(SystemProcesses()) {
  UseSystemServices(host_);
  host_.profile = &profile;
  host_.dialogs = &dialogs;
  host_.console = &console;
  host_.desktop = &desktop;
  host_.menus = &menus;
  host_.processes = &processes;
  host_.sound = &sound;
  host_.media = &media;
}

}  // namespace pellamy
