/*
 * Answers media commands with error codes alone, looking up the sequencer's file first so that a
 * missing file is reported ahead of the missing MIDI device.
 */
#include "host/portable/no_device_media.h"

#include <filesystem>
#include <system_error>

#include "host/portable/mci_error_text.h"
#include "host/text.h"

namespace pellamy {
namespace {

// A folder, or a file system error while looking, counts as no file; passing ec makes such an
// error a false result instead of an exception.
bool FileExists(const std::string& cp932Path) {
#ifdef _WIN32
  const std::string& path = cp932Path;  // narrow paths are the ANSI code page's
#else
  const std::string path = Cp932ToUtf8(cp932Path);
#endif
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

uint32_t NoDeviceMediaService::SendCommand(uint32_t /*device*/, uint32_t command, uint32_t flags,
                                           MediaParams& params) {
  // No open succeeds here, so no device id can be valid.
  if (command != kMciOpen) return kMciErrInvalidDeviceId;
  if (params.deviceType == kMciDevtypeSequencer && (flags & kMciOpenElement) != 0 &&
      !FileExists(params.element)) {
    return kMciErrFileNotFound;
  }
  return params.deviceType == kMciDevtypeSequencer ? kMciErrSeqNoMidiPresent
                                                   : kMciErrCannotLoadDriver;
}

bool NoDeviceMediaService::ErrorText(uint32_t code, std::string& text) {
  return MciErrorText(code, text);
}

}  // namespace pellamy
