/*
 * Turns a media error code into its English text by a linear search through a constant table. The
 * result tells a known code from an unknown one, so callers need not inspect the text.
 */
#include "host/portable/mci_error_text.h"

#include "host/media.h"

namespace pellamy {
namespace {

// The text points to a string literal, which lives as long as the program, so rows own nothing and
// need no cleanup.
struct ErrorTextRow {
  uint32_t code;
  const char* text;
};

// The platform's own wording (English system), as mciGetErrorString gives it.
constexpr ErrorTextRow kErrorTexts[] = {
    {kMciErrInvalidDeviceId,
     "Invalid MCI device ID. Use the ID returned when opening the MCI device."},
    {kMciErrUnrecognizedCommand, "The driver cannot recognize the specified command."},
    {kMciErrHardware,
     "There is a problem with your media device. Make sure it is working correctly or contact "
     "the device manufacturer."},
    {kMciErrCannotLoadDriver,
     "There is an undetectable problem in loading the specified device driver."},
    {kMciErrMissingParameter, "The specified command requires a parameter. Please supply one."},
    {kMciErrFileNotFound,
     "Cannot find the specified file. Make sure the path and filename are correct."},
    {kMciErrOutOfRange, "The specified parameter is out of range for the specified command."},
    {kMciErrFlagsNotCompatible, "The specified parameters cannot be used together."},
    {kMciErrBadConstant, "The specified parameter is invalid for this command."},
    {kMciErrBadTimeFormat,
     "The specified value for the time format is invalid. Refer to the MCI documentation for "
     "valid formats."},
    {kMciErrInvalidFile,
     "The specified file cannot be played on the specified MCI device. The file may be corrupt, "
     "or not in the correct format."},
    {kMciErrFilenameRequired,
     "The filename is invalid. Make sure the filename is not longer than 8 characters, followed "
     "by a period and an extension."},
    {kMciErrSeqDivIncompatible,
     "The time formats of the \"song pointer\" and SMPTE are mutually exclusive. You can't use "
     "them together."},
    {kMciErrSeqPortInUse,
     "The specified MIDI port is already in use. Wait until it is free, and then try again."},
    {kMciErrSeqNoMidiPresent,
     "The system has no installed MIDI devices. Use the Drivers option from the Control Panel to "
     "install a MIDI driver."},
};

}  // namespace

bool MciErrorText(uint32_t code, std::string& text) {
  // The first matching row wins: a second row for the same code would never be reached, and
  // otherwise the order of the rows has no effect.
  for (const ErrorTextRow& row : kErrorTexts) {
    if (row.code == code) {
      text = row.text;
      return true;
    }
  }
  // Without this, a string reused from an earlier call would keep its old text: after
  // kMciErrHardware, an unknown code would still show the media device message.
  text.clear();
  return false;
}

}  // namespace pellamy
