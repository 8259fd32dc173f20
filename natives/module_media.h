#pragma once

namespace pellamy {

class ScriptEngine;

// Has the engine end what its module plays when the module is released,
// before the image goes: a module sound playing from the image, and the
// media devices its natives opened. The natives that start either call it.
void WatchModuleMedia(ScriptEngine& engine);

}  // namespace pellamy
