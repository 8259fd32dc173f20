#pragma once
// The chunks of a RIFF WAVE image, found with every size checked: "RIFF",
// the size of what follows, "WAVE", then chunks of an id, a size and the
// data padded to an even length. Both the check of a module's sound before
// the platform plays it and the host's own wave reader walk them here.
#include <cstdint>

#include "base/byte_view.h"

namespace pellamy {

inline constexpr uint32_t kRiffTag = 0x46464952;  // "RIFF"
inline constexpr int64_t kRiffHeaderSize = 8;     // the tag and the size

struct WaveChunks {
  // Offsets of the first "fmt " and "data" chunk bodies, or -1.
  int64_t format = -1;
  uint32_t formatSize = 0;
  int64_t data = -1;
  uint32_t dataSize = 0;
};

// False when the bytes hold no RIFF WAVE header, its size reaches past them
// or a chunk reaches past it. The first chunk of each kind counts, as a
// reader that stops at it would take it.
inline bool FindWaveChunks(const ByteView& v, WaveChunks& out) {
  constexpr uint32_t kWaveTag = 0x45564157;    // "WAVE"
  constexpr uint32_t kFormatTag = 0x20746D66;  // "fmt "
  constexpr uint32_t kDataTag = 0x61746164;    // "data"
  constexpr int64_t kFirstChunk = 12;
  constexpr int64_t kChunkHeaderSize = 8;
  uint32_t riff = 0, riffSize = 0, wave = 0;
  if (!v.ReadU32(0, riff) || riff != kRiffTag || !v.ReadU32(4, riffSize) || !v.ReadU32(8, wave) ||
      wave != kWaveTag) {
    return false;
  }
  const int64_t end = kRiffHeaderSize + riffSize;
  if (!v.Contains(0, end)) return false;
  WaveChunks chunks;
  for (int64_t at = kFirstChunk; at + kChunkHeaderSize <= end;) {
    uint32_t id = 0, size = 0;
    v.ReadU32(at, id);
    v.ReadU32(at + 4, size);
    const int64_t body = at + kChunkHeaderSize;
    if (body + size > end) return false;
    if (id == kFormatTag && chunks.format < 0) {
      chunks.format = body;
      chunks.formatSize = size;
    } else if (id == kDataTag && chunks.data < 0) {
      chunks.data = body;
      chunks.dataSize = size;
    }
    at = body + size + (size & 1);
  }
  out = chunks;
  return true;
}

}  // namespace pellamy
