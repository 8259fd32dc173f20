#pragma once
// Sound and music for a desktop host: the wave, tone and alert sounds and
// the MIDI sequencer on one audio output.
#include <memory>

#include "host/audio/audio_output.h"
#include "host/audio/sdl_sound.h"
#include "host/audio/synth_media.h"
#include "host/host.h"

namespace pellamy {

class HostAudio {
 public:
  explicit HostAudio(std::vector<std::string> soundFonts = StandardSoundFonts());
  ~HostAudio();
  HostAudio(const HostAudio&) = delete;
  HostAudio& operator=(const HostAudio&) = delete;

  AudioOutput output;
  SdlSoundService sound;
  SynthMediaService media;
};

// Makes audio the host's sound and media services. Nothing is asked of the
// sound system until something plays: the device opens then, and while
// there is none the services answer as on a machine without devices
// (silence; the sequencer has no MIDI device).
void InstallHostAudio(Host& host, std::unique_ptr<HostAudio>& audio);

}  // namespace pellamy
