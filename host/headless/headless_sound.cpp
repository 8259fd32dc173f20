/*
 * Turns each sound call into one line appended to requests, in call order, and answers false
 * wherever the call has a result.
 */
#include "host/headless/headless_sound.h"

#include <cstdio>

namespace pellamy {

bool HeadlessSoundService::SpeakerTone(uint32_t frequency, uint32_t duration) {
  requests.push_back("tone " + std::to_string(frequency) + " " + std::to_string(duration));
  return false;
}

bool HeadlessSoundService::AlertSound(uint32_t type) {
  char hex[16];
  // Eight hex digits, the prefix and the final NUL fit in 16 bytes; type 48 is kept as 0x30.
  std::snprintf(hex, sizeof(hex), "0x%X", static_cast<unsigned>(type));
  requests.push_back(std::string("alert ") + hex);
  return false;
}

bool HeadlessSoundService::PlayWaveImage(const uint8_t* /*data*/) {
  // The bytes are not read, so the line is the same for each image.
  requests.push_back("wave-image");
  return false;
}

bool HeadlessSoundService::PlayWaveFile(const std::string& path) {
  requests.push_back("wave-file " + path);
  return false;
}

void HeadlessSoundService::StopWave() { requests.push_back("stop"); }

void HeadlessSoundService::StopWaveFromBlock(const uint8_t* /*begin*/, size_t /*size*/) {
  requests.push_back("stop-block");
}

}  // namespace pellamy
