#pragma once
// Wave sounds, tones and alert sounds on the shared audio output. One wave
// sound plays at a time (a new one ends it); tones play beside it.
#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/audio/audio_output.h"
#include "host/audio/wave_image.h"
#include "host/files.h"
#include "host/sound.h"

namespace pellamy {

// One wave sound being converted to the output's format as it plays.
class WaveVoice final : public AudioSource {
 public:
  ~WaveVoice() override;
  // Starts the sound; owned, when not empty, holds the bytes wave points
  // into. False when the converter cannot be made.
  bool Start(const WaveImage& wave, std::vector<uint8_t> owned, bool loop);
  void Stop();
  // Whether the sound plays from memory inside [begin, begin + size).
  bool PlaysFrom(const uint8_t* begin, size_t size) const;

  void Mix(float* out, int frames) override;
  bool Active() const override { return stream_ != nullptr; }

 private:
  SDL_AudioStream* stream_ = nullptr;
  WaveImage wave_;
  std::vector<uint8_t> owned_;
  bool loop_ = false;
  bool flushed_ = false;
  size_t next_ = 0;  // bytes of the data chunk handed to the converter
  std::vector<float> scratch_;
};

// A sequence of sine tones; each step is a frequency (0: a rest) and a
// number of frames.
class ToneVoice final : public AudioSource {
 public:
  struct Step {
    double frequency;
    int64_t frames;
  };
  void Start(std::vector<Step> steps);
  void Mix(float* out, int frames) override;
  bool Active() const override { return step_ < steps_.size(); }

 private:
  std::vector<Step> steps_;
  size_t step_ = 0;
  int64_t done_ = 0;  // frames of the current step played
  double phase_ = 0;
};

class SdlSoundService final : public SoundService {
 public:
  explicit SdlSoundService(AudioOutput& output);
  ~SdlSoundService() override;
  SdlSoundService(const SdlSoundService&) = delete;
  SdlSoundService& operator=(const SdlSoundService&) = delete;

  bool SpeakerTone(uint32_t frequency, uint32_t duration) override;
  bool AlertSound(uint32_t type) override;
  // The platform's PlaySound of a module image and of a file, with the
  // natives' flags (asynchronous, no default sound).
  bool PlayWaveImage(const uint8_t* data) override;
  bool PlayWaveFile(const std::string& path) override;
  void StopWave() override;
  void StopWaveFromBlock(const uint8_t* begin, size_t size) override;

  // PlaySound with its flags: kSoundAsync (else it returns when the sound
  // has ended), kSoundLoop (with kSoundAsync only), kSoundNoStop (false,
  // nothing changed, while a wave sound plays), kSoundNoDefault (else a
  // sound that cannot be played gives the default alert instead).
  bool PlayWave(const uint8_t* data, size_t size, uint32_t flags);
  bool PlayFile(const std::string& path, uint32_t flags);
  bool WavePlaying();

 private:
  bool Play(const WaveImage& wave, std::vector<uint8_t> owned, uint32_t flags);
  bool Failed(uint32_t flags);
  bool PlayTones(std::vector<ToneVoice::Step> steps, bool wait);
  bool Wait(const AudioSource& source, int64_t limitMs);

  AudioOutput& output_;
  SystemFileService files_;
  WaveVoice wave_;
  ToneVoice tone_;
};

}  // namespace pellamy
