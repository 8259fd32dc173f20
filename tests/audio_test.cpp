// The Linux host's sound and music, played by the real SDL2 and FluidSynth
// into SDL's file-writing audio driver: every check reads back what the
// library wrote, as a listener would have heard it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "engine/script_engine.h"
#include "host/audio/host_audio.h"
#include "host/audio/midi_song.h"
#include "host/headless/headless_host.h"
#include "host/portable/no_device_media.h"
#include "module/module_writer.h"
#include "natives/native_catalog.h"
#include "natives/natives.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/token_builder.h"

namespace pellamy {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr float kSilence = 1e-3f;

// ---------------------------------------------------------------------------
// Wave and MIDI files built here.

struct Bytes {
  std::vector<uint8_t> b;
  void Tag(const char* t) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(t[i]));
  }
  void U16(uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void BigU16(uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
  }
  void BigU32(uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
};

struct WaveSpec {
  uint32_t rate = 22050;
  uint16_t bits = 16;
  uint16_t channels = 1;
  double hertz = 440;
  int ms = 200;
};

// A PCM wave of a sine at half scale.
std::vector<uint8_t> SineWave(const WaveSpec& s) {
  const uint32_t frames = s.rate * static_cast<uint32_t>(s.ms) / 1000;
  const uint16_t frameBytes = static_cast<uint16_t>(s.channels * s.bits / 8);
  Bytes w;
  w.Tag("RIFF");
  w.U32(4 + 8 + 16 + 8 + frames * frameBytes);
  w.Tag("WAVE");
  w.Tag("fmt ");
  w.U32(16);
  w.U16(1);
  w.U16(s.channels);
  w.U32(s.rate);
  w.U32(s.rate * frameBytes);
  w.U16(frameBytes);
  w.U16(s.bits);
  w.Tag("data");
  w.U32(frames * frameBytes);
  for (uint32_t i = 0; i < frames; ++i) {
    // A quarter period in, so that the first sample is loud.
    const double v = 0.5 * std::cos(2 * std::numbers::pi * s.hertz * i / s.rate);
    for (uint16_t c = 0; c < s.channels; ++c) {
      if (s.bits == 8) {
        w.b.push_back(static_cast<uint8_t>(128 + std::lround(v * 127)));
      } else {
        w.U16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767))));
      }
    }
  }
  return w.b;
}

// A format 1 song at 480 ticks a quarter: a tempo track that plays 120
// quarters a minute for four quarters (2 s), then 60 for two (2 s); and a
// piano track with a note on every quarter. Four seconds in all.
std::vector<uint8_t> Song() {
  Bytes m;
  m.Tag("MThd");
  m.BigU32(6);
  m.BigU16(1);
  m.BigU16(2);
  m.BigU16(480);
  Bytes tempo;
  auto tempoAt = [&tempo](std::vector<uint8_t> delta, uint32_t micros) {
    tempo.b.insert(tempo.b.end(), delta.begin(), delta.end());
    tempo.b.insert(tempo.b.end(),
                   {0xFF, 0x51, 0x03, static_cast<uint8_t>(micros >> 16),
                    static_cast<uint8_t>(micros >> 8), static_cast<uint8_t>(micros)});
  };
  tempoAt({0x00}, 500000);
  tempoAt({0x8F, 0x00}, 1000000);                                 // tick 1920
  tempo.b.insert(tempo.b.end(), {0x87, 0x40, 0xFF, 0x2F, 0x00});  // end at 2880
  m.Tag("MTrk");
  m.BigU32(static_cast<uint32_t>(tempo.b.size()));
  m.b.insert(m.b.end(), tempo.b.begin(), tempo.b.end());
  Bytes notes;
  notes.b = {0x00, 0xC0, 0x00};  // piano
  for (int q = 0; q < 6; ++q) {
    const uint8_t key = static_cast<uint8_t>(60 + q * 2);
    // On at the quarter, off 400 ticks later (running status), 80 ticks rest.
    notes.b.insert(notes.b.end(), {static_cast<uint8_t>(q == 0 ? 0x00 : 0x50), 0x90, key, 100, 0x83,
                                   0x10, key, 0x00});
  }
  notes.b.insert(notes.b.end(), {0x50, 0xFF, 0x2F, 0x00});
  m.Tag("MTrk");
  m.BigU32(static_cast<uint32_t>(notes.b.size()));
  m.b.insert(m.b.end(), notes.b.begin(), notes.b.end());
  return m.b;
}
constexpr uint32_t kSongMs = 4000;
constexpr uint32_t kSongSixteenths = 2880 * 4 / 480;

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// ---------------------------------------------------------------------------
// Reading what was played: the left channel of the capture.

struct Span {
  size_t first = 0, end = 0;  // frames [first, end) hold every sound
  size_t Frames() const { return end - first; }
  double Ms() const { return Frames() * 1000.0 / kOutputRate; }
};

Span Sounding(const std::vector<float>& s, size_t from = 0) {
  Span span;
  size_t i = from;
  while (i < s.size() && std::fabs(s[i]) < kSilence) ++i;
  span.first = i;
  size_t last = s.size();
  while (last > i && std::fabs(s[last - 1]) < kSilence) --last;
  span.end = std::max(i, last);
  return span;
}

