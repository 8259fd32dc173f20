#include "host/audio/midi_song.h"

#include <algorithm>

#include "base/byte_view.h"

namespace pellamy {
namespace {

constexpr uint32_t kHeaderTag = 0x4D546864;  // "MThd", read big-endian
constexpr uint32_t kTrackTag = 0x4D54726B;   // "MTrk"
constexpr int64_t kDefaultMicrosPerQuarter = 500000;
constexpr uint8_t kMetaTempo = 0x51;
constexpr uint8_t kMetaEndOfTrack = 0x2F;
// More than any song holds; keeps a lying file from filling the memory.
constexpr size_t kEventsMax = 4u << 20;

// Callers check the range with Contains first, so the results of ReadU8 are not looked at.
uint32_t BigU32(const ByteView& v, int64_t at) {
  uint8_t b[4] = {};
  for (int i = 0; i < 4; ++i) v.ReadU8(at + i, b[i]);
  return static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
}
uint16_t BigU16(const ByteView& v, int64_t at) {
  uint8_t b[2] = {};
  v.ReadU8(at, b[0]);
  v.ReadU8(at + 1, b[1]);
  return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

// A variable-length quantity of at most four bytes.
bool ReadVarLen(const ByteView& v, int64_t& at, int64_t end, uint32_t& out) {
  out = 0;
  for (int i = 0; i < 4; ++i) {
    uint8_t b = 0;
    if (at >= end || !v.ReadU8(at++, b)) return false;
    // Seven bits per byte, high bits first: 0x81 0x48 gives 1 << 7 | 0x48 = 200.
    out = out << 7 | (b & 0x7F);
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

// Program change and channel pressure carry one data byte, the other channel messages two.
int DataBytes(uint8_t status) {
  const uint8_t kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

struct RawEvent {
  int64_t tick;
  uint32_t order;
  MidiEvent event;
  int64_t tempo;  // > 0: a tempo change, not an event
};

// The events of every track in file order, before the tempo map times them.
struct RawSong {
  std::vector<RawEvent> raw;
  std::vector<std::vector<uint8_t>> sysex;
  int64_t lastTick = 0;
  uint32_t order = 0;

  void Add(int64_t tick, const MidiEvent& e, int64_t tempo) {
    raw.push_back({tick, order++, e, tempo});
  }
};

// A meta event after its status byte; a tempo change is kept. endOfTrack is
// set when it ends the track.
bool ReadMeta(const ByteView& v, int64_t& p, int64_t end, int64_t tick, RawSong& song,
              bool& endOfTrack) {
  uint8_t type = 0;
  uint32_t n = 0;
  if (!v.ReadU8(p++, type) || !ReadVarLen(v, p, end, n) || p + n > end) return false;
  if (type == kMetaTempo && n == 3) {
    uint8_t t[3];
    for (int i = 0; i < 3; ++i) v.ReadU8(p + i, t[i]);
    const int64_t tempo = t[0] << 16 | t[1] << 8 | t[2];
    if (tempo > 0) song.Add(tick, {}, tempo);
  }
  p += n;
  endOfTrack = type == kMetaEndOfTrack;
  return true;
}

// A system-exclusive message after its status byte (0xF0, or 0xF7 for a
// continuation, whose bytes are sent as they are).
bool ReadSysex(const ByteView& v, int64_t& p, int64_t end, int64_t tick, uint8_t status,
               RawSong& song) {
  uint32_t n = 0;
  if (!ReadVarLen(v, p, end, n) || p + n > end) return false;
  // A message sent starts with its status byte, read already.
  const size_t lead = status == 0xF0 ? 1 : 0;
  std::vector<uint8_t> message(lead + n, 0xF0);
  std::copy(v.data() + p, v.data() + p + n, message.begin() + static_cast<ptrdiff_t>(lead));
  p += n;
  MidiEvent e;
  e.status = 0xF0;
  e.sysex = static_cast<uint32_t>(song.sysex.size());
  song.sysex.push_back(std::move(message));
  song.Add(tick, e, 0);
  return true;
}

// A channel message's data bytes.
bool ReadChannelMessage(const ByteView& v, int64_t& p, int64_t end, int64_t tick, uint8_t status,
                        RawSong& song) {
  MidiEvent e;
  e.status = status;
  const int n = DataBytes(status);
  if (p + n > end || !v.ReadU8(p, e.data1) || (n == 2 && !v.ReadU8(p + 1, e.data2))) {
    return false;
  }
  if ((e.data1 | e.data2) & 0x80) return false;
  p += n;
  song.Add(tick, e, 0);
  return true;
}

// One track's events, from body to end.
bool ReadTrack(const ByteView& v, int64_t body, int64_t end, RawSong& song) {
  int64_t p = body, tick = 0;
  uint8_t running = 0;
  while (p < end) {
    uint32_t delta = 0;
    if (!ReadVarLen(v, p, end, delta)) return false;
    tick += delta;
    uint8_t status = 0;
    if (!v.ReadU8(p, status) || p >= end) return false;
    if (status & 0x80) {
      ++p;
    } else {
      if (running == 0) return false;
      status = running;
    }
    if (status == 0xFF) {
      bool endOfTrack = false;
      if (!ReadMeta(v, p, end, tick, song, endOfTrack)) return false;
      song.lastTick = std::max(song.lastTick, tick);
      if (endOfTrack) break;
      continue;
    }
    if (status == 0xF0 || status == 0xF7) {
      if (!ReadSysex(v, p, end, tick, status, song)) return false;
      running = 0;
    } else if (status >= 0xF0) {
      return false;  // other system messages have no place in a file
    } else {
      running = status;
      if (!ReadChannelMessage(v, p, end, tick, status, song)) return false;
    }
    song.lastTick = std::max(song.lastTick, tick);
    if (song.raw.size() > kEventsMax) return false;
  }
  return true;
}

}  // namespace

bool MidiSong::Parse(const uint8_t* bytes, size_t size) {
  const ByteView v(bytes, size);
  int64_t at = 0;
  uint16_t tracks = 0;
  if (!ReadHeader(v, at, tracks)) return false;
  RawSong song;
  for (uint16_t found = 0; found < tracks;) {
    if (!v.Contains(at, 8)) return false;
    const uint32_t tag = BigU32(v, at);
    const uint32_t length = BigU32(v, at + 4);
    const int64_t body = at + 8;
    if (!v.Contains(body, length)) return false;
    at = body + length;
    if (tag != kTrackTag) continue;  // unknown chunks are skipped
    ++found;
    if (!ReadTrack(v, body, body + length, song)) return false;
  }

  // The tracks merged in time order, each timed through the tempo map as it
  // is built.
  std::stable_sort(song.raw.begin(), song.raw.end(),
                   [](const RawEvent& a, const RawEvent& b) { return a.tick < b.tick; });
  tempo_.clear();
  tempo_.push_back({0, 0, kDefaultMicrosPerQuarter});
  events_.clear();
  for (const RawEvent& r : song.raw) {
    if (r.tempo > 0) {
      if (ticksPerQuarter_ == 0) continue;  // SMPTE time knows no tempo
      const int64_t micros = TickToMicros(r.tick);
      if (tempo_.back().tick == r.tick) tempo_.pop_back();
      tempo_.push_back({r.tick, micros, r.tempo});
      continue;
    }
    MidiEvent e = r.event;
    e.micros = TickToMicros(r.tick);
    events_.push_back(e);
  }
  sysex_ = std::move(song.sysex);
  lengthMicros_ = TickToMicros(song.lastTick);
  return true;
}

bool MidiSong::ReadHeader(const ByteView& v, int64_t& firstChunk, uint16_t& tracks) {
  if (!v.Contains(0, 14) || BigU32(v, 0) != kHeaderTag) return false;
  const uint32_t headerSize = BigU32(v, 4);
  if (headerSize < 6 || !v.Contains(8, headerSize)) return false;
  const uint16_t format = BigU16(v, 8);
  tracks = BigU16(v, 10);
  const uint16_t division = BigU16(v, 12);
  if (format > 1 || tracks == 0 || division == 0) return false;
  if (division & 0x8000) {
    const int fps = -static_cast<int8_t>(division >> 8);
    const int perFrame = division & 0xFF;
    if (fps <= 0 || perFrame == 0) return false;
    microsPerTick_ = 1e6 / (fps * perFrame);
    ticksPerQuarter_ = 0;
  } else {
    ticksPerQuarter_ = division;
  }
  firstChunk = 8 + static_cast<int64_t>(headerSize);
  return true;
}

int64_t MidiSong::TickToMicros(int64_t tick) const {
  // Parse uses this branch too, for frame-timed files, where a tick has a fixed length.
  if (ticksPerQuarter_ == 0) return static_cast<int64_t>(tick * microsPerTick_);
  auto it = std::upper_bound(tempo_.begin(), tempo_.end(), tick,
                             [](int64_t t, const TempoPoint& p) { return t < p.tick; });
  const TempoPoint& p = *(it - 1);
  return p.micros + (tick - p.tick) * p.microsPerQuarter / ticksPerQuarter_;
}

int64_t MidiSong::MicrosToTick(int64_t micros) const {
  if (ticksPerQuarter_ == 0) return static_cast<int64_t>(micros / microsPerTick_);
  auto it = std::upper_bound(tempo_.begin(), tempo_.end(), micros,
                             [](int64_t m, const TempoPoint& p) { return m < p.micros; });
  const TempoPoint& p = *(it - 1);
  // Both directions round down, so a round trip can lose a tick: at 480 per quarter and the
  // default tempo, tick 1 becomes 1041 microseconds, which turns back into tick 0.
  return p.tick + (micros - p.micros) * ticksPerQuarter_ / p.microsPerQuarter;
}

}  // namespace pellamy
