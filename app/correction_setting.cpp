/*
 * Reads the scale kept for the current module and carries the Setting dialog's changes to the
 * session. The constructor records the values in force at opening; previews then go straight to
 * the session, and Keep makes the final pair and scale last before it hands the scale to the
 * host's callback.
 */
#include "app/correction_setting.h"

#include <string>
#include <utility>

#include "app/desktop_start.h"

namespace pellamy {

int32_t FactorOfScale(int32_t scale, int32_t screenFactor) {
  // Automatic (0) and anything out of range fall to the screen's factor: on a screen of factor 2,
  // scale 0 gives 2 and scale 3 stays 3.
  return scale >= 1 && scale <= kScaleLargest ? scale : screenFactor;
}

int32_t KeptScale(ScriptEngine& engine) {
  Host& host = engine.GetHost();
  if (host.profile == nullptr) return kScaleAutomatic;
  const int32_t scale = host.profile->ReadInt(engine.SettingsPath(), engine.Module().ModuleName(),
                                              kScaleKey, kScaleAutomatic);
  // The settings file can hold any number, so a 7 or -1 read from it counts as automatic.
  return scale >= kScaleAutomatic && scale <= kScaleLargest ? scale : kScaleAutomatic;
}

void RedrawCharacter(ModuleSession& session) {
  ScriptEngine* engine = session.CurrentEngine();
  if (engine == nullptr) return;
  CharacterState& c = engine->Character();
  c.imageChanged = true;
  c.sizeChanged = true;
  c.positionChanged = true;
  session.RefreshCharacter();
}

CorrectionSetting::CorrectionSetting(ModuleSession& session, ScriptEngine& engine,
                                     UseScale useScale)
    : session_(session),
      engine_(engine),
      useScale_(std::move(useScale)),
      opening_{engine.Module().fieldRevisionX, engine.Module().fieldRevisionY},
      openingScale_(KeptScale(engine)) {}

void CorrectionSetting::Preview(const Correction& correction) {
  session_.PreviewCorrection(engine_, correction.x, correction.y);
}

void CorrectionSetting::Keep(const Correction& correction, bool startWithDesktop, int32_t scale) {
  session_.KeepCorrection(engine_, correction.x, correction.y);
  if (startWithDesktop) {
    StartWithDesktop(engine_.ModulePath());
  } else {
    StopStartingWithDesktop();
  }
  // The module may have gone while the dialog was open.
  if (session_.CurrentEngine() != &engine_) return;
  if (Host& host = engine_.GetHost(); host.profile != nullptr)
    host.profile->WriteString(engine_.SettingsPath(), engine_.Module().ModuleName(), kScaleKey,
                              std::to_string(scale));
  // The callback may be empty, and calling an empty std::function would throw.
  if (useScale_) useScale_(scale);
}

}  // namespace pellamy
