// pellamy_stage.exe: a window for the character to sit on, for the main job
// and the benchmark. It opens a plain window, prints its rectangle, and
// keeps it (optionally moving it along an ellipse, one step per 100 ms)
// until the host has gone or the time is up; then it can read the character
// window's counters and end the host through its menu's Exit. Once the
// character has stood still and visible for half a second it prints its
// rectangle as "character LEFT TOP WIDTH HEIGHT". The seconds of --seconds
// count from the moment the host's windows appear (or, when they have not
// appeared within kHostStartMs, from then).
//
//   pellamy_stage.exe [--seconds N] [--move] [--keep-foreground] [--exit-host]
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "character/win32/window_messages.h"
#include "tests/win32/host_driver.h"

namespace {

using namespace pellamy::e2e;

constexpr int kStageX = 220, kStageY = 200, kStageWidth = 560, kStageHeight = 380;
constexpr DWORD kStepMs = 100;
// The path of a moving stage: an ellipse around its start, one turn in
// kStepsPerTurn steps.
constexpr double kRadiusX = 120.0, kRadiusY = 80.0;
constexpr int kStepsPerTurn = 64;
// The host's notification-area icon may take the foreground once shortly
// after it appears; until this long after the host's windows were first
// seen the stage takes it back on every step.
constexpr DWORD kSettleMs = 3000;
constexpr UINT kExitCommand = 40005;
constexpr DWORD kHostStartMs = 30000;
// Steps the character must keep its place before it counts as standing.
constexpr int kStandingSteps = 5;

struct Options {
  double seconds = -1;  // < 0: until the host has gone
  bool move = false;
  bool keepForeground = false;
  bool exitHost = false;
};

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      options.seconds = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--move") == 0) {
      options.move = true;
    } else if (std::strcmp(argv[i], "--keep-foreground") == 0) {
      options.keepForeground = true;
    } else if (std::strcmp(argv[i], "--exit-host") == 0) {
      options.exitHost = true;
    } else {
      return false;
    }
  }
  return true;
}

HWND HostWindow(const wchar_t* className) { return FindWindowW(className, nullptr); }

unsigned Counter(HWND character, UINT message, WPARAM which) {
  DWORD_PTR value = 0;
  SendMessageTimeoutW(character, message, which, 0, SMTO_ABORTIFHUNG, 2000, &value);
  return static_cast<unsigned>(value);
}

// Counts the steps the character has kept its place, and prints its
// rectangle once it has stood long enough.
bool ReportStandingCharacter(int& standing, RECT& lastPlace) {
  HWND character = HostWindow(pellamy::kCharacterWindowClassWide.data());
  RECT place{};
  if (character == nullptr || !IsWindowVisible(character) || !GetWindowRect(character, &place)) {
    standing = 0;
    return false;
  }
  standing = EqualRect(&place, &lastPlace) ? standing + 1 : 0;
  lastPlace = place;
  if (standing < kStandingSteps) return false;
  std::printf("character %ld %ld %ld %ld\n", place.left, place.top, place.right - place.left,
              place.bottom - place.top);
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: pellamy_stage [--seconds N] [--move] [--keep-foreground] [--exit-host]\n");
    return 2;
  }
  TargetWindow stage(kStageX, kStageY, kStageWidth, kStageHeight);
  SetWindowTextW(stage.Hwnd(), L"Pellamy stage");
  const RECT r = stage.Rect();
  std::printf("stage %ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
  std::fflush(stdout);

  const DWORD start = GetTickCount();
  bool hostSeen = false;
  DWORD hostSeenAt = 0;
  bool reported = false;
  int standing = 0;
  RECT lastPlace{};
  int steps = 0;  // steps taken, each of kStepMs
  for (;; ++steps) {
    const DWORD now = GetTickCount();
    const bool hostThere = HostWindow(L"PellamyMainClass") != nullptr;
    if (hostThere && !hostSeen) hostSeenAt = now;
    hostSeen = hostSeen || hostThere;
    const DWORD from = hostSeen ? hostSeenAt : start + kHostStartMs;
    if (options.seconds >= 0 && static_cast<LONG>(now - from) >= options.seconds * 1000) break;
    if (options.seconds < 0 && hostSeen && !hostThere) break;
    if (options.keepForeground || !hostSeen || now - hostSeenAt < kSettleMs) stage.KeepForeground();
    if (!reported) reported = ReportStandingCharacter(standing, lastPlace);
    if (options.move) {
      const double angle = 2.0 * 3.14159265358979 * (steps % kStepsPerTurn) / kStepsPerTurn;
      stage.MoveTo(kStageX + static_cast<int>(std::lround(kRadiusX * (std::cos(angle) - 1.0))),
                   kStageY + static_cast<int>(std::lround(kRadiusY * std::sin(angle))));
    }
    Pause(kStepMs);
  }

  std::printf("steps %d\n", steps);
  std::fflush(stdout);
  if (options.exitHost) {
    HWND character = HostWindow(pellamy::kCharacterWindowClassWide.data());
    HWND main = HostWindow(L"PellamyMainClass");
    if (character == nullptr || main == nullptr) {
      std::fprintf(stderr, "pellamy_stage: the host is not running\n");
      return 1;
    }
    using pellamy::CharacterCounter;
    const UINT counters = RegisterWindowMessageW(pellamy::kCharacterCountersMessage);
    auto read = [&](CharacterCounter which) {
      return Counter(character, counters, static_cast<WPARAM>(which));
    };
    std::printf("counters rebuilds=%u placements=%u moves=%u\n", read(CharacterCounter::Rebuilds),
                read(CharacterCounter::Placements), read(CharacterCounter::TopmostMoves));
    std::fflush(stdout);
    PostMessageW(main, WM_COMMAND, kExitCommand, 0);
    WaitFor([] { return HostWindow(L"PellamyMainClass") == nullptr; }, 10000);
  }
  return 0;
}