// Rising zero crossings over [from, to), counted from the first to the
// last, so that no fraction of a period is guessed.
double Frequency(const std::vector<float>& s, size_t from, size_t to) {
  size_t first = 0, last = 0, count = 0;
  for (size_t i = from + 1; i < to && i < s.size(); ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      if (count == 0) first = i;
      last = i;
      ++count;
    }
  }
  if (count < 2) return 0;
  return (count - 1) * static_cast<double>(kOutputRate) / static_cast<double>(last - first);
}

// Runs the real library on its file-writing driver, in a folder of the
// test's own.
class AudioTest : public ::testing::Test {
 protected:
  AudioTest() : folder_(test::MakeScratchFolder("pellamy-audio")) {
    capture_ = folder_ / "capture.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", capture_.c_str(), 1);
    unsetenv("PELLAMY_SOUNDFONT");
  }
  ~AudioTest() override {
    audio_.reset();
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  HostAudio& Audio() {
    if (!audio_) audio_ = std::make_unique<HostAudio>();
    return *audio_;
  }

  // Ends the output (the file is complete once the device is closed) and
  // gives what it wrote.
  // The file is read and removed, so that the next capture holds only
  // what plays after this one.
  std::vector<float> Capture() { return Capture(Audio().output); }
  std::vector<float> Capture(AudioOutput& output) {
    output.Drain();
    output.Close();
    std::ifstream in(capture_, std::ios::binary);
    if (!in) return {};
    in.seekg(0, std::ios::end);
    const size_t bytes = static_cast<size_t>(in.tellg());
    in.seekg(0);
    std::vector<float> all(bytes / sizeof(float));
    in.read(reinterpret_cast<char*>(all.data()), static_cast<std::streamsize>(all.size() * 4));
    std::vector<float> left(all.size() / kOutputChannels);
    for (size_t i = 0; i < left.size(); ++i) left[i] = all[i * kOutputChannels];
    in.close();
    fs::remove(capture_);
    return left;
  }

  void WaitWhilePlaying(std::chrono::milliseconds limit = 5s) {
    const auto until = Clock::now() + limit;
    while (Audio().sound.WavePlaying() && Clock::now() < until) std::this_thread::sleep_for(5ms);
    ASSERT_FALSE(Audio().sound.WavePlaying());
  }

  fs::path folder_, capture_;
  std::unique_ptr<HostAudio> audio_;
};

// ---------------------------------------------------------------------------
// Wave sounds.

TEST_F(AudioTest, WaveSoundsPlayWholeAtTheirLengthAndPitch) {
  const WaveSpec cases[] = {
      {22050, 8, 1, 440, 300},
      {44100, 16, 2, 1000, 250},
      {11025, 16, 1, 300, 400},
      {48000, 16, 1, 2000, 150},
  };
  for (const WaveSpec& k : cases) {
    const std::vector<uint8_t> wave = SineWave(k);
    ASSERT_TRUE(Audio().sound.PlayWaveImage(wave.data())) << k.rate;
    WaitWhilePlaying();
    const std::vector<float> out = Capture();
    const Span span = Sounding(out);
    EXPECT_NEAR(span.Ms(), k.ms, 3.0) << k.rate << " Hz, " << k.bits << " bits";
    EXPECT_NEAR(Frequency(out, span.first, span.end), k.hertz, k.hertz * 0.02) << k.rate;
    // Half scale, whatever the source format.
    const float peak = *std::max_element(out.begin(), out.end());
    EXPECT_NEAR(peak, 0.5f, 0.08f) << k.rate;  // the resampler rings at the sudden start
  }
}

TEST_F(AudioTest, StoppingEndsASoundAndALoopedOneGoesOnUntilThen) {
  const std::vector<uint8_t> longWave = SineWave({22050, 16, 1, 440, 3000});
  ASSERT_TRUE(Audio().sound.PlayWaveImage(longWave.data()));
  std::this_thread::sleep_for(300ms);
  Audio().sound.StopWave();
  EXPECT_FALSE(Audio().sound.WavePlaying());
  std::this_thread::sleep_for(200ms);
  Span span = Sounding(Capture());
  EXPECT_GT(span.Ms(), 100);
  EXPECT_LT(span.Ms(), 1000);  // of 3000

  const std::vector<uint8_t> shortWave = SineWave({22050, 16, 1, 440, 150});
  ASSERT_TRUE(Audio().sound.PlayWave(shortWave.data(), shortWave.size(),
                                     kSoundAsync | kSoundLoop | kSoundNoDefault));
  std::this_thread::sleep_for(1000ms);
  EXPECT_TRUE(Audio().sound.WavePlaying());
  Audio().sound.StopWave();
  std::this_thread::sleep_for(200ms);
  const std::vector<float> out = Capture();
  span = Sounding(out);
  EXPECT_GT(span.Ms(), 700);  // several times round, without a gap
  EXPECT_LT(span.Ms(), 1600);
  EXPECT_NEAR(Frequency(out, span.first, span.end), 440, 440 * 0.02);
  for (size_t i = span.first; i + 441 < span.end; i += 441) {
    float peak = 0;
    for (size_t j = i; j < i + 441; ++j) peak = std::max(peak, std::fabs(out[j]));
    ASSERT_GT(peak, 0.4f) << "a gap at frame " << i;
  }
  // The stop was heard: silence after the last loop.
  EXPECT_GT(out.size() - span.end, static_cast<size_t>(kOutputRate / 10));
}

