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

// The host's sound and media services when this machine has an audio
// device (audio then keeps them); otherwise host keeps the ones it has
// (the no-device services) and audio stays empty. The device itself opens
// only when something plays.
void InstallHostAudio(Host& host, std::unique_ptr<HostAudio>& audio);

}  // namespace pellamy
