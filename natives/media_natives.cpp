// Media natives: the CD audio device and the MIDI sequencer, driven through
// the platform's media control service. The engine keeps one device of each
// kind and the code of the last command recorded for it; every sequence of
// commands stops at the first one that fails, and that failure stays in the
// kind's last error for the script to read.
//
// Times come from the service in milliseconds and reach scripts as whole
// minutes and seconds; track and position arithmetic is 32-bit with
// wrap-around, lengths rounded up to whole seconds, positions down.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/script_engine.h"
#include "host/media.h"
#include "host/sound.h"
#include "natives/module_media.h"
#include "natives/native_functions.h"

namespace pellamy {

namespace {

using Engine = ScriptEngine;

constexpr uint32_t kMillisecondsPerSecond = 1000;
constexpr int32_t kSecondsPerMinute = 60;

// Answers of CdGetMode and MidiGetMode.
constexpr int32_t kModeOther = 0;
constexpr int32_t kModeDoorOpen = 1;
constexpr int32_t kModePlaying = 2;
constexpr int32_t kModeStopped = 3;

constexpr int32_t kTrackFailed = -1;

// Time views of CdGetTime and MidiGetTime.
enum TimeMode : int32_t {
  kTimeTotal = 0,        // CD: disc length; MIDI: file length
  kTimePlayed = 1,       // from the start
  kTimeLeft = 2,         // to the end
  kTimeTrackLength = 3,  // CD only
  kTimeTrackPlayed = 4,  // CD only
  kTimeTrackLeft = 5,    // CD only
};

// Operations of CdControl; the first three are MidiControl's too.
enum ControlOperation : int32_t {
  kControlPlay = 0,
  kControlStop = 1,
  kControlPause = 2,
  kControlSeekStart = 3,
  kControlSeekEnd = 4,
  kControlPreviousTrack = 5,
  kControlNextTrack = 6,
  kControlTrack = 7,
  kControlTrackBy = 8,
  kControlSeekSeconds = 9,
  kControlSeekSecondsBy = 10,
  kControlTrackSeconds = 11,
  kControlTrackSecondsBy = 12,
};

uint32_t SecondsDown(uint32_t ms) { return ms / kMillisecondsPerSecond; }
uint32_t SecondsUp(uint32_t ms) {
  return ms / kMillisecondsPerSecond + (ms % kMillisecondsPerSecond != 0 ? 1 : 0);
}

// The 32-bit difference of two unsigned values read as signed.
int32_t Difference(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }

// 0 for a negative offset, the upper bound for one beyond it (compared
// unsigned), the offset itself otherwise.
uint32_t Clamp(uint32_t offset, uint32_t upper) {
  if (static_cast<int32_t>(offset) < 0) return 0;
  return offset > upper ? upper : offset;
}

// value seconds as milliseconds, in 32 bits.
uint32_t Milliseconds(int32_t seconds) {
  return static_cast<uint32_t>(seconds) * kMillisecondsPerSecond;
}

MediaService& Media(Engine& e) { return *e.GetHost().media; }

// One device kind of one engine: its id, its last error, and the recorded
// commands sent to it.
class Device {
 public:
  Device(MediaService& service, uint32_t& id, uint32_t& lastError)
      : service_(service), id_(id), lastError_(lastError) {}

  uint32_t LastError() const { return lastError_; }

  bool Send(uint32_t command, uint32_t flags, MediaParams& params) {
    lastError_ = service_.SendCommand(id_, command, flags, params);
    return lastError_ == 0;
  }
  bool Send(uint32_t command, uint32_t flags) {
    MediaParams params;
    return Send(command, flags, params);
  }

  bool Status(uint32_t item, uint32_t& value) {
    MediaParams params;
    params.item = item;
    if (!Send(kMciStatus, kMciStatusItem | kMciWait, params)) return false;
    value = params.value;
    return true;
  }
  bool TrackStatus(uint32_t item, uint32_t track, uint32_t& value) {
    MediaParams params;
    params.item = item;
    params.track = track;
    if (!Send(kMciStatus, kMciStatusItem | kMciTrack | kMciWait, params)) return false;
    value = params.value;
    return true;
  }
  bool MediaStart(uint32_t& value) {
    MediaParams params;
    params.item = kMciStatusPosition;
    if (!Send(kMciStatus, kMciStatusItem | kMciStatusStart | kMciWait, params)) return false;
    value = params.value;
    return true;
  }
  bool SeekTo(uint32_t position) {
    MediaParams params;
    params.to = position;
    return Send(kMciSeek, kMciTo | kMciWait, params);
  }

