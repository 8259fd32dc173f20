/*
 * Takes a watched source through build and load, one round at a time. A round is Build, then
 * Finish once done has run, then Load if Finish returned true; busy_ holds from Build until Finish
 * fails or Load has loaded the module, and keeps a second Build out.
 */
#include "app/live_reload.h"

namespace pellamy {

LiveReload::LiveReload(ModuleSession& session, ModuleTrust& trust, FileService& files,
                       std::string source, lang::StampFunction stamp)
    : session_(session), watch_(std::move(source), std::move(stamp)) {
  trust.TrustPath(files.AbsolutePath(watch_.ModulePath()));
}

bool LiveReload::Build(std::function<void()> done) {
  if (busy_) return false;
  busy_ = true;
  // built_ is set when a build starts, not when it works: if the first build fails and the second
  // succeeds, Load reports the second as a reload with afterFailure true.
  firstBuild_ = !built_;
  built_ = true;
  started_ = std::chrono::steady_clock::now();
  watch_.StartBuild(std::move(done));
  return true;
}

bool LiveReload::Finish(std::vector<std::string>& errors) {
  const bool built = watch_.FinishBuild(errors);
  if (!built) {
    busy_ = false;
    failed_ = true;
  }
  return built;
}

LiveReload::Loaded LiveReload::Load() {
  session_.LoadModule(watch_.ModulePath());
  busy_ = false;
  Loaded loaded;
  loaded.reload = !firstBuild_;
  loaded.afterFailure = failed_;
  failed_ = false;
  if (loaded.reload) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started_);
    loaded.line = "reloaded " + watch_.Source() + " in " + std::to_string(ms.count()) + " ms";
  }
  return loaded;
}

}  // namespace pellamy
