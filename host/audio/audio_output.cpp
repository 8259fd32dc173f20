#include "host/audio/audio_output.h"

#include <dlfcn.h>

#include <algorithm>

namespace pellamy {
namespace {

constexpr int kBufferFrames = 1024;
constexpr auto kWatchPeriod = std::chrono::milliseconds(100);

// libasound reports every step of a failed open (a machine without a sound
// card, a default device that is not there) on standard error, where the
// module's error lines go; SDL reaches it through the same shared library,
// so a handler set here silences it for SDL too. The library is opened by
// its name and left loaded, whether SDL links it or loads it itself.
// Nothing the user needs is lost: a sound that cannot play answers so.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err,
                                  const char* format, ...);
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

void QuietSoundLibraries() {
  static const bool done = [] {
    // SDL's own log goes to standard error too.
    SDL_LogSetOutputFunction([](void*, int, SDL_LogPriority, const char*) {}, nullptr);
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (alsa == nullptr) return false;
    using SetHandler = int (*)(AlsaErrorHandler);
    auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set != nullptr) set(&IgnoreAlsaError);
    return true;
  }();
  (void)done;
}

// SDL chooses its driver (and so the sound server) when the subsystem
// starts: it is started for each opening of the device and ended with the
// device, so that a server started after the program, or a device that
// came back, is found by the next sound.
bool InitAudio() {
  QuietSoundLibraries();
  return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

SDL_AudioDeviceID OpenDevice(SDL_AudioCallback callback, void* self) {
  SDL_AudioSpec want{};
  want.freq = kOutputRate;
  want.format = AUDIO_F32SYS;
  want.channels = kOutputChannels;
  want.samples = kBufferFrames;
  want.callback = callback;
  want.userdata = self;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to whatever the device takes.
  return SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
}

}  // namespace

AudioOutput::AudioOutput(std::chrono::milliseconds idleClose) : idleClose_(idleClose) {}

AudioOutput::~AudioOutput() { Close(); }

void AudioOutput::AddSource(AudioSource& source) { sources_.push_back(&source); }

bool AudioOutput::Open() {
  std::unique_lock<std::mutex> lock(deviceMutex_);
  if (device_ != 0 && !Lost()) return true;
  // A watcher that closed the device has ended; collect it first. One that
  // runs still is stopped: the device is lost and goes.
  if (watcher_.joinable()) {
    const bool running = device_ != 0;
    lock.unlock();
    if (running) {
      std::lock_guard<std::mutex> w(watchMutex_);
      watchStop_ = true;
    }
    watchWake_.notify_all();
    watcher_.join();
    lock.lock();
    if (device_ != 0 && !Lost()) return true;
  }
  CloseLocked();
  if (!InitAudio()) return false;
  sdlReady_ = true;
  device_ = OpenDevice(&AudioOutput::Callback, this);
  if (device_ == 0) {
    CloseLocked();
    return false;
  }
  idleFrames_ = 0;
  {
    std::lock_guard<std::mutex> w(watchMutex_);
    watchStop_ = false;
  }
  watcher_ = std::thread(&AudioOutput::Watch, this);
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void AudioOutput::Drain() {
  if (!IsOpen()) return;
  // The buffer of the fill that runs now, and of the one before it, are
  // out once two more fills have begun.
  const uint64_t from = fills_.load();
  // A fill of 1024 frames lasts about 23 ms, so two take about 46; the limit ends the wait if
  // callbacks stop coming.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (fills_.load() < from + 2 && std::chrono::steady_clock::now() < until && IsOpen()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool AudioOutput::IsOpen() {
  std::lock_guard<std::mutex> lock(deviceMutex_);
  return device_ != 0;
}

void AudioOutput::Close() {
  {
    std::lock_guard<std::mutex> w(watchMutex_);
    watchStop_ = true;
  }
  watchWake_.notify_all();
  // Join before taking deviceMutex_: the watcher locks it too, and holding it here could leave
  // both waiting forever.
  if (watcher_.joinable()) watcher_.join();
  std::lock_guard<std::mutex> lock(deviceMutex_);
  CloseLocked();
}

void AudioOutput::CloseLocked() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  device_ = 0;
  if (sdlReady_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  sdlReady_ = false;
}

// SDL stops a device that went away (unplugged, its server ended).
bool AudioOutput::Lost() const {
  return device_ != 0 && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED;
}

// Closes the device once it has been idle for idleClose, or is lost, then
// ends.
void AudioOutput::Watch() {
  const int64_t idleLimit = static_cast<int64_t>(idleClose_.count()) * kOutputRate / 1000;
  std::unique_lock<std::mutex> w(watchMutex_);
  while (!watchStop_) {
    watchWake_.wait_for(w, kWatchPeriod);
    if (watchStop_) break;
    std::lock_guard<std::mutex> lock(deviceMutex_);
    if (Lost()) {
      CloseLocked();
      break;
    }
    if (idleFrames_.load() < idleLimit) continue;
    // A source may have started since the count was read.
    SDL_LockAudioDevice(device_);
    const bool idle = std::none_of(sources_.begin(), sources_.end(),
                                   [](const AudioSource* s) { return s->Active(); });
    SDL_UnlockAudioDevice(device_);
    if (idle) {
      CloseLocked();
      break;
    }
  }
}

void AudioOutput::Callback(void* self, Uint8* stream, int bytes) {
  // A frame is two floats, 8 bytes, so 8192 bytes make 1024 frames.
  const int frames = bytes / static_cast<int>(sizeof(float) * kOutputChannels);
  static_cast<AudioOutput*>(self)->Fill(reinterpret_cast<float*>(stream), frames);
}

void AudioOutput::Fill(float* out, int frames) {
  ++fills_;
  std::fill(out, out + frames * kOutputChannels, 0.0f);
  bool active = false;
  for (AudioSource* s : sources_) {
    if (!s->Active()) continue;
    active = true;
    s->Mix(out, frames);
  }
  // Sources add up, so two at 0.8 and 0.7 reach 1.5 and are cut to 1.0.
  for (int i = 0; i < frames * kOutputChannels; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
  if (active) {
    idleFrames_ = 0;
  } else {
    idleFrames_ += frames;
  }
}

// Holding deviceMutex_ for the whole lifetime keeps device_ fixed, so the destructor unlocks the
// same device. The holder must not call Open, IsOpen or Close, which take that mutex again.
AudioOutput::Lock::Lock(AudioOutput& output) : output_(output), device_(output.deviceMutex_) {
  if (output_.device_ != 0) SDL_LockAudioDevice(output_.device_);
}

AudioOutput::Lock::~Lock() {
  if (output_.device_ != 0) SDL_UnlockAudioDevice(output_.device_);
}

}  // namespace pellamy
