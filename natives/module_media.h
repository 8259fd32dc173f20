#pragma once
#include <cstdint>

namespace pellamy {

class ScriptEngine;

// Has the engine end what its module plays when the module is released,
// before the image goes: a module sound playing from the image, and the
// media devices its natives opened. The natives that start either call it.
void WatchModuleMedia(ScriptEngine& engine);

// The media devices the engine's natives hold open (0: none) and the last
// error of each; all zero before the first media call and after a release.
struct MediaDevices {
  uint32_t cdDevice = 0;
  uint32_t cdLastError = 0;
  uint32_t midiDevice = 0;
  uint32_t midiLastError = 0;
};
MediaDevices ModuleMediaDevices(ScriptEngine& engine);

}  // namespace pellamy
