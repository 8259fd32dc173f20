#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/module_trust.h"
#include "character/module_session.h"
#include "host/files.h"
#include "tools/plw/compiler/source_build.h"

namespace pellamy {

// Live reload (--watch SOURCE), alike in both hosts: the module is built from
// the source, loaded, and built and loaded again whenever the host sees the
// source or the files it names change. The module built from the user's own
// source may run programs without asking.
//
// The compile runs on a thread of its own, so that the character, the tray
// and the module go on meanwhile. A build that fails leaves the running
// module as it is; one that works is loaded as a reload of the same file,
// so the old copy's OnUnload writes its values before the new copy's OnLoad
// reads them.
class LiveReload {
 public:
  LiveReload(ModuleSession& session, ModuleTrust& trust, FileService& files, std::string source,
             lang::StampFunction stamp = lang::StampOfFile);
  LiveReload(const LiveReload&) = delete;
  LiveReload& operator=(const LiveReload&) = delete;

  lang::SourceWatch& Watch() { return watch_; }

  // Starts a build; done runs on the build's thread as it ends, and the
  // host then calls Finish on its own thread. False, with nothing started,
  // while a build is under way or its module is being loaded (an error box
  // of the load has an event loop of its own): the host builds once they
  // are over.
  bool Build(std::function<void()> done);
  // Waits for the build's end: true when the module was built (then Load),
  // false with the errors as plw build prints them.
  bool Finish(std::vector<std::string>& errors);

  // What a load tells the user. The module's first build loads silently;
  // each later one is a reload, told on standard error as its line
  // ("reloaded FILE in N ms": the source as given, the time from the
  // build's start to the new copy's OnLoad done), and as a notification
  // when it is the first to build after one that failed.
  struct Loaded {
    bool reload = false;
    bool afterFailure = false;
    std::string line;  // without a line break; empty for the first build
  };
  Loaded Load();

 private:
  ModuleSession& session_;
  lang::SourceWatch watch_;
  bool busy_ = false;
  bool built_ = false;   // a build has been started before this one
  bool failed_ = false;  // the last build that ended failed
  bool firstBuild_ = true;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace pellamy
