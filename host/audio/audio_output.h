#pragma once
// One output stream for everything the host plays: wave sounds, tones and
// music are sources mixed into it. The device is opened on the first
// sound and closed again once nothing has played for a while, so that an
// idle character holds no stream open in the sound server; a lost device
// is closed, and the next sound opens whatever is there then.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace pellamy {

// Everything mixes at one rate in stereo floats.
inline constexpr int kOutputRate = 44100;
inline constexpr int kOutputChannels = 2;

// A producer of sound. Mix runs on the audio thread, with the output
// locked, and adds frames into out; Active says whether it would add
// anything now.
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  virtual void Mix(float* out, int frames) = 0;
  virtual bool Active() const = 0;
};

class AudioOutput {
 public:
  // The device closes after idleClose without a sound.
  explicit AudioOutput(std::chrono::milliseconds idleClose = std::chrono::seconds(3));
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Sources are added once, before anything plays; they must outlive the
  // output.
  void AddSource(AudioSource& source);

  // Opens the device when it is closed or lost; false when there is none.
  bool Open();
  bool IsOpen();
  // Returns once what has been mixed so far has gone to the device (the
  // audio thread has come back for more), or at once when it is closed.
  void Drain();
  // Closes the device now (the sources keep their state).
  void Close();

  // Holds the audio thread off the sources while changing them.
  class Lock {
   public:
    explicit Lock(AudioOutput& output);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    AudioOutput& output_;
    std::unique_lock<std::mutex> device_;
  };

 private:
  static void Callback(void* self, Uint8* stream, int bytes);
  void Fill(float* out, int frames);
  void Watch();
  void CloseLocked();
  bool Lost() const;

  std::chrono::milliseconds idleClose_;
  std::vector<AudioSource*> sources_;

  std::mutex deviceMutex_;  // open, close and Lock
  bool sdlReady_ = false;   // the audio subsystem runs (while the device is open)
  SDL_AudioDeviceID device_ = 0;
  std::atomic<int64_t> idleFrames_{0};
  std::atomic<uint64_t> fills_{0};

  std::thread watcher_;
  std::mutex watchMutex_;
  std::condition_variable watchWake_;
  bool watchStop_ = false;
};

}  // namespace pellamy
