#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/media.h"
#include "host/portable/no_device_media.h"

namespace pellamy {

// Media on a machine without CD drive or MIDI device: every command is
// answered as the no-device service answers it, and kept in `requests`,
// one line each with its device, command and result ("device 0 open type
// 523 \"song.mid\" -> 343", "device 3 play -> 257"), so that tests and the
// runner can tell what a script asked for.
class HeadlessMediaService final : public MediaService {
 public:
  uint32_t SendCommand(uint32_t device, uint32_t command, uint32_t flags,
                       MediaParams& params) override;
  bool ErrorText(uint32_t code, std::string& text) override;

  std::vector<std::string> requests;

 private:
  NoDeviceMediaService devices_;
};

}  // namespace pellamy