TEST_F(AudioTest, ASecondSoundReplacesTheFirstUnlessTheCallerAsksNotToStopIt) {
  const std::vector<uint8_t> first = SineWave({22050, 16, 1, 440, 2000});
  const std::vector<uint8_t> second = SineWave({22050, 16, 1, 1000, 300});
  ASSERT_TRUE(Audio().sound.PlayWaveImage(first.data()));
  std::this_thread::sleep_for(300ms);
  // Asked not to stop what plays, the second fails and the first goes on.
  EXPECT_FALSE(Audio().sound.PlayWave(second.data(), second.size(),
                                      kSoundAsync | kSoundNoStop | kSoundNoDefault));
  EXPECT_TRUE(Audio().sound.WavePlaying());
  ASSERT_TRUE(Audio().sound.PlayWaveImage(second.data()));
  WaitWhilePlaying();
  const std::vector<float> out = Capture();
  const Span span = Sounding(out);
  EXPECT_GT(span.Ms(), 450);
  EXPECT_LT(span.Ms(), 1300);  // the first would have lasted 2000
  const size_t tenth = kOutputRate / 10;
  EXPECT_NEAR(Frequency(out, span.first, span.first + 2 * tenth), 440, 440 * 0.02);
  EXPECT_NEAR(Frequency(out, span.end - 2 * tenth, span.end), 1000, 1000 * 0.02);
  // The second is heard whole: 300 ms of it, after the first.
  const size_t window = kOutputRate / 100;
  size_t at = span.first;
  while (at + window < span.end && Frequency(out, at, at + window) < 700) at += window / 4;
  EXPECT_NEAR((span.end - at) * 1000.0 / kOutputRate, 300, 15);
}

TEST_F(AudioTest, PlaySoundFlagsWaitLoopAndFallBackToTheDefaultSound) {
  const std::vector<uint8_t> wave = SineWave({22050, 16, 1, 600, 300});
  const fs::path file = folder_ / "ding.wav";
  WriteFile(file, wave);

  // Synchronous: returns once the sound has been played.
  const auto start = Clock::now();
  EXPECT_TRUE(Audio().sound.PlayFile(file.string(), kSoundFileName | kSoundNoDefault));
  EXPECT_GE(Clock::now() - start, 280ms);
  EXPECT_FALSE(Audio().sound.WavePlaying());
  Span span = Sounding(Capture());
  EXPECT_NEAR(span.Ms(), 300, 3);

  // A loop must be asynchronous.
  EXPECT_FALSE(Audio().sound.PlayWave(wave.data(), wave.size(), kSoundLoop | kSoundNoDefault));
  EXPECT_FALSE(Audio().sound.WavePlaying());

  // A missing file: silence with the no-default flag, the default alert
  // without it; neither reports success.
  EXPECT_FALSE(Audio().sound.PlayWaveFile((folder_ / "none.wav").string()));
  EXPECT_FALSE(Audio().sound.PlayWaveFile(""));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Sounding(Capture()).Frames(), 0u);
  EXPECT_FALSE(Audio().sound.PlayFile((folder_ / "none.wav").string(), kSoundAsync));
  std::this_thread::sleep_for(400ms);
  span = Sounding(Capture());
  EXPECT_GT(span.Ms(), 100);
  EXPECT_LT(span.Ms(), 400);

  // A file named the platform's way, with backslashes, relative to the
  // current folder.
  fs::create_directories(folder_ / "sounds");
  WriteFile(folder_ / "sounds" / "chirp.wav", wave);
  const fs::path was = fs::current_path();
  fs::current_path(folder_);
  EXPECT_TRUE(Audio().sound.PlayWaveFile("sounds\\chirp.wav"));
  fs::current_path(was);
  WaitWhilePlaying();
  EXPECT_NEAR(Sounding(Capture()).Ms(), 300, 3);
}

// The damaged wave images of the natives' own sound tests, and more lies a
// wave can tell: none plays, from memory or from a file.
TEST_F(AudioTest, DamagedOrLyingWavesPlayNothing) {
  const std::vector<uint8_t> good = SineWave({8000, 8, 1, 440, 20});
  auto with = [&good](std::initializer_list<std::pair<size_t, uint8_t>> patch) {
    std::vector<uint8_t> w = good;
    for (const auto& [at, v] : patch) w.at(at) = v;
    return w;
  };
  std::vector<uint8_t> noData = good;
  noData.resize(36);
  noData[4] = 28;
  const struct {
    const char* what;
    std::vector<uint8_t> wave;
  } cases[] = {
      {"a RIFF size past the bytes", with({{4, 0xF0}, {5, 0x7F}})},
      {"a data chunk past the RIFF size", with({{40, 0x7F}, {41, 0x7F}})},
      {"no data chunk", noData},
      {"cut off in the RIFF tag", {'R', 'I', 'F'}},
      {"not RIFF", with({{0, 'X'}})},
      {"not WAVE", with({{8, 'A'}})},
      {"a format chunk too short", with({{16, 8}})},
      {"a compressed format", with({{20, 2}})},
      {"no channels", with({{22, 0}})},
      {"five channels", with({{22, 5}})},
      {"a rate of 0", with({{24, 0}, {25, 0}})},
      {"a block size that lies", with({{32, 3}})},
      {"12 bits a sample", with({{34, 12}})},
      {"an empty data chunk",
       [&] {
         std::vector<uint8_t> w = good;
         w.resize(44);
         w[4] = 36;
         w[40] = w[41] = 0;
         return w;
       }()},
  };
  for (const auto& k : cases) {
    EXPECT_FALSE(
        Audio().sound.PlayWave(k.wave.data(), k.wave.size(), kSoundAsync | kSoundNoDefault))
        << k.what;
    const fs::path file = folder_ / "bad.wav";
    WriteFile(file, k.wave);
    EXPECT_FALSE(Audio().sound.PlayWaveFile(file.string())) << k.what;
    EXPECT_FALSE(Audio().sound.WavePlaying()) << k.what;
  }
  // A pipe is not read (it would hold the caller until someone wrote).
  const fs::path pipe = folder_ / "pipe.wav";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_FALSE(Audio().sound.PlayWaveFile(pipe.string()));
  // The sound that plays when a damaged one is asked for goes on, as it
  // would have without the request; the output heard only it.
  ASSERT_TRUE(Audio().sound.PlayWave(good.data(), good.size(), kSoundAsync));
  WaitWhilePlaying();
  std::this_thread::sleep_for(50ms);
  EXPECT_NEAR(Sounding(Capture()).Ms(), 20, 2);
}