  // Opens a device of the type, closing the old one first (that close is
  // not recorded). The open is recorded; setting milliseconds is not.
  bool Open(uint32_t deviceType, const std::string* element) {
    CloseUnrecorded();
    MediaParams params;
    params.deviceType = deviceType;
    uint32_t flags = kMciOpenType | kMciOpenTypeId | kMciWait;
    if (element != nullptr) {
      params.element = *element;
      flags |= kMciOpenElement;
    }
    lastError_ = service_.SendCommand(0, kMciOpen, flags, params);
    if (lastError_ != 0) return false;
    id_ = params.deviceId;
    MediaParams format;
    format.timeFormat = kMciFormatMilliseconds;
    service_.SendCommand(id_, kMciSet, kMciSetTimeFormat | kMciWait, format);
    return true;
  }

  bool Close() {
    if (!Send(kMciClose, kMciWait)) return false;
    id_ = 0;
    return true;
  }

  void CloseUnrecorded() {
    if (id_ == 0) return;
    MediaParams params;
    service_.SendCommand(id_, kMciClose, kMciWait, params);
    id_ = 0;
  }

  // Play, stop (and back to the start), pause: the operations both kinds
  // share. False for any other operation, which sends nothing.
  bool Transport(int32_t operation) {
    switch (operation) {
      case kControlPlay: {
        MediaParams params;
        Send(kMciPlay, 0, params);
        return true;
      }
      case kControlStop:
        if (Send(kMciStop, kMciWait)) Send(kMciSeek, kMciSeekToStart | kMciWait);
        return true;
      case kControlPause:
        Send(kMciPause, kMciWait);
        return true;
      default:
        return false;
    }
  }

  int32_t Mode(bool hasDoor) {
    uint32_t mode = 0;
    if (!Status(kMciStatusMode, mode)) return kModeOther;
    switch (mode) {
      case kMciModeOpen:
        return hasDoor ? kModeDoorOpen : kModeOther;
      case kMciModePlay:
        return kModePlaying;
      case kMciModeStop:
      case kMciModePause:
        return kModeStopped;
      default:
        return kModeOther;
    }
  }

  std::string ErrorText() {
    std::string text;
    if (!service_.ErrorText(lastError_, text)) text.clear();
    if (text.size() > kMciErrorTextMax) text.resize(kMciErrorTextMax);
    return text;
  }

