#include "host/audio/sdl_sound.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <thread>

#include "host/file_names.h"

namespace pellamy {
namespace {

constexpr float kToneLevel = 0.25f;
constexpr int64_t kFadeFrames = kOutputRate * 3 / 1000;  // no clicks at a tone's edges
// The platform's speaker tones go from 37 to 32767 hertz.
constexpr uint32_t kToneMin = 37;
constexpr uint32_t kToneMax = 32767;
// Bytes of the data chunk put into the converter at a time.
constexpr size_t kFeedBytes = 8192;
constexpr size_t kTailFrames = 2048;
// A wave file larger than this is not read (the whole file is held while
// it plays).
constexpr size_t kWaveFileMax = 256u << 20;
constexpr auto kPollPeriod = std::chrono::milliseconds(5);
// How long past a sound's own length a synchronous call waits at most.
constexpr int64_t kWaitSlackMs = 2000;

int64_t Frames(double ms) { return static_cast<int64_t>(ms * kOutputRate / 1000.0); }

SDL_AudioFormat SdlFormat(WaveSample s) {
  switch (s) {
    case WaveSample::kUnsigned8:
      return AUDIO_U8;
    case WaveSample::kSigned16:
      return AUDIO_S16LSB;
    case WaveSample::kSigned32:
      return AUDIO_S32LSB;
    case WaveSample::kFloat32:
      break;
  }
  return AUDIO_F32LSB;
}

int64_t WaveMilliseconds(const WaveImage& w) {
  return static_cast<int64_t>(w.dataBytes / w.frameBytes) * 1000 / w.rate;
}

// The alert sounds: short figures, each its own.
std::vector<ToneVoice::Step> AlertSteps(uint32_t type) {
  auto steps = [](std::initializer_list<std::pair<double, double>> notes) {
    std::vector<ToneVoice::Step> s;
    for (const auto& [hz, ms] : notes) s.push_back({hz, Frames(ms)});
    return s;
  };
  switch (type) {
    case kAlertSpeaker:
      return steps({{750, 150}});
    case kAlertAsterisk:
      return steps({{880, 70}, {1320, 110}});
    case kAlertExclamation:
      return steps({{1000, 60}, {0, 40}, {1000, 60}});
    case kAlertHand:
      return steps({{330, 120}, {220, 160}});
    case kAlertQuestion:
      return steps({{660, 70}, {880, 70}, {660, 90}});
    default:
      return steps({{1047, 90}, {784, 150}});
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Wave voice.

WaveVoice::~WaveVoice() { Stop(); }

bool WaveVoice::Start(const WaveImage& wave, std::vector<uint8_t> owned, bool loop) {
  Stop();
  stream_ =
      SDL_NewAudioStream(SdlFormat(wave.sample), static_cast<Uint8>(wave.channels),
                         static_cast<int>(wave.rate), AUDIO_F32SYS, kOutputChannels, kOutputRate);
  if (stream_ == nullptr) return false;
  wave_ = wave;
  owned_ = std::move(owned);
  loop_ = loop;
  flushed_ = false;
  next_ = 0;
  return true;
}

void WaveVoice::Stop() {
  if (stream_ != nullptr) SDL_FreeAudioStream(stream_);
  stream_ = nullptr;
  owned_.clear();
  owned_.shrink_to_fit();
  wave_ = WaveImage{};
}

bool WaveVoice::PlaysFrom(const uint8_t* begin, size_t size) const {
  if (stream_ == nullptr || !owned_.empty() || wave_.data == nullptr) return false;
  const uintptr_t at = reinterpret_cast<uintptr_t>(wave_.data);
  const uintptr_t from = reinterpret_cast<uintptr_t>(begin);
  return at >= from && at - from < size;
}

void WaveVoice::Mix(float* out, int frames) {
  const int want = frames * kOutputChannels * static_cast<int>(sizeof(float));
  while (SDL_AudioStreamAvailable(stream_) < want && !flushed_) {
    if (next_ >= wave_.dataBytes) {
      if (loop_) {
        next_ = 0;
        continue;
      }
      // The resampler holds back the last frames until more come: silence
      // after the sound pushes them out.
      const std::vector<uint8_t> silence(kTailFrames * wave_.frameBytes,
                                         wave_.sample == WaveSample::kUnsigned8 ? 0x80 : 0);
      SDL_AudioStreamPut(stream_, silence.data(), static_cast<int>(silence.size()));
      SDL_AudioStreamFlush(stream_);
      flushed_ = true;
      break;
    }
    size_t n = std::min(kFeedBytes - kFeedBytes % wave_.frameBytes, wave_.dataBytes - next_);
    if (SDL_AudioStreamPut(stream_, wave_.data + next_, static_cast<int>(n)) != 0) {
      SDL_AudioStreamFlush(stream_);
      flushed_ = true;
      break;
    }
    next_ += n;
  }
  scratch_.resize(static_cast<size_t>(frames) * kOutputChannels);
  const int got = SDL_AudioStreamGet(stream_, scratch_.data(), want);
  const int samples = got > 0 ? got / static_cast<int>(sizeof(float)) : 0;
  for (int i = 0; i < samples; ++i) out[i] += scratch_[i];
  if (flushed_ && SDL_AudioStreamAvailable(stream_) == 0) Stop();
}

// ---------------------------------------------------------------------------
// Tone voice.

void ToneVoice::Start(std::vector<Step> steps) {
  steps_ = std::move(steps);
  step_ = 0;
  done_ = 0;
  phase_ = 0;
}

void ToneVoice::Mix(float* out, int frames) {
  for (int i = 0; i < frames && step_ < steps_.size(); ++i) {
    const Step& s = steps_[step_];
    if (s.frequency > 0) {
      const int64_t edge = std::min({done_, s.frames - 1 - done_, kFadeFrames});
      const float fade = static_cast<float>(edge) / static_cast<float>(kFadeFrames);
      const float v = kToneLevel * fade * static_cast<float>(std::sin(phase_));
      out[2 * i] += v;
      out[2 * i + 1] += v;
      phase_ += 2 * std::numbers::pi * s.frequency / kOutputRate;
      if (phase_ > 2 * std::numbers::pi) phase_ -= 2 * std::numbers::pi;
    }
    if (++done_ >= s.frames) {
      ++step_;
      done_ = 0;
      phase_ = 0;
    }
  }
}

// ---------------------------------------------------------------------------
// The service.

SdlSoundService::SdlSoundService(AudioOutput& output) : output_(output) {
  output_.AddSource(wave_);
  output_.AddSource(tone_);
}

// The audio thread must be done with the voices before they go.
SdlSoundService::~SdlSoundService() { output_.Close(); }

bool SdlSoundService::Wait(const AudioSource& source, int64_t limitMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (std::chrono::steady_clock::now() < until) {
    {
      AudioOutput::Lock lock(output_);
      if (!source.Active()) break;
    }
    std::this_thread::sleep_for(kPollPeriod);
  }
  {
    AudioOutput::Lock lock(output_);
    if (source.Active()) return false;
  }
  // Heard, not only mixed.
  output_.Drain();
  return true;
}

bool SdlSoundService::PlayTones(std::vector<ToneVoice::Step> steps, bool wait) {
  int64_t frames = 0;
  for (const ToneVoice::Step& s : steps) frames += s.frames;
  {
    AudioOutput::Lock lock(output_);
    tone_.Start(std::move(steps));
  }
  if (!output_.Open()) {
    AudioOutput::Lock lock(output_);
    tone_.Start({});
    return false;
  }
  return !wait || Wait(tone_, frames * 1000 / kOutputRate + kWaitSlackMs);
}

bool SdlSoundService::SpeakerTone(uint32_t frequency, uint32_t duration) {
  // A duration that was negative in the script stays silent, as the
  // platform's tone does; so does a pitch it cannot make.
  if (duration > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return false;
  if (frequency < kToneMin || frequency > kToneMax) return false;
  if (duration == 0) return true;
  return PlayTones({{static_cast<double>(frequency), Frames(duration)}}, true);
}

bool SdlSoundService::AlertSound(uint32_t type) { return PlayTones(AlertSteps(type), false); }

bool SdlSoundService::Failed(uint32_t flags) {
  if ((flags & kSoundNoDefault) == 0) AlertSound(kAlertDefault);
  return false;
}

bool SdlSoundService::Play(const WaveImage& wave, std::vector<uint8_t> owned, uint32_t flags) {
  const bool async = (flags & kSoundAsync) != 0;
  const bool loop = (flags & kSoundLoop) != 0;
  if (loop && !async) return false;
  {
    AudioOutput::Lock lock(output_);
    if ((flags & kSoundNoStop) != 0 && wave_.Active()) return false;
    if (!wave_.Start(wave, std::move(owned), loop)) return false;
  }
  if (!output_.Open()) {
    // Without a device an asynchronous sound is taken and never heard;
    // one that was to be waited for fails.
    AudioOutput::Lock lock(output_);
    wave_.Stop();
    return async;
  }
  if (async) return true;
  return Wait(wave_, WaveMilliseconds(wave) + kWaitSlackMs);
}

bool SdlSoundService::PlayWave(const uint8_t* data, size_t size, uint32_t flags) {
  if (data == nullptr) {
    StopWave();
    return true;
  }
  WaveImage wave;
  if (!ParseWaveImage(data, size, wave)) return Failed(flags);
  return Play(wave, {}, flags);
}

bool SdlSoundService::PlayFile(const std::string& path, uint32_t flags) {
  if (path.empty()) return Failed(flags);
  std::vector<uint8_t> bytes;
  if (files_.ReadFile(RuleFormToNative(ScriptNameToPlatform(path)), kWaveFileMax, bytes) !=
      FileReadResult::Read) {
    return Failed(flags);
  }
  WaveImage wave;
  if (!ParseWaveImage(bytes.data(), bytes.size(), wave)) return Failed(flags);
  // The image's pointers stay good when the vector moves into the voice.
  return Play(wave, std::move(bytes), flags);
}

bool SdlSoundService::PlayWaveImage(const uint8_t* data) {
  if (data == nullptr) return PlayWave(nullptr, 0, 0);
  // The image's own RIFF header delimits it; the caller has checked that
  // what it claims lies inside the memory it gives.
  return PlayWave(data, WaveImageClaimedSize(data), kSoundMemory | kSoundNoDefault | kSoundAsync);
}

bool SdlSoundService::PlayWaveFile(const std::string& path) {
  return PlayFile(path, kSoundFileName | kSoundNoDefault | kSoundAsync);
}

void SdlSoundService::StopWave() {
  AudioOutput::Lock lock(output_);
  wave_.Stop();
}

void SdlSoundService::StopWaveFromBlock(const uint8_t* begin, size_t size) {
  if (begin == nullptr) return;
  AudioOutput::Lock lock(output_);
  if (wave_.PlaysFrom(begin, size)) wave_.Stop();
}

bool SdlSoundService::WavePlaying() {
  AudioOutput::Lock lock(output_);
  return wave_.Active();
}

}  // namespace pellamy