// ---------------------------------------------------------------------------
// Tones.

TEST_F(AudioTest, SpeakerTonesHaveTheirPitchAndLengthAndTheCallWaitsForThem) {
  const struct { uint32_t hertz, ms; } cases[] = {{220, 300}, {1000, 200}, {2500, 150}, {37, 400}};
  for (const auto& k : cases) {
    const auto start = Clock::now();
    ASSERT_TRUE(Audio().sound.SpeakerTone(k.hertz, k.ms)) << k.hertz;
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(k.ms - 20)) << k.hertz;
    const std::vector<float> out = Capture();
    const Span span = Sounding(out);
    // The tone fades in and out over 3 ms, under the silence threshold for
    // a moment at each end.
    EXPECT_NEAR(span.Ms(), k.ms, 3.0) << k.hertz;
    EXPECT_NEAR(Frequency(out, span.first, span.end), k.hertz, k.hertz * 0.02) << k.hertz;
  }
}

TEST_F(AudioTest, TonesThePlatformCannotMakeStaySilentAtOnce) {
  const struct {
    uint32_t hertz, ms;
  } cases[] = {
      {440, 0xFFFFFFFF},  // -1 ms in the script
      {440, 0x80000000},
      {36, 100},
      {32768, 100},
  };
  for (const auto& k : cases) {
    const auto start = Clock::now();
    EXPECT_FALSE(Audio().sound.SpeakerTone(k.hertz, k.ms)) << k.hertz << " " << k.ms;
    EXPECT_LT(Clock::now() - start, 50ms);
  }
  EXPECT_TRUE(Audio().sound.SpeakerTone(440, 0));
  EXPECT_FALSE(Audio().output.IsOpen());
}

TEST_F(AudioTest, EachAlertSoundIsShortAndItsOwn) {
  const uint32_t types[] = {kAlertSpeaker, kAlertAsterisk, kAlertExclamation,
                            kAlertHand,    kAlertQuestion, kAlertDefault};
  struct Heard {
    double ms, firstHertz;
  };
  std::vector<Heard> heard;
  for (uint32_t type : types) {
    const auto start = Clock::now();
    ASSERT_TRUE(Audio().sound.AlertSound(type)) << type;
    EXPECT_LT(Clock::now() - start, 50ms) << "alerts do not wait";
    std::this_thread::sleep_for(500ms);
    const std::vector<float> out = Capture();
    const Span span = Sounding(out);
    EXPECT_GT(span.Ms(), 100) << type;
    EXPECT_LT(span.Ms(), 400) << type;
    heard.push_back({span.Ms(), Frequency(out, span.first, span.first + kOutputRate / 20)});
  }
  for (size_t a = 0; a < heard.size(); ++a) {
    for (size_t b = a + 1; b < heard.size(); ++b) {
      const bool pitch = std::fabs(heard[a].firstHertz - heard[b].firstHertz) >
                         0.03 * std::max(heard[a].firstHertz, heard[b].firstHertz);
      const bool length = std::fabs(heard[a].ms - heard[b].ms) > 15;
      EXPECT_TRUE(pitch || length) << "alerts " << a << " and " << b << " sound alike";
    }
  }
}

// ---------------------------------------------------------------------------
// The device.

TEST_F(AudioTest, TheDeviceOpensForASoundAndClosesWhenIdle) {
  // The image outlives the sound that plays from it.
  const std::vector<uint8_t> wave = SineWave({22050, 16, 1, 440, 100});
  AudioOutput output(200ms);
  SdlSoundService sound(output);
  EXPECT_FALSE(output.IsOpen());
  ASSERT_TRUE(sound.PlayWaveImage(wave.data()));
  EXPECT_TRUE(output.IsOpen());
  const auto until = Clock::now() + 3s;
  while (output.IsOpen() && Clock::now() < until) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(output.IsOpen());
  // And opens again for the next.
  ASSERT_TRUE(sound.PlayWaveImage(wave.data()));
  EXPECT_TRUE(output.IsOpen());
}

// ---------------------------------------------------------------------------
// Music.

