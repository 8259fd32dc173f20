/*
 * Plays one MIDI song at a time through FluidSynth on the shared audio output, driven by commands
 * in the style of the platform's MCI sequencer. SendCommand checks the device id and dispatches;
 * Open reads the song and loads the synthesizer, and the other commands work on that song. Times
 * are kept in output frames and converted from and to the caller's time format at the edges.
 * Commands change the playing state under AudioOutput::Lock, while Mix, called by the output,
 * sends due events and moves position_ on. After a jump Chase must bring next_ and the synthesizer
 * into step with the new position_.
 */
#include "host/audio/synth_media.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#include "host/file_names.h"
#include "host/portable/mci_error_text.h"

namespace pellamy {
namespace {

constexpr int64_t kMicrosPerSecond = 1000000;
// A song pointer counts sixteenth notes: at 480 ticks per quarter, pointer 6 is tick 6 * 480 / 4 =
// 720.
constexpr int64_t kSixteenthsPerQuarter = 4;
// A MIDI file larger than this is not a song.
constexpr size_t kMidiFileMax = 16u << 20;
constexpr auto kPollPeriod = std::chrono::milliseconds(5);
constexpr int64_t kWaitSlackMs = 2000;

// Events round down to a frame while the song's length rounds up, so an event at the very end
// falls on or before the last position and Mix still sends it before stopping.
int64_t MicrosToFramesDown(int64_t micros) { return micros * kOutputRate / kMicrosPerSecond; }
int64_t MicrosToFramesUp(int64_t micros) {
  return (micros * kOutputRate + kMicrosPerSecond - 1) / kMicrosPerSecond;
}
// Rounding down undoes the rounding up in ToFrames: the result is at or less than one frame after
// the time given, so a millisecond position reads back unchanged.
int64_t FramesToMicros(int64_t frames) { return frames * kMicrosPerSecond / kOutputRate; }

// A result of 0 means the format is not an SMPTE one; callers test for it before they divide by
// the rate.
int SmpteRate(uint32_t format) {
  switch (format) {
    case kMciFormatSmpte24:
      return 24;
    case kMciFormatSmpte25:
      return 25;
    case kMciFormatSmpte30:
      return 30;
    default:
      return 0;
  }
}

// Runs once per process and silences warnings, information and debug output; errors keep
// FluidSynth's own handler. LoadSynth calls it before making any settings or synthesizer, which
// may already log.
void QuietLogs() {
  static const bool done = [] {
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
    fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    return true;
  }();
  (void)done;
}

}  // namespace

// The order is the order of preference, as LoadSynth keeps the first font that loads. Entries may
// be absent or appear twice; LoadSynth passes over what is not a regular file.
std::vector<std::string> StandardSoundFonts() {
  std::vector<std::string> fonts;
  // A variable set to an empty string counts as not set.
  if (const char* chosen = std::getenv("PELLAMY_SOUNDFONT"); chosen != nullptr && *chosen) {
    fonts.push_back(chosen);
  }
  // The system's choice first (Debian's alternatives), then any font there.
  for (const char* f :
       {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf3/default-GM.sf3",
        "/usr/share/soundfonts/default.sf2", "/usr/share/soundfonts/default.sf3"}) {
    fonts.push_back(f);
  }
  for (const char* folder :
       {"/usr/share/sounds/sf2", "/usr/share/sounds/sf3", "/usr/share/soundfonts"}) {
    std::vector<std::string> found;
    std::error_code ec;
    // With ec given, a missing folder yields an empty range instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      const std::string ext = entry.path().extension().string();
      if (ext == ".sf2" || ext == ".sf3") found.push_back(entry.path().string());
    }
    // Directory order is unspecified, so sorting keeps the chosen font the same from run to run.
    std::sort(found.begin(), found.end());
    fonts.insert(fonts.end(), found.begin(), found.end());
  }
  return fonts;
}

SynthMediaService::SynthMediaService(AudioOutput& output, std::vector<std::string> soundFonts)
    : output_(output), soundFonts_(std::move(soundFonts)) {
  // From here on the output knows this source, though no synthesizer exists yet; Active answers
  // false until LoadSynth has set synth_.
  output_.AddSource(*this);
}

