#include "host/audio/wave_image.h"

#include "base/byte_view.h"

namespace pellamy {
namespace {

constexpr uint32_t kRiffTag = 0x46464952;    // "RIFF"
constexpr uint32_t kWaveTag = 0x45564157;    // "WAVE"
constexpr uint32_t kFormatTag = 0x20746D66;  // "fmt "
constexpr uint32_t kDataTag = 0x61746164;    // "data"
constexpr int64_t kRiffHeaderSize = 8;
constexpr int64_t kFirstChunk = 12;
constexpr int64_t kChunkHeaderSize = 8;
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
  const ByteView v(bytes, kRiffHeaderSize);
  uint32_t riff = 0, riffSize = 0;
  if (!v.ReadU32(0, riff) || riff != kRiffTag || !v.ReadU32(4, riffSize)) return 0;
  return static_cast<size_t>(kRiffHeaderSize + riffSize);
}

bool ParseWaveImage(const uint8_t* bytes, size_t size, WaveImage& out) {
  if (bytes == nullptr) return false;
  const ByteView v(bytes, size);
  uint32_t riff = 0, riffSize = 0, wave = 0;
  if (!v.ReadU32(0, riff) || riff != kRiffTag || !v.ReadU32(4, riffSize) || !v.ReadU32(8, wave) ||
      wave != kWaveTag) {
    return false;
  }
  const int64_t end = kRiffHeaderSize + riffSize;
  if (!v.Contains(0, end)) return false;

  int64_t format = -1, data = -1;
  uint32_t formatSize = 0, dataSize = 0;
  for (int64_t at = kFirstChunk; at + kChunkHeaderSize <= end;) {
    uint32_t id = 0, chunkSize = 0;
    v.ReadU32(at, id);
    v.ReadU32(at + 4, chunkSize);
    const int64_t body = at + kChunkHeaderSize;
    if (body + chunkSize > end) return false;
    // The first of each counts, as a reader that stops at it would take it.
    if (id == kFormatTag && format < 0) {
      format = body;
      formatSize = chunkSize;
    } else if (id == kDataTag && data < 0) {
      data = body;
      dataSize = chunkSize;
    }
    at = body + chunkSize + (chunkSize & 1);
  }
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
  if (blockAlign != channels * (bits / 8)) return false;
  w.channels = channels;
  w.rate = rate;
  w.frameBytes = blockAlign;
  w.data = bytes + data;
  w.dataBytes = dataSize - dataSize % blockAlign;
  if (w.dataBytes == 0) return false;
  out = w;
  return true;
}

}  // namespace pellamy
