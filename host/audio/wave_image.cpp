/*
 * Checks a wave sound held in memory and describes it as a WaveImage whose data points into the
 * caller's bytes, so those must outlive it. ParseWaveImage has the chunks found, reads the format
 * and accepts only mono or stereo PCM and 32-bit float; WaveImageClaimedSize gives the length for
 * a caller that has only a pointer.
 */
#include "host/audio/wave_image.h"

#include "base/byte_view.h"
#include "base/riff_wave.h"

namespace pellamy {
namespace {

constexpr uint32_t kFormatChunkMin = 16;

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr uint32_t kExtensibleSize = 40;
constexpr int64_t kExtensibleSubFormat = 24;  // within the format chunk

// Rates outside these are not sounds anyone recorded, and would make the
// converter's buffers absurd.
constexpr uint32_t kRateMin = 1000;
constexpr uint32_t kRateMax = 384000;

bool SampleKind(uint16_t tag, uint16_t bits, WaveSample& out) {
  if (tag == kFormatPcm) {
    switch (bits) {
      case 8:
        out = WaveSample::kUnsigned8;
        return true;
      case 16:
        out = WaveSample::kSigned16;
        return true;
      case 32:
        out = WaveSample::kSigned32;
        return true;
      default:
        return false;
    }
  }
  if (tag == kFormatFloat && bits == 32) {
    out = WaveSample::kFloat32;
    return true;
  }
  return false;
}

}  // namespace

size_t WaveImageClaimedSize(const uint8_t* bytes) {
  // Only the header is read here, so the caller must supply at least that many bytes; one without
  // the RIFF tag gives 0.
  const ByteView v(bytes, kRiffHeaderSize);
  uint32_t riff = 0, riffSize = 0;
  if (!v.ReadU32(0, riff) || riff != kRiffTag || !v.ReadU32(4, riffSize)) return 0;
  return static_cast<size_t>(kRiffHeaderSize + riffSize);
}

bool ParseWaveImage(const uint8_t* bytes, size_t size, WaveImage& out) {
  if (bytes == nullptr) return false;
  const ByteView v(bytes, size);
  WaveChunks chunks;
  if (!FindWaveChunks(v, chunks)) return false;
  const int64_t format = chunks.format, data = chunks.data;
  const uint32_t formatSize = chunks.formatSize, dataSize = chunks.dataSize;
  // The minimum size covers the fixed fields read below, up to offset 15.
  if (format < 0 || data < 0 || formatSize < kFormatChunkMin) return false;

  uint16_t tag = 0, channels = 0, blockAlign = 0, bits = 0;
  uint32_t rate = 0;
  v.ReadU16(format, tag);
  v.ReadU16(format + 2, channels);
  v.ReadU32(format + 4, rate);
  v.ReadU16(format + 12, blockAlign);
  v.ReadU16(format + 14, bits);
  if (tag == kFormatExtensible) {
    // The sub-format's first two bytes are the plain format tag.
    if (formatSize < kExtensibleSize) return false;
    v.ReadU16(format + kExtensibleSubFormat, tag);
  }
  WaveImage w;
  if (!SampleKind(tag, bits, w.sample)) return false;
  if (channels < 1 || channels > 2 || rate < kRateMin || rate > kRateMax) return false;
  // Stereo at 16 bits needs 2 * 2 = 4. The match also keeps blockAlign from being 0 in the
  // remainder below.
  if (blockAlign != channels * (bits / 8)) return false;
  w.channels = channels;
  w.rate = rate;
  w.frameBytes = blockAlign;
  w.data = bytes + data;
  // Drops a partial last frame: 1003 bytes of 4-byte frames become 1000.
  w.dataBytes = dataSize - dataSize % blockAlign;
  if (w.dataBytes == 0) return false;
  out = w;
  return true;
}

}  // namespace pellamy
