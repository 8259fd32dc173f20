// Sound natives: tones, alert sounds, wave sounds from the module and from
// files. Fire and forget: failures play nothing and are not reported.
#include <cstdint>
#include <iterator>
#include <string>

#include "base/byte_view.h"
#include "base/riff_wave.h"
#include "engine/script_engine.h"
#include "host/sound.h"
#include "natives/module_media.h"
#include "natives/native_functions.h"

namespace pellamy {

namespace {

using Engine = ScriptEngine;

// Alert kinds -1 ... 4 of SystemBeep, indexed from -1.
constexpr int32_t kFirstAlertKind = -1;
constexpr uint32_t kAlertTypes[] = {kAlertSpeaker, kAlertAsterisk, kAlertExclamation,
                                    kAlertHand,    kAlertQuestion, kAlertDefault};
constexpr int32_t kLastAlertKind =
    kFirstAlertKind + static_cast<int32_t>(std::size(kAlertTypes)) - 1;

// The platform reads a wave image from memory by its own sizes alone. Only
// an image whose RIFF size and chunks lie inside the module's sound record,
// with a format and a data chunk, is handed over; anything else would make
// it read past the record, perhaps past the module image.
bool WaveImageFits(const BlobView& sound) {
  WaveChunks chunks;
  return FindWaveChunks(ByteView(sound.data, sound.size), chunks) && chunks.format >= 0 &&
         chunks.data >= 0;
}

}  // namespace

namespace natives {

void SpeakerBeep(Engine& e, Cursor& c, CallFrame* f) {
  int32_t frequency = e.EvalInt(c, f);
  int32_t duration = e.EvalInt(c, f);
  // A negative duration would be a tone of some 49 days that, where the
  // platform waits for its tones, would hold the host that long.
  if (duration < 0) return;
  e.GetHost().sound->SpeakerTone(static_cast<uint32_t>(frequency), static_cast<uint32_t>(duration));
}

void SystemBeep(Engine& e, Cursor& c, CallFrame* f) {
  int32_t kind = e.EvalInt(c, f);
  if (kind < kFirstAlertKind || kind > kLastAlertKind) return;
  e.GetHost().sound->AlertSound(kAlertTypes[kind - kFirstAlertKind]);
}

void PlayModuleSound(Engine& e, Cursor& c, CallFrame* f) {
  int32_t id = e.EvalInt(c, f);
  SoundService& sound = *e.GetHost().sound;
  // An id that no record has selects the first sound; a module without
  // sounds (or with a broken one) ends the sound that plays.
  BlobView data;
  if (!e.Module().SoundByIndex(e.Module().SoundIndexById(id), data) || data.data == nullptr ||
      !WaveImageFits(data)) {
    sound.StopWave();
    return;
  }
  WatchModuleMedia(e);
  sound.PlayWaveImage(data.data);
}

void StopSound(Engine& e, Cursor&, CallFrame*) { e.GetHost().sound->StopWave(); }

void PlaySoundFile(Engine& e, Cursor& c, CallFrame* f) {
  std::string path = e.EvalString(c, f);
  e.GetHost().sound->PlayWaveFile(path.substr(0, path.find('\0')));
}

}  // namespace natives

}  // namespace pellamy