class MusicTest : public AudioTest {
 protected:
  MusicTest() {
    song_ = folder_ / "song.mid";
    WriteFile(song_, Song());
  }
  // As the natives send them.
  uint32_t Send(uint32_t command, uint32_t flags, MediaParams& p) {
    return Audio().media.SendCommand(id_, command, flags, p);
  }
  uint32_t Send(uint32_t command, uint32_t flags) {
    MediaParams p;
    return Send(command, flags, p);
  }
  uint32_t Open(MediaService& media, const std::string& path, uint32_t& id) {
    MediaParams p;
    p.deviceType = kMciDevtypeSequencer;
    p.element = path;
    const uint32_t code = media.SendCommand(
        0, kMciOpen, kMciOpenElement | kMciOpenType | kMciOpenTypeId | kMciWait, p);
    id = p.deviceId;
    return code;
  }
  uint32_t Status(uint32_t item, uint32_t flags = 0) {
    MediaParams p;
    p.item = item;
    p.track = 1;
    EXPECT_EQ(Send(kMciStatus, kMciStatusItem | kMciWait | flags, p), 0u) << item;
    return p.value;
  }
  uint32_t SetFormat(uint32_t format) {
    MediaParams p;
    p.timeFormat = format;
    return Send(kMciSet, kMciSetTimeFormat | kMciWait, p);
  }
  uint32_t SeekTo(uint32_t to) {
    MediaParams p;
    p.to = to;
    return Send(kMciSeek, kMciTo | kMciWait, p);
  }

  fs::path song_;
  uint32_t id_ = 0;
};

TEST_F(MusicTest, AMidiFilePlaysItsPositionAdvancesAndASeekMovesIt) {
  ASSERT_EQ(Open(Audio().media, song_.string(), id_), 0u);
  ASSERT_NE(id_, 0u);
  ASSERT_EQ(SetFormat(kMciFormatMilliseconds), 0u);
  EXPECT_EQ(Status(kMciStatusLength), kSongMs);
  EXPECT_EQ(Status(kMciStatusPosition), 0u);
  EXPECT_EQ(Status(kMciStatusMode), kMciModeStop);

  ASSERT_EQ(Send(kMciPlay, 0), 0u);
  EXPECT_EQ(Status(kMciStatusMode), kMciModePlay);
  std::this_thread::sleep_for(700ms);
  const uint32_t played = Status(kMciStatusPosition);
  EXPECT_GT(played, 400u);
  EXPECT_LT(played, 1400u);
  ASSERT_EQ(Send(kMciPause, kMciWait), 0u);
  EXPECT_EQ(Status(kMciStatusMode), kMciModePause);
  const uint32_t paused = Status(kMciStatusPosition);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(Status(kMciStatusPosition), paused);

  // A seek stops and moves; playing goes on from there to the end (the
  // last note starts at 3 s).
  ASSERT_EQ(SeekTo(2900), 0u);
  EXPECT_EQ(Status(kMciStatusPosition), 2900u);
  EXPECT_EQ(Status(kMciStatusMode), kMciModeStop);
  ASSERT_EQ(Send(kMciPlay, 0), 0u);
  const auto until = Clock::now() + 3s;
  while (Status(kMciStatusMode) == kMciModePlay && Clock::now() < until) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(Status(kMciStatusMode), kMciModeStop);
  EXPECT_EQ(Status(kMciStatusPosition), kSongMs);

  // Stop and back to the start, as the natives' stop does.
  ASSERT_EQ(Send(kMciStop, kMciWait), 0u);
  ASSERT_EQ(Send(kMciSeek, kMciSeekToStart | kMciWait), 0u);
  EXPECT_EQ(Status(kMciStatusPosition), 0u);
  ASSERT_EQ(Send(kMciSeek, kMciSeekToEnd | kMciWait), 0u);
  EXPECT_EQ(Status(kMciStatusPosition), kSongMs);

  const std::vector<float> out = Capture();
  const Span span = Sounding(out);
  // About 0.7 s before the pause, then 0.2 s paused, then the last note
  // from 0.1 s after the seek: only a note after the seek ends this late.
  EXPECT_GT(span.Ms(), 1500);
  float peak = 0;
  for (float v : out) peak = std::max(peak, std::fabs(v));
  EXPECT_GT(peak, 0.02f);

  ASSERT_EQ(Send(kMciClose, kMciWait), 0u);
  MediaParams p;
  p.item = kMciStatusMode;
  EXPECT_EQ(Send(kMciStatus, kMciStatusItem | kMciWait, p), kMciErrInvalidDeviceId);
}