SynthMediaService::~SynthMediaService() {
  // The output is closed first because Mix uses synth_. The synthesizer then goes before the
  // settings it was made from.
  output_.Close();
  if (synth_ != nullptr) delete_fluid_synth(synth_);
  if (settings_ != nullptr) delete_fluid_settings(settings_);
}

// Each candidate is built in local variables without the lock, since reading a large font can take
// long, and is published under it only when complete. It is then kept for later songs, so closing
// a song does not unload the font.
bool SynthMediaService::LoadSynth() {
  if (synth_ != nullptr) return true;
  QuietLogs();
  for (const std::string& font : soundFonts_) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(font, ec)) continue;
    fluid_settings_t* settings = new_fluid_settings();
    // Null settings do not depend on the font, so trying the next one would not help.
    if (settings == nullptr) return false;
    fluid_settings_setnum(settings, "synth.sample-rate", kOutputRate);
    fluid_synth_t* synth = new_fluid_synth(settings);
    if (synth != nullptr && fluid_synth_sfload(synth, font.c_str(), 1) != FLUID_FAILED) {
      AudioOutput::Lock lock(output_);
      settings_ = settings;
      synth_ = synth;
      return true;
    }
    if (synth != nullptr) delete_fluid_synth(synth);
    delete_fluid_settings(settings);
  }
  return false;
}

bool SynthMediaService::ErrorText(uint32_t code, std::string& text) {
  return MciErrorText(code, text);
}

uint32_t SynthMediaService::SendCommand(uint32_t device, uint32_t command, uint32_t flags,
                                        MediaParams& params) {
  if (command == kMciOpen) return Open(flags, params);
  // An id_ of 0 means nothing is open, so it is tested first, or device 0 would match it. As Open
  // sets id_ only after LoadSynth succeeds, the commands below can rely on synth_ being there.
  if (id_ == 0 || device != id_) return kMciErrInvalidDeviceId;
  switch (command) {
    case kMciClose:
      Close();
      return 0;
    case kMciPlay:
      return Play(flags, params);
    case kMciSeek:
      return Seek(flags, params);
    case kMciStop:
    case kMciPause: {
      AudioOutput::Lock lock(output_);
      // Pausing a stopped song leaves it stopped. Position and next_ are kept in both cases, so a
      // Play without kMciFrom goes on from there.
      if (command == kMciPause && mode_ != kMciModePlay) return 0;
      mode_ = command == kMciStop ? kMciModeStop : kMciModePause;
      // The notes are released rather than cut; Mix renders their fading until no voice is left.
      // Channel -1 means all channels.
      fluid_synth_all_notes_off(synth_, -1);
      return 0;
    }
    case kMciSet:
      return SetFormat(flags, params);
    case kMciStatus:
      return Status(flags, params);
    default:
      return kMciErrUnrecognizedCommand;
  }
}

// The order of the checks decides which error is reported: a missing file comes before a port in
// use, that before a missing device or font, and unusable contents come last. Nothing of the song
// state changes until the new song has parsed.
uint32_t SynthMediaService::Open(uint32_t flags, MediaParams& params) {
  if (params.deviceType != kMciDevtypeSequencer) return kMciErrCannotLoadDriver;
  if ((flags & kMciOpenElement) == 0) return kMciErrFilenameRequired;
  std::vector<uint8_t> bytes;
  const FileReadResult read =
      params.element.empty()
          ? FileReadResult::Missing
          : files_.ReadFile(RuleFormToNative(ScriptNameToPlatform(params.element)), kMidiFileMax,
                            bytes);
  if (read == FileReadResult::Missing || read == FileReadResult::NotRegular ||
      read == FileReadResult::Unopenable) {
    return kMciErrFileNotFound;
  }
  if (id_ != 0) return kMciErrSeqPortInUse;
  // Without a device to play on, or a sound font, there is no sequencer.
  if (!output_.Open() || !LoadSynth()) return kMciErrSeqNoMidiPresent;
  if (read != FileReadResult::Read) return kMciErrInvalidFile;
  MidiSong song;
  if (!song.Parse(bytes.data(), bytes.size())) return kMciErrInvalidFile;

  AudioOutput::Lock lock(output_);
  song_ = std::move(song);
  mode_ = kMciModeStop;
  timeFormat_ = kMciFormatMilliseconds;
  // Chase reads song_, so it must follow the move above. At 0 it resets the synthesizer and sets
  // next_ to the first event.
  Chase(0);
  position_ = 0;
  until_ = 0;
  id_ = nextId_++;
  // When the counter wraps it skips 0, which stands for no open device.
  if (nextId_ == 0) nextId_ = 1;
  params.deviceId = id_;
  return 0;
}

