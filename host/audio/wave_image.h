#pragma once
// A RIFF WAVE image read with every size checked against the bytes that
// hold it: the RIFF size must lie inside them, every chunk inside the RIFF
// size, and exactly what the format chunk says must be playable.
#include <cstddef>
#include <cstdint>

namespace pellamy {

enum class WaveSample : uint8_t { kUnsigned8, kSigned16, kSigned32, kFloat32 };

struct WaveImage {
  WaveSample sample = WaveSample::kUnsigned8;
  uint16_t channels = 0;          // 1 or 2
  uint32_t rate = 0;              // frames per second
  uint16_t frameBytes = 0;        // one sample of every channel
  const uint8_t* data = nullptr;  // the data chunk, whole frames only
  size_t dataBytes = 0;
};

// False for anything damaged, lying or in a format we do not play: then
// out is left as it was.
bool ParseWaveImage(const uint8_t* bytes, size_t size, WaveImage& out);

// The bytes the image's own RIFF header claims (its size plus the 8 of the
// header), or 0 when the first 8 bytes are not a RIFF header. Reads only
// those 8 bytes.
size_t WaveImageClaimedSize(const uint8_t* bytes);

}  // namespace pellamy
