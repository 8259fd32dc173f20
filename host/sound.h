#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace pellamy {

// Alert sounds, with the platform's values: a kind of alert names the sound
// the user has chosen for it.
inline constexpr uint32_t kAlertSpeaker = 0xFFFFFFFF;  // the computer's own beep
inline constexpr uint32_t kAlertAsterisk = 0x40;
inline constexpr uint32_t kAlertExclamation = 0x30;
inline constexpr uint32_t kAlertHand = 0x10;
inline constexpr uint32_t kAlertQuestion = 0x20;
inline constexpr uint32_t kAlertDefault = 0x00;

// Wave-playback flags, with the platform's values.
inline constexpr uint32_t kSoundSync = 0x0;
inline constexpr uint32_t kSoundAsync = 0x1;
inline constexpr uint32_t kSoundNoDefault = 0x2;
inline constexpr uint32_t kSoundMemory = 0x4;
inline constexpr uint32_t kSoundLoop = 0x8;     // with kSoundAsync only
inline constexpr uint32_t kSoundNoStop = 0x10;  // fail rather than end the sound that plays
inline constexpr uint32_t kSoundFileName = 0x20000;

// Sounds. At most one wave sound plays at a time, asynchronously; starting
// one ends the one that plays. Failures (no device, a bad wave, a missing
// file) play nothing and are only reported by the false results.
class SoundService {
 public:
  virtual ~SoundService() = default;

  // A tone of frequency hertz for duration milliseconds.
  virtual bool SpeakerTone(uint32_t frequency, uint32_t duration) = 0;
  // One of the kAlert sounds.
  virtual bool AlertSound(uint32_t type) = 0;
  // Plays a whole RIFF WAVE file image from memory, which must stay valid
  // until the sound has ended or StopWaveFromBlock has run; its own header
  // delimits it.
  virtual bool PlayWaveImage(const uint8_t* data) = 0;
  // Plays a wave file by path (cp932, relative to the current folder),
  // never a substitute sound.
  virtual bool PlayWaveFile(const std::string& path) = 0;
  // Ends any wave sound.
  virtual void StopWave() = 0;
  // Ends the wave sound if it plays from memory inside [begin, begin + size):
  // called before that memory is freed. A sound from elsewhere plays on.
  virtual void StopWaveFromBlock(const uint8_t* begin, size_t size) = 0;
};

}  // namespace pellamy
