#pragma once
#include <string_view>

#include "host/linux/window_source.h"

namespace pellamy {

// The active window as the compositor scripts report it (KWin's script,
// the GNOME Shell extension): one JSON object {present, id, x11, x, y,
// width, height, minimized, resourceClass, caption}, x11 0 for a Wayland
// window. Window when present, NoWindow otherwise (malformed text
// included); window is set only for Window.
SourceAnswer ReadWindowReport(std::string_view json, CompositorWindow& window);

}  // namespace pellamy