TEST_F(MusicTest, PlayFromAndToAndEveryTimeFormatMeasureTheSameSong) {
  ASSERT_EQ(Open(Audio().media, song_.string(), id_), 0u);
  EXPECT_EQ(Status(kMciStatusTimeFormat), kMciFormatMilliseconds);

  // From 1 s to 1.5 s, waited for.
  MediaParams play;
  play.from = 1000;
  play.to = 1500;
  const auto start = Clock::now();
  ASSERT_EQ(Send(kMciPlay, kMciFrom | kMciTo | kMciWait, play), 0u);
  EXPECT_GE(Clock::now() - start, 450ms);
  EXPECT_EQ(Status(kMciStatusMode), kMciModeStop);
  EXPECT_EQ(Status(kMciStatusPosition), 1500u);

  // Song pointer: sixteenth notes through the tempo change.
  ASSERT_EQ(SetFormat(kMciSeqFormatSongPointer), 0u);
  EXPECT_EQ(Status(kMciStatusTimeFormat), kMciSeqFormatSongPointer);
  EXPECT_EQ(Status(kMciStatusLength), kSongSixteenths);
  EXPECT_EQ(Status(kMciStatusPosition), 12u);  // 1.5 s at 120 a minute: three quarters
  ASSERT_EQ(SeekTo(20), 0u);                   // a quarter past the change: 3 s
  ASSERT_EQ(SetFormat(kMciFormatMilliseconds), 0u);
  EXPECT_EQ(Status(kMciStatusPosition), 3000u);
  EXPECT_EQ(Status(kMciStatusPosition, kMciStatusStart), 0u);
  EXPECT_EQ(Status(kMciStatusLength, kMciTrack), kSongMs);
  EXPECT_EQ(Status(kMciStatusNumberOfTracks), 1u);
  EXPECT_EQ(Status(kMciStatusCurrentTrack), 1u);

  auto with = [](auto set) {
    MediaParams p;
    set(p);
    return p;
  };
  const struct {
    const char* what;
    uint32_t command, flags;
    MediaParams p;
    uint32_t code;
  } refused[] = {
      {"SMPTE time for a song in quarter notes", kMciSet, kMciSetTimeFormat,
       with([](MediaParams& p) { p.timeFormat = kMciFormatSmpte24; }), kMciErrSeqDivIncompatible},
      {"an unknown time format", kMciSet, kMciSetTimeFormat,
       with([](MediaParams& p) { p.timeFormat = 99; }), kMciErrBadTimeFormat},
      {"a seek past the end", kMciSeek, kMciTo, with([](MediaParams& p) { p.to = kSongMs + 1; }),
       kMciErrOutOfRange},
      {"a seek to two places", kMciSeek, kMciTo | kMciSeekToEnd, {}, kMciErrFlagsNotCompatible},
      {"a seek to nowhere", kMciSeek, kMciWait, {}, kMciErrMissingParameter},
      {"playing past the end", kMciPlay, kMciTo, with([](MediaParams& p) { p.to = kSongMs + 1; }),
       kMciErrOutOfRange},
      {"playing backwards", kMciPlay, kMciFrom | kMciTo, with([](MediaParams& p) {
         p.from = 2000;
         p.to = 1000;
       }),
       kMciErrOutOfRange},
      {"a second track", kMciStatus, kMciStatusItem | kMciTrack, with([](MediaParams& p) {
         p.item = kMciStatusLength;
         p.track = 2;
       }),
       kMciErrOutOfRange},
      {"an unknown status item", kMciStatus, kMciStatusItem,
       with([](MediaParams& p) { p.item = 77; }), kMciErrBadConstant},
      {"an unknown command", 0x899, kMciWait, {}, kMciErrUnrecognizedCommand},
  };
  for (auto k : refused) {
    EXPECT_EQ(Send(k.command, k.flags, k.p), k.code) << k.what;
    std::string text;
    EXPECT_TRUE(Audio().media.ErrorText(k.code, text)) << k.what;
    EXPECT_FALSE(text.empty()) << k.what;
  }
  // Nothing refused moved the song.
  EXPECT_EQ(Status(kMciStatusPosition), 3000u);
  EXPECT_EQ(Status(kMciStatusTimeFormat), kMciFormatMilliseconds);
}

// 25 frames a second of 40 ticks: a tick is a millisecond. One note from 0
// to 2.5 s.
std::vector<uint8_t> SmpteSong() {
  Bytes m;
  m.Tag("MThd");
  m.BigU32(6);
  m.BigU16(0);
  m.BigU16(1);
  m.BigU16(0xE728);
  const std::vector<uint8_t> track = {0x00, 0x90, 64,   100,  0x93, 0x44,
                                      64,   0x00, 0x00, 0xFF, 0x2F, 0x00};  // off at 2500
  m.Tag("MTrk");
  m.BigU32(static_cast<uint32_t>(track.size()));
  m.b.insert(m.b.end(), track.begin(), track.end());
  return m.b;
}

uint32_t Smpte(uint32_t h, uint32_t m, uint32_t s, uint32_t f) {
  return h | m << 8 | s << 16 | f << 24;
}

TEST_F(MusicTest, ASongTimedInSmpteFramesCountsInThem) {
  const fs::path smpte = folder_ / "smpte.mid";
  WriteFile(smpte, SmpteSong());
  ASSERT_EQ(Open(Audio().media, smpte.string(), id_), 0u);
  EXPECT_EQ(Status(kMciStatusLength), 2500u);
  EXPECT_EQ(SetFormat(kMciSeqFormatSongPointer), kMciErrSeqDivIncompatible);
  ASSERT_EQ(SetFormat(kMciFormatSmpte25), 0u);
  EXPECT_EQ(Status(kMciStatusLength), Smpte(0, 0, 2, 12));   // 2.5 s: 2 s and 12.5 frames
  ASSERT_EQ(SeekTo(Smpte(0, 0, 1, 5)), 0u);                  // 1.2 s
  EXPECT_EQ(SeekTo(Smpte(0, 0, 1, 25)), kMciErrOutOfRange);  // no frame 25 in a second
  ASSERT_EQ(SetFormat(kMciFormatSmpte30), 0u);
  EXPECT_EQ(Status(kMciStatusPosition), Smpte(0, 0, 1, 6));
  ASSERT_EQ(SetFormat(kMciFormatMilliseconds), 0u);
  EXPECT_EQ(Status(kMciStatusPosition), 1200u);
}

