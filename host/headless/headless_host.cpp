#include "host/headless/headless_host.h"

namespace pellamy {

HeadlessHost::HeadlessHost() {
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
