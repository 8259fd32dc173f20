#pragma once
#include "host/headless/headless_console.h"
#include "host/headless/headless_desktop.h"
#include "host/headless/headless_dialogs.h"
#include "host/headless/headless_media.h"
#include "host/headless/headless_menus.h"
#include "host/headless/headless_processes.h"
#include "host/headless/headless_sound.h"
#include "host/host.h"
#include "host/portable/profile_file.h"

namespace pellamy {

// The headless host: deterministic services for `plw run` and the tests,
// with the program's own profile files.
class HeadlessHost {
 public:
  HeadlessHost();
  HeadlessHost(const HeadlessHost&) = delete;
  HeadlessHost& operator=(const HeadlessHost&) = delete;

  Host& Services() { return host_; }

  PortableProfileService profile;
  HeadlessDialogService dialogs;
  HeadlessConsoleService console;
  HeadlessDesktop desktop;
  HeadlessMenuService menus;
  HeadlessProcessService processes;
  HeadlessSoundService sound;
  HeadlessMediaService media;

 private:
  Host host_;
};

}  // namespace pellamy