TEST_F(MusicTest, OpeningFailsWithThePlatformsCodes) {
  const fs::path wave = folder_ / "not-a-song.mid";
  WriteFile(wave, SineWave({}));
  std::vector<uint8_t> cut = Song();
  cut.resize(cut.size() - 9);
  const fs::path cutSong = folder_ / "cut.mid";
  WriteFile(cutSong, cut);
  std::vector<uint8_t> lying = Song();
  lying[21] = 0x7F;  // the first track's length
  const fs::path lyingSong = folder_ / "lying.mid";
  WriteFile(lyingSong, lying);
  const fs::path pipe = folder_ / "pipe.mid";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);

  const struct {
    const char* what;
    std::string path;
    uint32_t code;
  } cases[] = {
      {"a missing file", (folder_ / "none.mid").string(), kMciErrFileNotFound},
      {"no file at all", "", kMciErrFileNotFound},
      {"a folder", folder_.string(), kMciErrFileNotFound},
      {"a pipe", pipe.string(), kMciErrFileNotFound},
      {"a file that is no song", wave.string(), kMciErrInvalidFile},
      {"a song cut short", cutSong.string(), kMciErrInvalidFile},
      {"a track longer than the file", lyingSong.string(), kMciErrInvalidFile},
  };
  for (const auto& k : cases) {
    uint32_t id = 99;
    EXPECT_EQ(Open(Audio().media, k.path, id), k.code) << k.what;
  }
  // The CD audio device does not exist, with the headless host's code.
  NoDeviceMediaService none;
  for (MediaService* media :
       {static_cast<MediaService*>(&Audio().media), static_cast<MediaService*>(&none)}) {
    MediaParams p;
    p.deviceType = kMciDevtypeCdAudio;
    EXPECT_EQ(media->SendCommand(0, kMciOpen, kMciOpenType | kMciOpenTypeId | kMciWait, p),
              kMciErrCannotLoadDriver);
  }
  // One sequencer: a second open waits for the first to close.
  uint32_t first = 0, second = 0;
  ASSERT_EQ(Open(Audio().media, song_.string(), first), 0u);
  EXPECT_EQ(Open(Audio().media, song_.string(), second), kMciErrSeqPortInUse);
  MediaParams p;
  EXPECT_EQ(Audio().media.SendCommand(first, kMciClose, kMciWait, p), 0u);
  EXPECT_EQ(Audio().media.SendCommand(first, kMciClose, kMciWait, p), kMciErrInvalidDeviceId);
  EXPECT_EQ(Open(Audio().media, song_.string(), second), 0u);
  EXPECT_NE(second, first);
}

// A machine without a sound device whose server starts after the program:
// nothing is asked of the sound system at the start, the services answer
// as without devices while there is none, and the next sound finds the one
// that appeared (SDL chooses its driver again).
TEST_F(MusicTest, WithoutADeviceSoundsFailUntilOneAppearsAndTheNextSoundUsesIt) {
  // ALSA with a default device that is not there, as on a machine without
  // a card: the driver starts, its device does not open.
  const fs::path alsa = folder_ / "alsa.conf";
  const std::string config = "pcm.!default { type plug slave.pcm \"pellamy_missing\" }\n";
  WriteFile(alsa, std::vector<uint8_t>(config.begin(), config.end()));
  setenv("ALSA_CONFIG_PATH", alsa.c_str(), 1);
  setenv("SDL_AUDIODRIVER", "alsa", 1);
  HeadlessHost headless;
  Host& host = headless.Services();
  std::unique_ptr<HostAudio> audio;
  // Standard error is the module's: the sound library's complaints stay
  // off it.
  testing::internal::CaptureStderr();
  InstallHostAudio(host, audio);
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(host.sound, &audio->sound);
  EXPECT_EQ(host.media, &audio->media);
  EXPECT_FALSE(audio->output.IsOpen());

  const std::vector<uint8_t> wave = SineWave({22050, 16, 1, 440, 200});
  EXPECT_TRUE(host.sound->PlayWaveImage(wave.data()));  // taken, never heard
  EXPECT_FALSE(audio->sound.WavePlaying());
  EXPECT_FALSE(audio->sound.PlayWave(wave.data(), wave.size(), kSoundNoDefault));
  EXPECT_FALSE(host.sound->SpeakerTone(440, 100));
  uint32_t id = 0;
  EXPECT_EQ(Open(*host.media, song_.string(), id), kMciErrSeqNoMidiPresent);
  EXPECT_EQ(Open(*host.media, (folder_ / "none.mid").string(), id), kMciErrFileNotFound);
  EXPECT_FALSE(audio->output.IsOpen());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  setenv("SDL_AUDIODRIVER", "disk", 1);
  ASSERT_TRUE(host.sound->PlayWaveImage(wave.data()));
  EXPECT_TRUE(audio->output.IsOpen());
  const auto until = Clock::now() + 5s;
  while (audio->sound.WavePlaying() && Clock::now() < until) std::this_thread::sleep_for(5ms);
  const std::vector<float> out = Capture(audio->output);
  EXPECT_NEAR(Sounding(out).Ms(), 200, 3.0);
  unsetenv("ALSA_CONFIG_PATH");
}

