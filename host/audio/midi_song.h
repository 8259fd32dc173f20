#pragma once
// A Standard MIDI File (format 0 or 1) read into one list of timed events,
// with its tempo map, so that positions can be given in milliseconds, song
// pointers or SMPTE time. Every length in the file is checked against its
// bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/byte_view.h"

namespace pellamy {

struct MidiEvent {
  int64_t micros = 0;  // from the start
  uint8_t status = 0;  // a channel message's status byte, or 0xF0 for sysex
  uint8_t data1 = 0;
  uint8_t data2 = 0;
  uint32_t sysex = 0;  // index into MidiSong::sysex for status 0xF0
};

class MidiSong {
 public:
  // False for a file that is not a readable format 0 or 1 song.
  bool Parse(const uint8_t* bytes, size_t size);

  const std::vector<MidiEvent>& Events() const { return events_; }
  const std::vector<uint8_t>& Sysex(uint32_t index) const { return sysex_[index]; }
  int64_t LengthMicros() const { return lengthMicros_; }
  // Quarter-note ticks (0 for a file timed in SMPTE frames).
  uint32_t TicksPerQuarter() const { return ticksPerQuarter_; }

  // Between ticks and microseconds through the tempo map (quarter-note
  // files only).
  int64_t TickToMicros(int64_t tick) const;
  int64_t MicrosToTick(int64_t micros) const;

 private:
  // The header: the track count, the timing, and where the chunks start.
  bool ReadHeader(const ByteView& v, int64_t& firstChunk, uint16_t& tracks);

  struct TempoPoint {
    int64_t tick;
    int64_t micros;
    int64_t microsPerQuarter;
  };
  std::vector<MidiEvent> events_;
  std::vector<std::vector<uint8_t>> sysex_;
  std::vector<TempoPoint> tempo_;
  int64_t lengthMicros_ = 0;
  uint32_t ticksPerQuarter_ = 0;
  double microsPerTick_ = 0;  // SMPTE-timed files
};

}  // namespace pellamy