 private:
  MediaService& service_;
  uint32_t& id_;
  uint32_t& lastError_;
};

// The engine's devices, kept from the first media call until the module is
// released.
class MediaState final : public NativeState {
 public:
  MediaDevices devices;
  void Release(ScriptEngine& engine) override;
};

const char kMediaStateKey = 0;

MediaDevices* FindDevices(Engine& e) {
  NativeState* state = e.FindNativeState(&kMediaStateKey);
  return state != nullptr ? &static_cast<MediaState*>(state)->devices : nullptr;
}

MediaDevices& Devices(Engine& e) {
  if (MediaDevices* devices = FindDevices(e)) return *devices;
  return static_cast<MediaState&>(e.AddNativeState(&kMediaStateKey, std::make_unique<MediaState>()))
      .devices;
}

Device Cd(Engine& e) {
  MediaDevices& d = Devices(e);
  return Device(Media(e), d.cdDevice, d.cdLastError);
}
Device Midi(Engine& e) {
  MediaDevices& d = Devices(e);
  return Device(Media(e), d.midiDevice, d.midiLastError);
}

void StoreTime(int32_t seconds, int32_t* minutesVar, int32_t* secondsVar) {
  *minutesVar = seconds / kSecondsPerMinute;
  *secondsVar = seconds % kSecondsPerMinute;
}

// The seek to the start of track n, n brought into 1 ... the track count.
bool CdSeekTrack(Device& cd, int32_t n) {
  uint32_t tracks = 0;
  if (!cd.Status(kMciStatusNumberOfTracks, tracks)) return false;
  if (n < 1) n = 1;
  if (static_cast<uint32_t>(n) > tracks) n = static_cast<int32_t>(tracks);
  uint32_t start = 0;
  if (!cd.TrackStatus(kMciStatusPosition, static_cast<uint32_t>(n), start)) return false;
  return cd.SeekTo(start);
}

// The CD operations beyond the shared three; each stops at the first
// failing command.
void CdNavigate(Device& cd, int32_t operation, int32_t value) {
  uint32_t start = 0, length = 0, position = 0, track = 0, trackStart = 0, trackLength = 0;
  switch (operation) {
    case kControlSeekStart:
      cd.Send(kMciSeek, kMciSeekToStart | kMciWait);
      break;
    case kControlSeekEnd:
      cd.Send(kMciSeek, kMciSeekToEnd | kMciWait);
      break;
    case kControlPreviousTrack:
      if (cd.Status(kMciStatusCurrentTrack, track))
        CdSeekTrack(cd, static_cast<int32_t>(track - 1));
      break;
    case kControlNextTrack:
      if (cd.Status(kMciStatusCurrentTrack, track))
        CdSeekTrack(cd, static_cast<int32_t>(track + 1));
      break;
    case kControlTrack:
      CdSeekTrack(cd, value);
      break;
    case kControlTrackBy:
      if (cd.Status(kMciStatusCurrentTrack, track)) {
        CdSeekTrack(cd, static_cast<int32_t>(track + static_cast<uint32_t>(value)));
      }
      break;
    case kControlSeekSeconds:
      if (cd.MediaStart(start) && cd.Status(kMciStatusLength, length)) {
        cd.SeekTo(start + Clamp(Milliseconds(value), length));
      }
      break;
    case kControlSeekSecondsBy:
      if (cd.MediaStart(start) && cd.Status(kMciStatusPosition, position) &&
          cd.Status(kMciStatusLength, length)) {
        cd.SeekTo(start + Clamp(position - start + Milliseconds(value), length));
      }
      break;
    case kControlTrackSeconds:
      if (cd.MediaStart(start) && cd.Status(kMciStatusCurrentTrack, track) &&
          cd.TrackStatus(kMciStatusLength, track, trackLength) &&
          cd.TrackStatus(kMciStatusPosition, track, trackStart)) {
        cd.SeekTo(trackStart + Clamp(Milliseconds(value), trackLength - start));
      }
      break;
    case kControlTrackSecondsBy:
      // The track's start is asked twice; the second answer is the one used.
      if (cd.MediaStart(start) && cd.Status(kMciStatusPosition, position) &&
          cd.Status(kMciStatusCurrentTrack, track) &&
          cd.TrackStatus(kMciStatusPosition, track, trackStart) &&
          cd.TrackStatus(kMciStatusLength, track, trackLength) &&
          cd.TrackStatus(kMciStatusPosition, track, trackStart)) {
        cd.SeekTo(trackStart +
                  Clamp(position - trackStart + Milliseconds(value), trackLength - start));
      }
      break;
    default:
      break;
  }
}

// Runs as the module is released, while its image is still there.
void MediaState::Release(ScriptEngine& e) {
  if (e.Loaded()) {
    const std::vector<uint8_t>& image = e.Module().Image().Bytes();
    e.GetHost().sound->StopWaveFromBlock(image.data(), image.size());
  }
  Device(Media(e), devices.cdDevice, devices.cdLastError).CloseUnrecorded();
  Device(Media(e), devices.midiDevice, devices.midiLastError).CloseUnrecorded();
}

}  // namespace

void WatchModuleMedia(ScriptEngine& engine) { Devices(engine); }

MediaDevices ModuleMediaDevices(ScriptEngine& engine) {
  const MediaDevices* devices = FindDevices(engine);
  return devices != nullptr ? *devices : MediaDevices{};
}

namespace natives {

void CdOpen(Engine& e, Cursor&, CallFrame*) {
  WatchModuleMedia(e);
  Device cd = Cd(e);
  e.SetResultInt(cd.Open(kMciDevtypeCdAudio, nullptr) ? 1 : 0);
}

void CdClose(Engine& e, Cursor&, CallFrame*) {
  Device cd = Cd(e);
  e.SetResultInt(cd.Close() ? 1 : 0);
}

void CdGetMode(Engine& e, Cursor&, CallFrame*) {
  Device cd = Cd(e);
  e.SetResultInt(cd.Mode(true));
}

void CdGetTrack(Engine& e, Cursor& c, CallFrame* f) {
  int32_t which = e.EvalInt(c, f);
  Device cd = Cd(e);
  uint32_t value = 0;
  const bool ok = cd.Status(which != 0 ? kMciStatusCurrentTrack : kMciStatusNumberOfTracks, value);
  e.SetResultInt(ok ? static_cast<int32_t>(value) : kTrackFailed);
}

void CdGetTime(Engine& e, Cursor& c, CallFrame* f) {
  int32_t mode = e.EvalInt(c, f);
  int32_t* minutes = e.RefIntVar(c, f);
  int32_t* seconds = e.RefIntVar(c, f);
  Device cd = Cd(e);
  uint32_t start = 0, length = 0, position = 0, track = 0, trackLength = 0, trackStart = 0;
  if (!cd.MediaStart(start) || !cd.Status(kMciStatusLength, length) ||
      !cd.Status(kMciStatusPosition, position) || !cd.Status(kMciStatusCurrentTrack, track) ||
      !cd.TrackStatus(kMciStatusLength, track, trackLength) ||
      !cd.TrackStatus(kMciStatusPosition, track, trackStart)) {
    e.SetResultInt(0);
    return;
  }
  const uint32_t st = SecondsDown(start);
  const uint32_t total = SecondsUp(length);
  const uint32_t played = SecondsDown(position);
  const uint32_t trackTotal = SecondsUp(trackLength);
  const uint32_t trackFrom = SecondsDown(trackStart);
  int32_t t = 0;
  switch (mode) {
    case kTimeTotal:
      t = Difference(total, st);
      break;
    case kTimePlayed:
      t = Difference(played, st);
      break;
    case kTimeLeft:
      t = Difference(total, played);
      break;
    case kTimeTrackLength:
      t = Difference(trackTotal, st);
      break;
    case kTimeTrackPlayed:
      t = Difference(played, trackFrom);
      break;
    case kTimeTrackLeft:
      t = Difference(static_cast<uint32_t>(Difference(trackTotal, st)),
                     static_cast<uint32_t>(Difference(played, trackFrom)));
      break;
    default:
      break;
  }
  StoreTime(t, minutes, seconds);
  e.SetResultInt(1);
}

void CdGetLastError(Engine& e, Cursor&, CallFrame*) {
  e.SetResultInt(static_cast<int32_t>(Devices(e).cdLastError));
}

void CdGetErrorText(Engine& e, Cursor&, CallFrame*) {
  Device cd = Cd(e);
  e.SetResultString(cd.ErrorText());
}

void CdControl(Engine& e, Cursor& c, CallFrame* f) {
  int32_t operation = e.EvalInt(c, f);
  int32_t value = e.EvalInt(c, f);
  Device cd = Cd(e);
  if (!cd.Transport(operation)) CdNavigate(cd, operation, value);
  e.SetResultInt(cd.LastError() == 0 ? 1 : 0);
}

void MidiOpen(Engine& e, Cursor& c, CallFrame* f) {
  std::string path = e.EvalString(c, f);
  WatchModuleMedia(e);
  Device midi = Midi(e);
  const std::string file = path.substr(0, path.find('\0'));
  e.SetResultInt(midi.Open(kMciDevtypeSequencer, &file) ? 1 : 0);
}

void MidiClose(Engine& e, Cursor&, CallFrame*) {
  Device midi = Midi(e);
  e.SetResultInt(midi.Close() ? 1 : 0);
}

void MidiGetMode(Engine& e, Cursor&, CallFrame*) {
  Device midi = Midi(e);
  e.SetResultInt(midi.Mode(false));
}

void MidiGetTime(Engine& e, Cursor& c, CallFrame* f) {
  int32_t mode = e.EvalInt(c, f);
  int32_t* minutes = e.RefIntVar(c, f);
  int32_t* seconds = e.RefIntVar(c, f);
  Device midi = Midi(e);
  uint32_t length = 0, position = 0;
  if (!midi.Status(kMciStatusLength, length) || !midi.Status(kMciStatusPosition, position)) {
    e.SetResultInt(0);
    return;
  }
  const uint32_t total = SecondsUp(length);
  const uint32_t played = SecondsDown(position);
  int32_t t = 0;
  switch (mode) {
    case kTimeTotal:
      t = static_cast<int32_t>(total);
      break;
    case kTimePlayed:
      t = static_cast<int32_t>(played);
      break;
    case kTimeLeft:
      t = Difference(total, played);
      break;
    default:
      break;
  }
  StoreTime(t, minutes, seconds);
  e.SetResultInt(1);
}

void MidiGetLastError(Engine& e, Cursor&, CallFrame*) {
  e.SetResultInt(static_cast<int32_t>(Devices(e).midiLastError));
}

void MidiGetErrorText(Engine& e, Cursor&, CallFrame*) {
  Device midi = Midi(e);
  e.SetResultString(midi.ErrorText());
}

void MidiControl(Engine& e, Cursor& c, CallFrame* f) {
  int32_t operation = e.EvalInt(c, f);
  Device midi = Midi(e);
  midi.Transport(operation);
  e.SetResultInt(midi.LastError() == 0 ? 1 : 0);
}

}  // namespace natives

}  // namespace pellamy