void SynthMediaService::Close() {
  AudioOutput::Lock lock(output_);
  mode_ = kMciModeStop;
  // Unlike the notes-off of a stop, this cuts the voices at once, so nothing of the closed song
  // rings on.
  fluid_synth_all_sounds_off(synth_, -1);
  song_ = MidiSong();
  next_ = 0;
  position_ = 0;
  id_ = 0;
}

int64_t SynthMediaService::LengthFrames() const { return MicrosToFramesUp(song_.LengthMicros()); }

bool SynthMediaService::ToFrames(uint32_t value, int64_t& frames) const {
  int64_t micros = 0;
  if (timeFormat_ == kMciFormatMilliseconds) {
    micros = static_cast<int64_t>(value) * 1000;
  } else if (timeFormat_ == kMciSeqFormatSongPointer) {
    micros = song_.TickToMicros(static_cast<int64_t>(value) * song_.TicksPerQuarter() /
                                kSixteenthsPerQuarter);
  } else if (const int rate = SmpteRate(timeFormat_); rate != 0) {
    // The bytes from the lowest up are hours, minutes, seconds and frames. At 25 frames per second
    // 0x05030201 is 1:02:03 and 5 frames: 3723 * 25 + 5 = 93080 frames, or 3723.2 seconds. Hours
    // have no limit here; callers compare the result with the song's length.
    const uint32_t h = value & 0xFF, m = value >> 8 & 0xFF, s = value >> 16 & 0xFF, f = value >> 24;
    if (m >= 60 || s >= 60 || f >= static_cast<uint32_t>(rate)) return false;
    const int64_t count = (static_cast<int64_t>(h) * 3600 + m * 60 + s) * rate + f;
    micros = count * kMicrosPerSecond / rate;
  } else {
    return false;
  }
  frames = MicrosToFramesUp(micros);
  return true;
}

uint32_t SynthMediaService::FromFrames(int64_t frames) const {
  // The length is given from the song's own time, so that it is not a
  // frame's rounding longer.
  const int64_t micros = frames >= LengthFrames() ? song_.LengthMicros() : FramesToMicros(frames);
  if (timeFormat_ == kMciSeqFormatSongPointer) {
    // The division cannot be by zero: SetFormat accepts this format only for songs with ticks per
    // quarter, and Open goes back to milliseconds.
    return static_cast<uint32_t>(song_.MicrosToTick(micros) * kSixteenthsPerQuarter /
                                 song_.TicksPerQuarter());
  }
  if (const int rate = SmpteRate(timeFormat_); rate != 0) {
    const int64_t count = micros * rate / kMicrosPerSecond;
    const int64_t seconds = count / rate;
    return static_cast<uint32_t>((seconds / 3600) & 0xFF) |
           static_cast<uint32_t>(seconds / 60 % 60) << 8 |
           static_cast<uint32_t>(seconds % 60) << 16 | static_cast<uint32_t>(count % rate) << 24;
  }
  return static_cast<uint32_t>(micros / 1000);
}

