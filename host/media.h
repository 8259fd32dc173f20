#pragma once
#include <cstdint>
#include <string>

namespace pellamy {

// The platform's media control service: devices addressed by id, driven by
// numbered commands with flags and a parameter block. The values are the
// platform's, so that codes shown to scripts are the platform's own.
//
// ┌─────────────────────────────────────────────────────────────────────┐
// │ command   flags that matter                 parameters read/written │
// │ Open      OpenType|OpenTypeId [|OpenElement] deviceType, element →  │
// │                                               deviceId              │
// │ Close     Wait                               —                      │
// │ Play      [From] [|To] (none: to the end;    from, to               │
// │           returns at once)                                          │
// │ Seek      To | SeekToStart | SeekToEnd       to                     │
// │ Stop      Wait                               —                      │
// │ Pause     Wait                               —                      │
// │ Set       SetTimeFormat                      timeFormat             │
// │ Status    StatusItem [|Track] [|StatusStart] item, track → value    │
// └─────────────────────────────────────────────────────────────────────┘
// Every command but Play is sent with Wait. Positions and lengths are in
// milliseconds once the time format is set to milliseconds.
inline constexpr uint32_t kMciOpen = 0x803;
inline constexpr uint32_t kMciClose = 0x804;
inline constexpr uint32_t kMciPlay = 0x806;
inline constexpr uint32_t kMciSeek = 0x807;
inline constexpr uint32_t kMciStop = 0x808;
inline constexpr uint32_t kMciPause = 0x809;
inline constexpr uint32_t kMciSet = 0x80D;
inline constexpr uint32_t kMciStatus = 0x814;

inline constexpr uint32_t kMciWait = 0x2;
inline constexpr uint32_t kMciFrom = 0x4;
inline constexpr uint32_t kMciTo = 0x8;
inline constexpr uint32_t kMciTrack = 0x10;
inline constexpr uint32_t kMciStatusItem = 0x100;
inline constexpr uint32_t kMciStatusStart = 0x200;
inline constexpr uint32_t kMciSeekToStart = 0x100;
inline constexpr uint32_t kMciSeekToEnd = 0x200;
inline constexpr uint32_t kMciSetTimeFormat = 0x400;
inline constexpr uint32_t kMciOpenElement = 0x200;
inline constexpr uint32_t kMciOpenTypeId = 0x1000;
inline constexpr uint32_t kMciOpenType = 0x2000;

inline constexpr uint32_t kMciStatusLength = 1;
inline constexpr uint32_t kMciStatusPosition = 2;
inline constexpr uint32_t kMciStatusNumberOfTracks = 3;
inline constexpr uint32_t kMciStatusMode = 4;
inline constexpr uint32_t kMciStatusMediaPresent = 5;
inline constexpr uint32_t kMciStatusTimeFormat = 6;
inline constexpr uint32_t kMciStatusReady = 7;
inline constexpr uint32_t kMciStatusCurrentTrack = 8;

inline constexpr uint32_t kMciModeStop = 525;
inline constexpr uint32_t kMciModePlay = 526;
inline constexpr uint32_t kMciModePause = 529;
inline constexpr uint32_t kMciModeOpen = 530;

inline constexpr uint32_t kMciDevtypeCdAudio = 516;
inline constexpr uint32_t kMciDevtypeSequencer = 523;

inline constexpr uint32_t kMciFormatMilliseconds = 0;
// SMPTE times packed as hours | minutes << 8 | seconds << 16 | frames << 24.
inline constexpr uint32_t kMciFormatSmpte24 = 4;
inline constexpr uint32_t kMciFormatSmpte25 = 5;
inline constexpr uint32_t kMciFormatSmpte30 = 6;
// Sixteenth notes from the start of a song (a song position pointer).
inline constexpr uint32_t kMciSeqFormatSongPointer = 0x4001;

// Error codes the host itself relies on or its services give (0 is success).
inline constexpr uint32_t kMciErrInvalidDeviceId = 257;
inline constexpr uint32_t kMciErrUnrecognizedCommand = 261;
inline constexpr uint32_t kMciErrHardware = 262;
inline constexpr uint32_t kMciErrCannotLoadDriver = 266;
inline constexpr uint32_t kMciErrMissingParameter = 273;
inline constexpr uint32_t kMciErrFileNotFound = 275;
inline constexpr uint32_t kMciErrOutOfRange = 282;
inline constexpr uint32_t kMciErrFlagsNotCompatible = 284;
inline constexpr uint32_t kMciErrBadConstant = 290;
inline constexpr uint32_t kMciErrBadTimeFormat = 293;
inline constexpr uint32_t kMciErrInvalidFile = 296;
inline constexpr uint32_t kMciErrFilenameRequired = 304;
inline constexpr uint32_t kMciErrSeqDivIncompatible = 336;
inline constexpr uint32_t kMciErrSeqPortInUse = 337;
inline constexpr uint32_t kMciErrSeqNoMidiPresent = 343;

// Longest error text, less its NUL.
inline constexpr size_t kMciErrorTextMax = 255;

// The parameter block of one command; each command reads and writes only
// the fields its row above names.
struct MediaParams {
  uint32_t deviceType = 0;  // Open: the type id
  std::string element;      // Open: the file (cp932)
  uint32_t deviceId = 0;    // Open: the new device
  uint32_t item = 0;        // Status
  uint32_t track = 0;       // Status with kMciTrack
  uint32_t value = 0;       // Status: the answer
  uint32_t from = 0;        // Play with kMciFrom
  uint32_t to = 0;          // Seek and Play with kMciTo
  uint32_t timeFormat = 0;  // Set
};

class MediaService {
 public:
  virtual ~MediaService() = default;

  // Sends a command to a device (device 0 for Open) and returns the
  // platform's code: 0 for success. A device that is not open rejects
  // everything with kMciErrInvalidDeviceId.
  virtual uint32_t SendCommand(uint32_t device, uint32_t command, uint32_t flags,
                               MediaParams& params) = 0;
  // The platform's text for an error code (cp932, at most kMciErrorTextMax
  // bytes); false, text empty, for a code it does not know.
  virtual bool ErrorText(uint32_t code, std::string& text) = 0;
};

}  // namespace pellamy
