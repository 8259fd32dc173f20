#pragma once
// The media service of the Linux host: a MIDI sequencer that plays a file
// through a General MIDI synthesizer into the shared audio output, with
// the platform's commands, modes, time formats and codes. There is no CD
// audio device.
#include <fluidsynth.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/audio/audio_output.h"
#include "host/audio/midi_song.h"
#include "host/files.h"
#include "host/media.h"

namespace pellamy {

// Where Debian's General MIDI sound fonts are, in the order they are tried
// (PELLAMY_SOUNDFONT, when set, comes first).
std::vector<std::string> StandardSoundFonts();

class SynthMediaService final : public MediaService, public AudioSource {
 public:
  // soundFonts: the files tried in order when the sequencer first opens.
  SynthMediaService(AudioOutput& output, std::vector<std::string> soundFonts);
  ~SynthMediaService() override;
  SynthMediaService(const SynthMediaService&) = delete;
  SynthMediaService& operator=(const SynthMediaService&) = delete;

  uint32_t SendCommand(uint32_t device, uint32_t command, uint32_t flags,
                       MediaParams& params) override;
  bool ErrorText(uint32_t code, std::string& text) override;

  void Mix(float* out, int frames) override;
  bool Active() const override;

 private:
  bool LoadSynth();
  uint32_t Open(uint32_t flags, MediaParams& params);
  uint32_t Play(uint32_t flags, const MediaParams& params);
  uint32_t Seek(uint32_t flags, const MediaParams& params);
  uint32_t Status(uint32_t flags, MediaParams& params);
  uint32_t SetFormat(uint32_t flags, const MediaParams& params);
  void Close();

  // Times of the current format, to and from output frames.
  bool ToFrames(uint32_t value, int64_t& frames) const;
  uint32_t FromFrames(int64_t frames) const;
  int64_t LengthFrames() const;
  // Puts the synthesizer in the state the song has at frame `at`: every
  // note off, every controller and program the song set before it again.
  void Chase(int64_t at);
  void Send(const MidiEvent& e);

  AudioOutput& output_;
  std::vector<std::string> soundFonts_;
  SystemFileService files_;
  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;

  // The open sequencer (id 0: none). The fields below the id are shared
  // with the audio thread and changed only under the output's lock.
  uint32_t id_ = 0;
  uint32_t nextId_ = 1;
  uint32_t timeFormat_ = kMciFormatMilliseconds;
  MidiSong song_;
  uint32_t mode_ = kMciModeStop;
  int64_t position_ = 0;  // output frames from the start
  int64_t until_ = 0;     // playing stops here
  size_t next_ = 0;       // first event not yet sent
  std::vector<float> scratch_;
};

}  // namespace pellamy
