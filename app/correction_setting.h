#pragma once
#include <cstdint>

#include "character/module_session.h"
#include "engine/script_engine.h"

namespace pellamy {

// The Setting dialog's work on the session, alike in both hosts: the current
// module's position correction as the dialog opened with it, previews on
// the character while it is open, and on OK the pair kept with the user's
// choice of starting with the desktop.
struct Correction {
  int32_t x = 0;
  int32_t y = 0;
};

class CorrectionSetting {
 public:
  CorrectionSetting(ModuleSession& session, ScriptEngine& engine);

  const Correction& Opening() const { return opening_; }
  void Preview(const Correction& correction);
  // The pair written for the module; the desktop's entry written for the
  // module or removed.
  void Keep(const Correction& correction, bool startWithDesktop);

 private:
  ModuleSession& session_;
  ScriptEngine& engine_;
  const Correction opening_;
};

}  // namespace pellamy
