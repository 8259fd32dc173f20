#pragma once
// The session's record of a loaded module, shared by the session's sources.
#include <memory>

#include "character/module_session.h"
#include "character/run_watchdog.h"
#include "engine/script_engine.h"
#include "module/source_map.h"

namespace pellamy {

// A loaded module and the script runs in progress on it. Runs hold the
// record alive; an unload that happens inside one of them leaves saving and
// releasing to the end of the outermost run, so that no run ever continues
// on released module data.
struct ModuleSession::Module {
  std::unique_ptr<ScriptEngine> engine;
  // The build's map found beside the module file, when it belongs to it.
  SourceMap map;
  bool hasMap = false;
  int runs = 0;
  bool unloading = false;
  bool releasePending = false;
};

class ModuleSession::RunScope {
 public:
  RunScope(ModuleSession& session, const std::shared_ptr<Module>& module)
      : session_(session), module_(module) {
    ++module_->runs;
    if (session_.watchdog_ != nullptr)
      session_.watchdog_->RunStarted(module_->engine->Module().ModuleName());
  }
  ~RunScope() {
    if (session_.watchdog_ != nullptr) session_.watchdog_->RunEnded();
    if (--module_->runs == 0 && module_->releasePending) session_.ReleaseModuleData(*module_);
  }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

  ScriptEngine& Engine() { return *module_->engine; }

 private:
  ModuleSession& session_;
  std::shared_ptr<Module> module_;
};

}  // namespace pellamy