uint32_t SynthMediaService::Play(uint32_t flags, const MediaParams& params) {
  int64_t from = 0, to = 0;
  {
    AudioOutput::Lock lock(output_);
    const int64_t length = LengthFrames();
    from = position_;
    to = length;
    if ((flags & kMciFrom) != 0 && !ToFrames(params.from, from)) return kMciErrOutOfRange;
    if ((flags & kMciTo) != 0 && !ToFrames(params.to, to)) return kMciErrOutOfRange;
    // The checks come before any change, so a refused Play leaves the current playing as it was.
    // Equal ends are allowed: after the song's end, a Play without kMciFrom succeeds and Mix stops
    // it at once.
    if (from > length || to > length || to < from) return kMciErrOutOfRange;
    // Only an explicit start needs Chase; otherwise next_ and the synthesizer's controllers still
    // match position_.
    if ((flags & kMciFrom) != 0) {
      Chase(from);
      position_ = from;
    }
    until_ = to;
    mode_ = kMciModePlay;
  }
  if (!output_.Open()) {
    AudioOutput::Lock lock(output_);
    mode_ = kMciModeStop;
    return kMciErrHardware;
  }
  if ((flags & kMciWait) != 0) {
    // The limit is the playing time plus the slack, so a 3 second stretch waits at most about 5
    // seconds if the device stops asking for sound. Reaching it still returns 0.
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(FramesToMicros(to - from) / 1000 + kWaitSlackMs);
    while (std::chrono::steady_clock::now() < until) {
      {
        // The lock is held just for this look at the mode, so that Mix can run between polls. A
        // stop or pause from another thread ends the wait too.
        AudioOutput::Lock lock(output_);
        if (mode_ != kMciModePlay) break;
      }
      std::this_thread::sleep_for(kPollPeriod);
    }
  }
  return 0;
}

uint32_t SynthMediaService::Seek(uint32_t flags, const MediaParams& params) {
  const int given =
      ((flags & kMciTo) != 0) + ((flags & kMciSeekToStart) != 0) + ((flags & kMciSeekToEnd) != 0);
  if (given == 0) return kMciErrMissingParameter;
  if (given > 1) return kMciErrFlagsNotCompatible;
  AudioOutput::Lock lock(output_);
  // The initial 0 serves kMciSeekToStart, which needs no branch of its own.
  int64_t target = 0;
  if ((flags & kMciSeekToEnd) != 0) target = LengthFrames();
  if ((flags & kMciTo) != 0 && (!ToFrames(params.to, target) || target > LengthFrames())) {
    return kMciErrOutOfRange;
  }
  // A seek ends playing, as the platform's sequencer does.
  mode_ = kMciModeStop;
  Chase(target);
  position_ = target;
  return 0;
}

uint32_t SynthMediaService::SetFormat(uint32_t flags, const MediaParams& params) {
  if ((flags & kMciSetTimeFormat) == 0) return kMciErrMissingParameter;
  const uint32_t f = params.timeFormat;
  // Songs timed in quarter notes take song pointers and the others SMPTE formats; milliseconds
  // suit both.
  const bool quarterNotes = song_.TicksPerQuarter() != 0;
  if (f == kMciSeqFormatSongPointer) {
    if (!quarterNotes) return kMciErrSeqDivIncompatible;
  } else if (SmpteRate(f) != 0) {
    if (quarterNotes) return kMciErrSeqDivIncompatible;
  } else if (f != kMciFormatMilliseconds) {
    return kMciErrBadTimeFormat;
  }
  AudioOutput::Lock lock(output_);
  timeFormat_ = f;
  return 0;
}

uint32_t SynthMediaService::Status(uint32_t flags, MediaParams& params) {
  if ((flags & kMciStatusItem) == 0) return kMciErrMissingParameter;
  // The sequencer is one track.
  if ((flags & kMciTrack) != 0 && params.track != 1) return kMciErrOutOfRange;
  AudioOutput::Lock lock(output_);
  switch (params.item) {
    case kMciStatusLength:
      params.value = FromFrames(LengthFrames());
      return 0;
    case kMciStatusPosition: {
      // A position asked for a track means where that track begins, which is 0 here.
      const bool start = (flags & (kMciStatusStart | kMciTrack)) != 0;
      params.value = FromFrames(start ? 0 : position_);
      return 0;
    }
    case kMciStatusNumberOfTracks:
    case kMciStatusCurrentTrack:
    case kMciStatusMediaPresent:
    case kMciStatusReady:
      params.value = 1;
      return 0;
    case kMciStatusMode:
      params.value = mode_;
      return 0;
    case kMciStatusTimeFormat:
      params.value = timeFormat_;
      return 0;
    default:
      return kMciErrBadConstant;
  }
}

