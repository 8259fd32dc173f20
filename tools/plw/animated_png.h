#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pellamy::plw {

// One picture of an animation: RGBA bytes, top row first, and how long it
// shows.
struct AnimationFrame {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgba;
  uint32_t milliseconds = 0;
};

// Writes the frames as an animated PNG (APNG) that plays once through and
// rests on its last frame; viewers without APNG show the first frame. The
// canvas is as large as the largest frame; each frame fills it from its top
// left corner, transparent beyond its own size (as a window that grows from
// its origin). Consecutive frames with the same pixels become one frame
// shown for their total time. False with a message when there is nothing to
// write or the file cannot be written, or when this plw was built without
// zlib (the Windows build).
bool WriteAnimatedPng(const std::string& path, const std::vector<AnimationFrame>& frames,
                      std::string& error);

}  // namespace pellamy::plw
