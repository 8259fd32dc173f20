#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/sound.h"

namespace pellamy {

// Sounds on a machine without a sound device: every request plays nothing
// and reports failure, as the platform does there. Each request is kept in
// `requests`, one line each ("tone 440 200", "alert 0x30", "wave-image",
// "wave-file PATH", "stop", "stop-block"), so that tests and the runner can
// tell what a user would have heard.
class HeadlessSoundService final : public SoundService {
 public:
  bool SpeakerTone(uint32_t frequency, uint32_t duration) override;
  bool AlertSound(uint32_t type) override;
  bool PlayWaveImage(const uint8_t* data) override;
  bool PlayWaveFile(const std::string& path) override;
  void StopWave() override;
  void StopWaveFromBlock(const uint8_t* begin, size_t size) override;

  std::vector<std::string> requests;
};

}  // namespace pellamy