void SynthMediaService::Send(const MidiEvent& e) {
  const int channel = e.status & 0x0F;
  switch (e.status & 0xF0) {
    case 0x80:
      fluid_synth_noteoff(synth_, channel, e.data1);
      break;
    case 0x90:
      // In MIDI a note-on with velocity 0 is a note-off.
      if (e.data2 == 0) {
        fluid_synth_noteoff(synth_, channel, e.data1);
      } else {
        fluid_synth_noteon(synth_, channel, e.data1, e.data2);
      }
      break;
    case 0xA0:
      fluid_synth_key_pressure(synth_, channel, e.data1, e.data2);
      break;
    case 0xB0:
      fluid_synth_cc(synth_, channel, e.data1, e.data2);
      break;
    case 0xC0:
      fluid_synth_program_change(synth_, channel, e.data1);
      break;
    case 0xD0:
      fluid_synth_channel_pressure(synth_, channel, e.data1);
      break;
    case 0xE0:
      // The bend has 14 bits, data2 holding the upper seven: 64 and 0 give 8192, the centre.
      fluid_synth_pitch_bend(synth_, channel, e.data2 << 7 | e.data1);
      break;
    case 0xF0: {
      // The synthesizer takes a message without its framing bytes.
      std::vector<uint8_t> m = song_.Sysex(e.sysex);
      if (!m.empty() && m.front() == 0xF0) m.erase(m.begin());
      if (!m.empty() && m.back() == 0xF7) m.pop_back();
      if (!m.empty()) {
        fluid_synth_sysex(synth_, reinterpret_cast<const char*>(m.data()),
                          static_cast<int>(m.size()), nullptr, nullptr, nullptr, 0);
      }
      break;
    }
    default:
      break;
  }
}

// Resets the synthesizer and replays what came before the frame at, leaving out notes and key
// pressure, so that programs, controllers and bends are as if the song had played up to there.
// Events on that very frame are left for Mix. The caller holds the lock and sets position_ to the
// same frame.
void SynthMediaService::Chase(int64_t at) {
  fluid_synth_system_reset(synth_);
  const std::vector<MidiEvent>& events = song_.Events();
  next_ = 0;
  while (next_ < events.size() && MicrosToFramesDown(events[next_].micros) < at) {
    const uint8_t kind = events[next_].status & 0xF0;
    if (kind != 0x80 && kind != 0x90 && kind != 0xA0) Send(events[next_]);
    ++next_;
  }
}

// Stays true after a stop or pause while voices still fade, so that their tails are heard.
bool SynthMediaService::Active() const {
  return synth_ != nullptr &&
         (mode_ == kMciModePlay || fluid_synth_get_active_voice_count(synth_) > 0);
}

void SynthMediaService::Mix(float* out, int frames) {
  const std::vector<MidiEvent>& events = song_.Events();
  scratch_.resize(static_cast<size_t>(frames) * kOutputChannels);
  int done = 0;
  while (done < frames) {
    int64_t chunk = frames - done;
    if (mode_ == kMciModePlay) {
      // Once the due events are sent, the next one lies after position_, so the chunk below is at
      // least one frame and the loop moves on.
      while (next_ < events.size() && MicrosToFramesDown(events[next_].micros) <= position_) {
        Send(events[next_++]);
      }
      if (position_ >= until_) {
        mode_ = kMciModeStop;
        fluid_synth_all_notes_off(synth_, -1);
        // Nothing was rendered yet; the next pass takes the other branch and fills the rest with
        // the fading notes, or leaves it untouched if there are none.
        continue;
      }
      chunk = std::min(chunk, until_ - position_);
      if (next_ < events.size()) {
        // Ending the chunk at the next event starts it on its exact frame: with 512 frames wanted
        // at position 1000 and an event at 1200, 200 frames are rendered, the event is sent, and
        // 312 follow.
        chunk = std::min(chunk, MicrosToFramesDown(events[next_].micros) - position_);
      }
    } else if (fluid_synth_get_active_voice_count(synth_) == 0) {
      break;
    }
    float* at = scratch_.data();
    // FluidSynth overwrites its target, so it writes to scratch_, left and right interleaved, and
    // the result is added to what other sources put in out.
    fluid_synth_write_float(synth_, static_cast<int>(chunk), at, 0, 2, at, 1, 2);
    for (int64_t i = 0; i < chunk * kOutputChannels; ++i) out[done * kOutputChannels + i] += at[i];
    // Fading after a stop or pause does not move the song on.
    if (mode_ == kMciModePlay) position_ += chunk;
    done += static_cast<int>(chunk);
  }
}

}  // namespace pellamy