TEST_F(MusicTest, WithoutASoundFontTheSequencerIsNotThereAsOnAMachineWithoutOne) {
  AudioOutput output;
  SynthMediaService media(output, {(folder_ / "none.sf2").string(), folder_.string()});
  NoDeviceMediaService none;
  for (MediaService* m : {static_cast<MediaService*>(&media), static_cast<MediaService*>(&none)}) {
    uint32_t id = 0;
    EXPECT_EQ(Open(*m, song_.string(), id), kMciErrSeqNoMidiPresent);
    EXPECT_EQ(Open(*m, (folder_ / "none.mid").string(), id), kMciErrFileNotFound);
  }
  std::string mine, theirs;
  EXPECT_TRUE(media.ErrorText(kMciErrSeqNoMidiPresent, mine));
  EXPECT_TRUE(none.ErrorText(kMciErrSeqNoMidiPresent, theirs));
  EXPECT_EQ(mine, theirs);
  // A font named by the user comes before the system's.
  setenv("PELLAMY_SOUNDFONT", "/chosen.sf2", 1);
  EXPECT_EQ(StandardSoundFonts().front(), "/chosen.sf2");
  unsetenv("PELLAMY_SOUNDFONT");
}

// ---------------------------------------------------------------------------
// Through the natives, as a module plays them.

tb::Code IntVar(int32_t i) { return tb::Var(tok::kModuleInt, i); }
tb::Code IntArg(int32_t v) { return tb::Expr(tb::Int(v)); }
tb::Code IntRef(int32_t i) { return IntVar(i); }  // a reference argument names the variable
tb::Code Call(NativeId id, const tb::Code& args = {}) {
  return tb::NativeStatement(ToInt(id), args);
}
tb::Code IntResult(int32_t var, NativeId id, const tb::Code& args = {}) {
  return tb::Assign(IntVar(var), tb::CallNative(ToInt(id), args));
}

class NativesTest : public MusicTest {
 protected:
  // Loads a module whose procedure i is procedures[i].
  void Load(const std::vector<tb::Code>& procedures, std::vector<ModuleWriter::Sound> sounds = {}) {
    headless_.Services().sound = &Audio().sound;
    headless_.Services().media = &Audio().media;
    ModuleWriter w;
    w.moduleName = "Audio";
    tb::Code code;
    for (const tb::Code& body : procedures) {
      ModuleWriter::Procedure p;
      p.codeOffset = ModuleWriter::CodeOffset(code.words.size());
      w.procedures.push_back(p);
      code += body + tb::Return();
    }
    w.code = code.words;
    w.intCount = 8;
    w.stringCount = 2;
    w.realCount = 1;
    w.withSounds = !sounds.empty();
    w.sounds = std::move(sounds);
    engine_ = std::make_unique<ScriptEngine>("/mods/audio.plw", headless_.Services(),
                                             (folder_ / "audio.ini").string());
    for (NativeFamily family : {NativeFamily::Sound, NativeFamily::Media})
      RegisterFamilyNatives(engine_->Natives(), family);
    ASSERT_TRUE(engine_->LoadModuleBytes(w.Build(false)));
  }
  void TearDown() override { engine_.reset(); }
  int32_t I(int32_t i) { return engine_->IntVars()[static_cast<size_t>(i)]; }

  HeadlessHost headless_;
  std::unique_ptr<ScriptEngine> engine_;
};

TEST_F(NativesTest, AModuleSoundPlaysAndEndsWithTheModule) {
  const std::vector<uint8_t> wave = SineWave({22050, 16, 1, 440, 3000});
  Load({Call(NativeId::PlayModuleSound, IntArg(5))}, {{5, wave}});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(engine_->RunProcedure(0));
  EXPECT_TRUE(Audio().sound.WavePlaying());
  std::this_thread::sleep_for(300ms);
  engine_->ReleaseModule();
  EXPECT_FALSE(Audio().sound.WavePlaying());
  const Span span = Sounding(Capture());
  EXPECT_GT(span.Ms(), 100);
  EXPECT_LT(span.Ms(), 1000);
}

TEST_F(NativesTest, MidiNativesPlayTimeAndStopTheSong) {
  Load({IntResult(0, NativeId::MidiOpen, tb::Str(song_.string())) +
            IntResult(1, NativeId::MidiGetTime, IntArg(0) + IntRef(4) + IntRef(5)) +
            IntResult(2, NativeId::MidiControl, IntArg(0)) + IntResult(3, NativeId::MidiGetMode),
        IntResult(1, NativeId::MidiGetTime, IntArg(1) + IntRef(4) + IntRef(5)) +
            IntResult(2, NativeId::MidiControl, IntArg(1)) + IntResult(3, NativeId::MidiGetMode) +
            IntResult(0, NativeId::MidiGetTime, IntArg(2) + IntRef(6) + IntRef(7))});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(engine_->RunProcedure(0));
  EXPECT_EQ(I(0), 1);
  EXPECT_EQ(I(1), 1);
  EXPECT_EQ(I(4), 0);  // the whole song: 0 minutes 4 seconds
  EXPECT_EQ(I(5), 4);
  EXPECT_EQ(I(2), 1);
  EXPECT_EQ(I(3), 2);  // playing
  std::this_thread::sleep_for(1300ms);
  ASSERT_TRUE(engine_->RunProcedure(1));
  EXPECT_EQ(I(1), 1);
  EXPECT_EQ(I(4), 0);  // played: a whole second, not yet two
  EXPECT_EQ(I(5), 1);
  EXPECT_EQ(I(2), 1);
  EXPECT_EQ(I(3), 3);  // stopped
  EXPECT_EQ(I(0), 1);
  EXPECT_EQ(I(6), 0);  // and back at the start: all 4 seconds to go
  EXPECT_EQ(I(7), 4);
  EXPECT_GT(Sounding(Capture()).Ms(), 1000);
}

}  // namespace
}  // namespace pellamy
