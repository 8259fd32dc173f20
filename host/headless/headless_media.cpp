/*
 * Passes media commands to devices_ and logs each as one line of text in requests. The line joins
 * the question, taken from the parameters before the call, with the answer, taken from the result
 * and the parameters after it. For example, a status query can read "device 1 status item 1 -> 0
 * value 4".
 */
#include "host/headless/headless_media.h"

#include <cstdio>

namespace pellamy {
namespace {

std::string CommandName(uint32_t command) {
  switch (command) {
    case kMciOpen:
      return "open";
    case kMciClose:
      return "close";
    case kMciPlay:
      return "play";
    case kMciSeek:
      return "seek";
    case kMciStop:
      return "stop";
    case kMciPause:
      return "pause";
    case kMciSet:
      return "set";
    case kMciStatus:
      return "status";
    default: {
      // Sixteen bytes suffice: "0x", at most eight digits for a 32-bit value and the closing NUL.
      char hex[16];
      std::snprintf(hex, sizeof(hex), "0x%X", static_cast<unsigned>(command));
      return std::string("command ") + hex;
    }
  }
}

// What the command asks, from the parameters it reads.
std::string Arguments(uint32_t command, uint32_t flags, const MediaParams& p) {
  std::string s;
  switch (command) {
    case kMciOpen:
      s = " type " + std::to_string(p.deviceType);
      // The element is logged only when its flag is set, since the flag says that the field is in
      // use.
      if ((flags & kMciOpenElement) != 0) s += " \"" + p.element + "\"";
      break;
    case kMciSeek:
      // Each test assigns rather than appends, so with several flags the last one wins and a
      // target position hides start and end.
      if ((flags & kMciSeekToStart) != 0) s = " start";
      if ((flags & kMciSeekToEnd) != 0) s = " end";
      if ((flags & kMciTo) != 0) s = " to " + std::to_string(p.to);
      break;
    case kMciSet:
      if ((flags & kMciSetTimeFormat) != 0) s = " time-format " + std::to_string(p.timeFormat);
      break;
    case kMciStatus:
      s = " item " + std::to_string(p.item);
      if ((flags & kMciTrack) != 0) s += " track " + std::to_string(p.track);
      if ((flags & kMciStatusStart) != 0) s += " start";
      break;
    default:
      break;
  }
  return s;
}

}  // namespace

uint32_t HeadlessMediaService::SendCommand(uint32_t device, uint32_t command, uint32_t flags,
                                           MediaParams& params) {
  // Built before the call because SendCommand takes params by reference and may change them.
  const std::string asked = "device " + std::to_string(device) + " " + CommandName(command) +
                            Arguments(command, flags, params);
  const uint32_t result = devices_.SendCommand(device, command, flags, params);
  std::string answer = " -> " + std::to_string(result);
  // The device id and the value are results, so they are logged only when the command returned 0.
  if (result == 0 && command == kMciOpen) answer += " device " + std::to_string(params.deviceId);
  if (result == 0 && command == kMciStatus) answer += " value " + std::to_string(params.value);
  requests.push_back(asked + answer);
  return result;
}

bool HeadlessMediaService::ErrorText(uint32_t code, std::string& text) {
  return devices_.ErrorText(code, text);
}

}  // namespace pellamy
