#pragma once
#include <cstdint>
#include <functional>

#include "character/module_session.h"
#include "engine/script_engine.h"

namespace pellamy {

// The Setting dialog's work on the session, alike in both hosts: the current
// module's position correction as the dialog opened with it, previews on
// the character while it is open, and on OK the pair kept with the user's
// choice of starting with the desktop and the character's Size.
struct Correction {
  int32_t x = 0;
  int32_t y = 0;
};

// The Size: screen pixels per module pixel as the user chose them (1 to
// kScaleLargest), or kScaleAutomatic, the screen's own factor. Kept in the
// module's section of the settings file, beside its correction.
inline constexpr char kScaleKey[] = "Scale";
inline constexpr int32_t kScaleAutomatic = 0;
inline constexpr int32_t kScaleLargest = 3;

// The whole factor a Size gives on a screen of screenFactor.
int32_t FactorOfScale(int32_t scale, int32_t screenFactor);
// The Size kept for the module engine runs; automatic when there is none
// or it is not one of the choices.
int32_t KeptScale(ScriptEngine& engine);
// After the host changed its factor: the current character is composed,
// sized and placed again at once.
void RedrawCharacter(ModuleSession& session);

// Draws the character at a Size (the host's factor follows it).
using UseScale = std::function<void(int32_t scale)>;

class CorrectionSetting {
 public:
  CorrectionSetting(ModuleSession& session, ScriptEngine& engine, UseScale useScale);

  const Correction& Opening() const { return opening_; }
  int32_t OpeningScale() const { return openingScale_; }
  void Preview(const Correction& correction);
  // The pair written for the module; the desktop's entry written for the
  // module or removed; the Size written for the module and drawn at once.
  void Keep(const Correction& correction, bool startWithDesktop, int32_t scale);

 private:
  ModuleSession& session_;
  ScriptEngine& engine_;
  UseScale useScale_;
  const Correction opening_;
  const int32_t openingScale_;
};

}  // namespace pellamy
