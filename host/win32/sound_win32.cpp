#include "host/win32/win32_host.h"

#include <mmsystem.h>

#include "host/text.h"

namespace pellamy {

bool Win32SoundService::SpeakerTone(uint32_t frequency, uint32_t duration) {
  return Beep(frequency, duration) != FALSE;
}

bool Win32SoundService::AlertSound(uint32_t type) { return MessageBeep(type) != FALSE; }

bool Win32SoundService::PlayWaveImage(const uint8_t* data) {
  // With the memory flag the name argument is the wave image itself; a
  // null image ends the sound that plays.
  const BOOL ok =
      PlaySoundW(reinterpret_cast<LPCWSTR>(data), nullptr, SND_MEMORY | SND_NODEFAULT | SND_ASYNC);
  playing_ = data;
  return ok != FALSE;
}

bool Win32SoundService::PlayWaveFile(const std::string& path) {
  // A sound from memory that was playing may go on when the file cannot be
  // played, so it stays recorded for StopWaveFromBlock.
  const std::wstring wide = Cp932ToUtf16(path);
  return PlaySoundW(wide.c_str(), nullptr, SND_FILENAME | SND_NODEFAULT | SND_ASYNC) != FALSE;
}

void Win32SoundService::StopWave() {
  PlaySoundW(nullptr, nullptr, SND_ASYNC);
  playing_ = nullptr;
}

void Win32SoundService::StopWaveFromBlock(const uint8_t* begin, size_t size) {
  if (playing_ == nullptr || begin == nullptr) return;
  const uintptr_t at = reinterpret_cast<uintptr_t>(playing_);
  const uintptr_t from = reinterpret_cast<uintptr_t>(begin);
  if (at >= from && at - from < size) StopWave();
}

}  // namespace pellamy
