#include "app/correction_setting.h"

#include "app/desktop_start.h"

namespace pellamy {

CorrectionSetting::CorrectionSetting(ModuleSession& session, ScriptEngine& engine)
    : session_(session),
      engine_(engine),
      opening_{engine.Module().fieldRevisionX, engine.Module().fieldRevisionY} {}

void CorrectionSetting::Preview(const Correction& correction) {
  session_.PreviewCorrection(engine_, correction.x, correction.y);
}

void CorrectionSetting::Keep(const Correction& correction, bool startWithDesktop) {
  session_.KeepCorrection(engine_, correction.x, correction.y);
  if (startWithDesktop) {
    StartWithDesktop(engine_.ModulePath());
  } else {
    StopStartingWithDesktop();
  }
}

}  // namespace pellamy
