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
  watch_.StartBuild(std::move(done));
  return true;
}

bool LiveReload::Finish(std::vector<std::string>& errors) {
  const bool built = watch_.FinishBuild(errors);
  if (!built) busy_ = false;
  return built;
}

void LiveReload::Load() {
  session_.LoadModule(watch_.ModulePath());
  busy_ = false;
}

}  // namespace pellamy
