#pragma once
#include <string>

#include "host/media.h"

namespace pellamy {

// The media service of a machine without CD drive and without MIDI device,
// answering with the platform's codes for that case: opening the CD audio
// device cannot load its driver, opening the sequencer finds no MIDI
// device (or, before that, no file), and every other command meets a
// device id that is not open. Also the null media service of a host that
// offers none (NullMedia).
class NoDeviceMediaService final : public MediaService {
 public:
  uint32_t SendCommand(uint32_t device, uint32_t command, uint32_t flags,
                       MediaParams& params) override;
  // The platform's texts for the codes this service gives.
  bool ErrorText(uint32_t code, std::string& text) override;
};

}  // namespace pellamy
