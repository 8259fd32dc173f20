/*
 * Wires both services to one shared output and lends the host pointers to them.
 */
#include "host/audio/host_audio.h"

namespace pellamy {

HostAudio::HostAudio(std::vector<std::string> soundFonts)
    : sound(output), media(output, std::move(soundFonts)) {}

// Ends audio callbacks before the members they mix are destroyed.
HostAudio::~HostAudio() { output.Close(); }

void InstallHostAudio(Host& host, std::unique_ptr<HostAudio>& audio) {
  audio = std::make_unique<HostAudio>();
  host.sound = &audio->sound;
  host.media = &audio->media;
}

}  // namespace pellamy
